// Feeds arbitrary bytes as a package to ExpandPackage in a scratch world
// made once per process on a memory file system (scratch_world.h). Between
// inputs only what the previous input made is removed, found by the names
// the kernel reports made: drive C keeps the Windows folder's tmp, the
// engine's working folder, and nothing else. Nothing may appear outside
// the scratch world.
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
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/scratch_world.h"
#include "package/package_expand.h"
#include "package/package_format.h"
#include "platform/errors.h"

namespace {

void removeFolder(int dirFd, const char* name);

// Removes everything in the folder open as `dirFd` but the folder named
// `keep` (when not null), with plain system calls on open folders: the
// standard library's walk costs more than most inputs. `fresh`: the folder
// was just opened (no need to rewind it). A name that cannot be removed
// stops the run (the next input would start from another world).
void emptyFolder(int dirFd, const char* keep, bool fresh = false) {
    // Names are removed after the listing: removing while listing may skip some.
    struct Name {
        std::string name;
        bool folder;
    };
    std::vector<Name> names;
    if (!tvm::fuzz::forEachEntry(dirFd, fresh, [&](const char* n, unsigned char type) {
            if (!keep || std::strcmp(n, keep) != 0) names.push_back({n, type == DT_DIR});
            return true;
        }))
        std::abort();
    for (const Name& entry : names) {
        const char* n = entry.name.c_str();
        // A folder is emptied and removed; anything else is unlinked, and a
        // folder the listing did not say was one is found so.
        if (!entry.folder) {
            if (::unlinkat(dirFd, n, 0) == 0) continue;
            if (errno != EISDIR && errno != EPERM) std::abort();
        }
        removeFolder(dirFd, n);
    }
}

// Removes the folder `name` in the folder open as `dirFd`, with all it holds.
void removeFolder(int dirFd, const char* name) {
    const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) std::abort();
    emptyFolder(sub, nullptr, true);
    ::close(sub);
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0) std::abort();
}

// Removes the entries of the folder open as `dirFd` named in `names` (those
// still there), folders with all they hold.
void removeNamed(int dirFd, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const char* n = name.c_str();
        if (::unlinkat(dirFd, n, 0) == 0 || errno == ENOENT) continue;
        if (errno != EISDIR && errno != EPERM) std::abort();
        removeFolder(dirFd, n);
    }
}

