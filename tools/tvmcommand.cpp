// tvmcommand: the command interpreter stand-in that WinExec starts for
// "command.com /C net view >>PATH". It runs as its own process, like the real
// interpreter, and writes the "net view" listing of the world's network to
// PATH on the simulated computer through the platform's file layer.
//
//   tvmcommand --world DIR --computer NAME [--cwd WINPATH]
//              (--net-view-append PATH | --net-view-create PATH)
//
// Arguments are bytes as WinExec passes them (CP1252 for the Windows names).
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/programs.h"
#include "platform/session.h"
#include "platform/text.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tvmcommand --world DIR --computer NAME [--cwd WINPATH] "
                 "(--net-view-append PATH | --net-view-create PATH)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tvm;
    std::string world, computer, cwd, target;
    bool append = true, haveTarget = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--world") {
            world = v;
        } else if (a == "--computer") {
            computer = v;
        } else if (a == "--cwd") {
            cwd = v;
        } else if (a == "--net-view-append" || a == "--net-view-create") {
            append = a == "--net-view-append";
            target = v;
            haveTarget = true;
        } else {
            return usage();
        }
    }
    if (world.empty() || computer.empty() || !haveTarget) return usage();

    try {
        // A computer name is a folder name: "..", "." and the like are refused
        // before anything is read or written.
        if (!platform::isValidComputerName(computer)) throw WorldError("invalid computer name '" + computer + "'");
        auto loaded = platform::World::load(world);
        // The interpreter runs on the computer that started it.
        if (!loaded.computerExists(computer)) throw WorldError("unknown computer " + computer);
        loaded.desc().runningComputer = computer;
        auto s = std::make_shared<platform::Session>(std::move(loaded));
        if (!cwd.empty()) s->setCurrentDirectory(cwd);
        platform::installSession(s);

        // Like the interpreter's redirection, the file is created even when the
        // command prints nothing.
        std::string listing = platform::netViewListing();
        bool ok = append ? win::AppendFileBytes(target, listing) : win::WriteFileBytes(target, listing);
        if (!ok) {
            std::fprintf(stderr, "tvmcommand: cannot write %s (error %u)\n", cp1252ToUtf8(target).c_str(),
                         win::GetLastError());
            return 1;
        }
        platform::installSession(nullptr);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tvmcommand: %s\n", cp1252ToUtf8(e.what()).c_str());
        return 1;
    }
}
