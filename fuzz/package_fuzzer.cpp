// Feeds arbitrary bytes as a package to ExpandPackage in a scratch world made
// once per process in a temporary folder. Drive C is emptied before each
// input; nothing may appear outside the scratch world.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "package/package_expand.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/session.h"
#include "platform/worldgen.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path parent;  // holds the world and nothing else
    fs::path world;
    fs::path driveC;
    fs::path journal;
    std::shared_ptr<tvm::platform::Session> session;

    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "tvmfuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        parent = tmpl;
        world = parent / "world";
        tvm::platform::WorldSpec plan;
        plan.computers[0].drives = {'C'};
        plan.mediumFolder = "C:\\";
        auto w = tvm::platform::createWorld(world, plan);
        driveC = w.driveFolder(plan.computers[0].name, 'C');
        journal = w.journalFile(plan.computers[0].name);
        session = std::make_shared<tvm::platform::Session>(std::move(w));
        tvm::platform::installSession(session);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(parent, ec);
    }

    void reset() {
        std::error_code ec;
        fs::remove_all(driveC, ec);
        fs::create_directories(driveC, ec);
        fs::remove(journal, ec);
    }

    // Anything beside the world folder came from a path that escaped it.
    void checkNothingOutside() const {
        for (const auto& e : fs::directory_iterator(parent)) {
            if (e.path() != world) {
                std::fprintf(stderr, "written outside the world: %s\n", e.path().c_str());
                std::abort();
            }
        }
        for (const auto& e : fs::directory_iterator(world)) {
            const std::string name = e.path().filename().string();
            if (name != "computers" && name != "world.ini" && name != "network.ini" && name.rfind(".", 0) != 0) {
                std::fprintf(stderr, "written outside the computers: %s\n", e.path().c_str());
                std::abort();
            }
        }
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& s = scratch();
    s.reset();
    if (!tvm::win::WriteFileBytes("C:\\data.dat", std::string(reinterpret_cast<const char*>(data), size))) std::abort();
    try {
        tvm::package::ExpandPackage("C:\\data.dat", "c:\\tavelmo");
    } catch (const tvm::TvmError&) {
        // Damaged packages end in the engine's own errors; anything else is a fault.
    }
    s.checkNothingOutside();
    return 0;
}