bool holds(const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

struct PackageWorld : tvm::fuzz::ScratchWorld {
    int windowsFd = -1;  // C:\WINDOWS
    int tmpFd = -1;      // C:\WINDOWS\tmp
    // What each input made in the scratch folder, the world's folder, drive
    // C, WINDOWS and tmp (the slots below), which all hold nothing else
    // between inputs but their own files and the two folders kept.
    enum Slot : size_t { kParent, kWorld, kDrive, kWindows, kTmp };
    tvm::fuzz::FolderWatch watch;

    PackageWorld() : ScratchWorld("tvmfuzz-package") {
        watch.watch(kParent, parent);
        watch.watch(kWorld, world);
        watch.watch(kDrive, driveC);
        if (::mkdirat(driveFd, "WINDOWS", 0755) != 0 && errno != EEXIST) std::abort();
        windowsFd = ::openat(driveFd, "WINDOWS", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (windowsFd < 0) std::abort();
        reset();
    }

    // After an input: nothing outside the world, and drive C as the next
    // input must find it. What the watch vouches for is checked and removed
    // by name; anything else (WINDOWS or tmp made again, moved or removed,
    // an overflow) is listed and cleaned as reset() does.
    void afterInput() {
        const bool sure = watch.collect();
        if (!sure || !watch.made(kParent).empty() || !watch.made(kWorld).empty()) checkNothingOutside();
        if (!sure || holds(watch.made(kDrive), "WINDOWS") || holds(watch.made(kWindows), "tmp")) {
            reset();
            return;
        }
        removeNamed(driveFd, watch.made(kDrive));
        removeNamed(windowsFd, watch.made(kWindows));
        removeNamed(tmpFd, watch.made(kTmp));
        dropJournal();
    }

    // Every input starts from the same drive C: the Windows folder holding
    // an empty tmp, whatever the previous input did to them. A WINDOWS that
    // an input replaced by a file or a link would not be the folder kept
    // open: drive C is then made again from nothing.
    void reset() {
        struct stat kept {
        }, now{};
        if (::fstat(windowsFd, &kept) != 0 || ::fstatat(driveFd, "WINDOWS", &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_ino != kept.st_ino || now.st_dev != kept.st_dev) {
            ::close(windowsFd);
            emptyFolder(driveFd, nullptr);
            if (::mkdirat(driveFd, "WINDOWS", 0755) != 0) std::abort();
            windowsFd = ::openat(driveFd, "WINDOWS", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (windowsFd < 0) std::abort();
        }
        emptyFolder(driveFd, "WINDOWS");
        if (tmpFd >= 0) ::close(tmpFd);
        tmpFd = ::openat(windowsFd, "tmp", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (tmpFd >= 0) {
            emptyFolder(windowsFd, "tmp");
            emptyFolder(tmpFd, nullptr, true);
        } else {
            emptyFolder(windowsFd, nullptr);
            if (::mkdirat(windowsFd, "tmp", 0755) != 0) std::abort();
            tmpFd = ::openat(windowsFd, "tmp", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (tmpFd < 0) std::abort();
        }
        dropJournal();
        // The folders kept are watched afresh (the same ones keep their
        // watch), and what the cleaning itself made is forgotten.
        watch.watch(kWindows, driveC / "WINDOWS");
        watch.watch(kTmp, driveC / "WINDOWS" / "tmp");
        watch.drain();
    }
};

PackageWorld& scratch() {
    static PackageWorld s;
    return s;
}

constexpr char kStructured[] = "TVMS";
constexpr size_t kMaxBuilt = size_t{256} << 10;  // bytes of fields one input may ask for

// Compresses as the package tool does at level 1, with one zlib stream kept
// for the whole run: a stream made afresh for each member costs a few
// hundred KiB of fresh memory, more than most inputs. Its output buffer is
// kept too, and grows only when an input needs more.
class Deflate {
public:
    Deflate() {
        if (deflateInit2(&z_, 1, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    }
    ~Deflate() { deflateEnd(&z_); }
    Deflate(const Deflate&) = delete;
    Deflate& operator=(const Deflate&) = delete;
    // Appends the zlib stream of `in` to `out`; returns its length.
    size_t append(const std::string& in, std::string& out) {
        if (deflateReset(&z_) != Z_OK) std::abort();
        const size_t bound = deflateBound(&z_, in.size());
        if (buf_.size() < bound) buf_.resize(bound);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = reinterpret_cast<Bytef*>(buf_.data());
        z_.avail_out = static_cast<uInt>(bound);
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) std::abort();
        const size_t length = bound - z_.avail_out;
        out.append(buf_.data(), length);
        return length;
    }

private:
    z_stream z_{};
    std::vector<char> buf_;
};

// The package a structured input describes. Built in buffers kept for the
// whole run: under the sanitizer, each buffer of more than 128 KiB made
// afresh is mapped, faulted in page by page and unmapped again, which cost
// more than expanding most inputs. Each entry is compressed as soon as its
// end is read, so one path and one content buffer serve all entries.
const std::string& buildStructured(const uint8_t* data, size_t size) {
    static Deflate deflater;
    static std::string path, content, text, streams, catalogue, package;
    path.clear();
    content.clear();
    text.assign(1, tvm::package::kCatalogueLead);
    streams.clear();
    auto endEntry = [&] {
        const size_t packed = deflater.append(content, streams);
        text += path;
        text += '#';
        text += std::to_string(packed);
        text += "#0#32#";
        path.clear();
        content.clear();
    };
    bool inContent = false;
    size_t built = 0;
    for (size_t i = 4; i + 1 < size; i += 2) {
        const uint8_t b = data[i], e = data[i + 1];
        if (e == 255 && b == 1) {
            inContent = true;
            continue;
        }
        if (e == 255 && b == 0) {
            endEntry();
            inContent = false;
            continue;
        }
        const size_t n = size_t{1} << (e % 27);
        if (built + n > kMaxBuilt) break;
        built += n;
        (inContent ? content : path).append(n, static_cast<char>(b));
    }
    endEntry();
    // The header holds the catalogue's end: its own digit count D plus the
    // compressed catalogue's length, the smallest D for which that sum has D
    // digits.
    catalogue.clear();
    const size_t length = deflater.append(text, catalogue);
    size_t d = 1;
    while (std::to_string(length + d).size() != d) ++d;
    package = tvm::package::EncodeHeaderDigits(std::to_string(length + d));
    package += catalogue;
    package += streams;
    package += tvm::package::kPackageTrailer;
    return package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PackageWorld& s = scratch();
    const bool structured = size >= 4 && std::memcmp(data, kStructured, 4) == 0;
    if (structured) {
        const std::string& package = buildStructured(data, size);
        s.putOnDriveC("data.dat", package.data(), package.size());
    } else {
        s.putOnDriveC("data.dat", data, size);
    }
    try {
        tvm::package::ExpandPackage("C:\\data.dat", "c:\\tavelmo");
    } catch (const tvm::TvmError&) {
        // Damaged packages end in the engine's own errors; anything else is a fault.
    }
    s.afterInput();
    return 0;
}
