// Feeds arbitrary bytes as a package to ExpandPackage in a scratch world made
// once per process in a temporary folder. Drive C is emptied before each
// input; nothing may appear outside the scratch world.
//
// An input that begins with "TVMS" is a structured one: a small description
// of a package that may be huge once built, so that the fuzzer reaches the
// catalogue bomb (a path field of tens of MiB) and large members within its
// input cap. After the magic come runs of two bytes (b, e): b repeated
// 2^(e mod 27) times, appended to the current field; (1, 255) ends an
// entry's path and starts its content, (0, 255) ends the entry. Each entry
// becomes "path#packedsize#0#32#" in the catalogue and its content a member
// stream, the package made as docs/package-format.md says.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "package/package_expand.h"
#include "package/package_writer.h"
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

constexpr char kStructured[] = "TVMS";
constexpr size_t kMaxBuilt = size_t{24} << 20;  // bytes of fields one input may ask for

std::string buildStructured(const uint8_t* data, size_t size) {
    struct Entry {
        std::string path, content;
    };
    std::vector<Entry> entries(1);
    bool inContent = false;
    size_t built = 0;
    for (size_t i = 4; i + 1 < size; i += 2) {
        const uint8_t b = data[i], e = data[i + 1];
        if (e == 255 && b == 1) {
            inContent = true;
            continue;
        }
        if (e == 255 && b == 0) {
            entries.emplace_back();
            inContent = false;
            continue;
        }
        const size_t n = size_t{1} << (e % 27);
        if (built + n > kMaxBuilt) break;
        built += n;
        (inContent ? entries.back().content : entries.back().path).append(n, static_cast<char>(b));
    }
    std::string text(1, tvm::package::kCatalogueLead), streams;
    for (const Entry& en : entries) {
        tvm::package::StringSource in(en.content);
        tvm::package::StringSink out;
        tvm::package::CompressStream(in, out, 1);
        text += en.path + "#" + std::to_string(out.bytes.size()) + "#0#32#";
        streams += out.bytes;
    }
    return tvm::package::PackageHeadForText(text, 1) + streams + tvm::package::kPackageTrailer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& s = scratch();
    s.reset();
    const bool structured = size >= 4 && std::memcmp(data, kStructured, 4) == 0;
    const std::string package =
        structured ? buildStructured(data, size) : std::string(reinterpret_cast<const char*>(data), size);
    if (!tvm::win::WriteFileBytes("C:\\data.dat", package)) std::abort();
    try {
        tvm::package::ExpandPackage("C:\\data.dat", "c:\\tavelmo");
    } catch (const tvm::TvmError&) {
        // Damaged packages end in the engine's own errors; anything else is a fault.
    }
    s.checkNothingOutside();
    return 0;
}
