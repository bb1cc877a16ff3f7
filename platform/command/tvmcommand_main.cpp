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
#include "platform/command/net_view.h"
#include "platform/programs.h"
#include "platform/session.h"
#include "platform/text.h"
#include "tools/cli.h"

int main(int argc, char** argv) {
    using namespace tvm;
    std::string world, computer, cwd, appendTo, createAs;
    CLI::App app{
        "The command interpreter stand-in the installer starts for \"command.com /C net view >>PATH\": "
        "writes the \"net view\" listing of the world's network to PATH on the computer.",
        "tvmcommand"};
    tools::setUpTool(app);
    app.add_option("--world", world, "The world folder")->required()->type_name("DIR");
    app.add_option("--computer", computer, "The computer the interpreter runs on")->required()->type_name("NAME");
    app.add_option("--cwd", cwd, "Its current folder, a Windows path")->type_name("WINPATH");
    CLI::Option_group* output = app.add_option_group("output", "Where the listing goes (one of)");
    const CLI::Option* appendOption =
        output->add_option("--net-view-append", appendTo, "Append the listing to PATH (\">>PATH\")")->type_name("PATH");
    output->add_option("--net-view-create", createAs, "Write the listing as PATH (\">PATH\")")->type_name("PATH");
    output->require_option(1);
    if (const int code = tools::parseCommandLine(app, argc, argv); code >= 0) return code;
    const bool append = appendOption->count() > 0;
    const std::string& target = append ? appendTo : createAs;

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
        std::fprintf(stderr, "tvmcommand: %s\n", tools::englishText(e).c_str());
        return 1;
    }
}
