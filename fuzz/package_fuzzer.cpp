// Feeds arbitrary bytes as a package to ExpandPackage in a scratch world
// made once per process on a memory file system (scratch_world.h). Between
// inputs only what the previous input made is removed: drive C keeps the
// Windows folder's tmp, the engine's working folder, and nothing else.
// Nothing may appear outside the scratch world.
//
// An input that begins with "TVMS" is a structured one: a small description
// of a package much larger once built, so that the fuzzer reaches long
// fields and members of many buffers within its input cap. After the magic
// come runs of two bytes (b, e): b repeated 2^(e mod 27) times, appended to
// the current field; (1, 255) ends an entry's path and starts its content,
// (0, 255) ends the entry. Each entry becomes "path#packedsize#0#32#" in the
// catalogue and its content a member stream, the package made as
// docs/package-format.md says. The fields of one input stop at 256 KiB: a
// catalogue beyond the engine's 16 MiB cap takes seconds to expand, so the
// catalogue bomb is left to the expansion's own tests (walls_expand_test.cpp)
// rather than slowing every structured input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/scratch_world.h"
#include "package/package_expand.h"
#include "package/package_writer.h"
#include "platform/errors.h"

namespace fs = std::filesystem;

namespace {

// Empties `folder` but for the folders named in `keep`, which are emptied
// the same way, each with its own names to keep.
struct Keep {
    const char* name;
    std::vector<Keep> inside;
};
void emptyBut(const fs::path& folder, const std::vector<Keep>& keep) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const Keep* k = nullptr;
        for (const Keep& c : keep)
            if (name == c.name) k = &c;
        std::error_code ec2;
        if (k && it->is_directory(ec2) && !it->is_symlink(ec2))
            emptyBut(it->path(), k->inside);
        else
            fs::remove_all(it->path(), ec2);
    }
}

struct PackageWorld : tvm::fuzz::ScratchWorld {
    PackageWorld() : ScratchWorld("tvmfuzz-package") { reset(); }

    // Every input starts from the same drive C: the Windows folder holding
    // an empty tmp, whatever the previous input did to them.
    void reset() const {
        emptyBut(driveC, {{"WINDOWS", {{"tmp", {}}}}});
        std::error_code ec;
        fs::create_directories(driveC / "WINDOWS" / "tmp", ec);
        dropJournal();
    }
};

PackageWorld& scratch() {
    static PackageWorld s;
    return s;
}

constexpr char kStructured[] = "TVMS";
constexpr size_t kMaxBuilt = size_t{256} << 10;  // bytes of fields one input may ask for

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
    PackageWorld& s = scratch();
    const bool structured = size >= 4 && std::memcmp(data, kStructured, 4) == 0;
    s.putOnDriveC("data.dat",
                  structured ? buildStructured(data, size) : std::string(reinterpret_cast<const char*>(data), size));
    try {
        tvm::package::ExpandPackage("C:\\data.dat", "c:\\tavelmo");
    } catch (const tvm::TvmError&) {
        // Damaged packages end in the engine's own errors; anything else is a fault.
    }
    s.checkNothingOutside();
    s.reset();
    return 0;
}
