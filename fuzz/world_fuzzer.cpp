// Feeds arbitrary bytes to World::load as world.ini and network.ini: the
// input up to its first NUL byte is world.ini, the rest network.ini (empty
// when there is no NUL). The files are written into a scratch world made once
// per process, whose computers/ holds POSTE1 and SECRETARIAT.
//
// World::load must either give a world or throw WorldError. A world it gives
// must come back the same through save(): loaded again, it has the same
// running computer, medium, network, computers and shares.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/scratch_world.h"
#include "platform/errors.h"
#include "platform/world/world.h"

namespace {

namespace fs = std::filesystem;
using tvm::platform::ComputerDesc;
using tvm::platform::World;
using tvm::platform::WorldDesc;

struct IniWorld {
    fs::path parent, root;
    IniWorld() {
        parent = tvm::fuzz::makeScratchFolder("tvmfuzz-world");
        root = parent / "world";
        fs::create_directories(root / "computers" / "POSTE1" / "drives" / "C");
        fs::create_directories(root / "computers" / "SECRETARIAT" / "drives" / "C");
    }
    ~IniWorld() {
        std::error_code ec;
        fs::remove_all(parent, ec);
    }
    void put(const char* name, const char* bytes, size_t size) const {
        const std::string file = (root / name).string();
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        if (size > 0 && ::write(fd, bytes, size) != static_cast<ssize_t>(size)) std::abort();
        ::close(fd);
    }
};

IniWorld& scratch() {
    static IniWorld w;
    return w;
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "world.ini/network.ini round trip: %s differs\n", what);
    std::abort();
}

bool sameComputer(const ComputerDesc& a, const ComputerDesc& b) {
    if (a.name != b.name || a.workgroup != b.workgroup || a.switchedOn != b.switchedOn || a.remark != b.remark ||
        a.smbHost != b.smbHost || a.smbPort != b.smbPort || a.shares.size() != b.shares.size())
        return false;
    for (size_t i = 0; i < a.shares.size(); ++i)
        if (a.shares[i].name != b.shares[i].name || a.shares[i].drive != b.shares[i].drive) return false;
    return true;
}

void sameWorld(const WorldDesc& a, const WorldDesc& b) {
    if (a.runningComputer != b.runningComputer) finding("running computer");
    if (a.mediumFolder != b.mediumFolder) finding("medium");
    if (a.network.available != b.network.available) finding("network availability");
    if (a.network.workgroups != b.network.workgroups) finding("workgroup list");
    if (a.network.computers.size() != b.network.computers.size()) finding("number of computers");
    for (size_t i = 0; i < a.network.computers.size(); ++i)
        if (!sameComputer(a.network.computers[i], b.network.computers[i])) finding("a computer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const IniWorld& s = scratch();
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, size);
    const size_t worldSize = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
    s.put("world.ini", text, worldSize);
    s.put("network.ini", text + worldSize + (nul ? 1 : 0), nul ? size - worldSize - 1 : 0);

    WorldDesc first;
    try {
        const World w = World::load(s.root);
        first = w.desc();
        w.save();
    } catch (const tvm::WorldError&) {
        return 0;  // refused with the file and line at fault
    }
    try {
        sameWorld(first, World::load(s.root).desc());
    } catch (const tvm::WorldError& e) {
        std::fprintf(stderr, "world.ini/network.ini round trip: saved files refused: %s\n", e.what());
        std::abort();
    }
    return 0;
}
