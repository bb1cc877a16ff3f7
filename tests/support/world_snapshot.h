// What a world's computers hold after a run, as the comparison of two runs
// looks at it: every file's bytes and host modes, the folder tree, DOS
// attributes, the DOS times a run sets, short names, and the journals with
// their time stamps and the world's folder masked. Used by the comparisons
// of an installation over SMB (deploy/tests/smb_install_test.cpp) and over a
// LAN (worldtools/tests/lan_install_test.cpp) with one over the folders.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "platform/files.h"
#include "platform/session.h"
#include "platform/text.h"

namespace tvm::test {

inline std::string slurpFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One entry of a computer's folder.
struct SnapshotEntry {
    std::string kind;  // "file", "folder", "other"
    std::string bytes;
    unsigned mode = 0;
    uint32_t attributes = 0;
    std::string shortName;
    bool timeSet = false;  // a DOS time from before the run: set by the run
    uint32_t dosTime = 0;  // compared when set

    bool operator==(const SnapshotEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const SnapshotEntry& e) {
    o << e.kind << " mode " << std::oct << e.mode << std::dec << " attributes " << e.attributes << " short '"
      << e.shortName << "'";
    if (e.timeSet) o << " time " << e.dosTime;
    return o << " " << e.bytes.size() << " bytes";
}

using Snapshot = std::map<std::string, SnapshotEntry>;  // "POSTE2/drives/C/x" (host names) -> entry

// The journal with its time stamps (first 19 characters of a line) and the
// world's folder masked.
inline std::string maskedJournal(const std::string& text, const std::filesystem::path& root) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size() - 1;
        std::string line = text.substr(at, nl + 1 - at);
        if (line.size() >= 19) line.replace(0, 19, "YYYY-MM-DD HH:MM:SS");
        for (size_t p; (p = line.find(root.string())) != std::string::npos;)
            line.replace(p, root.string().size(), "WORLD");
        out += line;
        at = nl + 1;
    }
    return out;
}

// Reads every computer's folder, looking at the drives through the platform
// (a session on each computer in turn, folder view): `runStartDos` tells a
// DOS time the run set (older) from one it left to the clock.
inline Snapshot snapshotOf(const std::filesystem::path& root, uint32_t runStartDos) {
    namespace fs = std::filesystem;
    Snapshot snap;
    const platform::World world = platform::World::load(root);
    for (const auto& computer : fs::directory_iterator(root / "computers")) {
        const std::string name = computer.path().filename().string();
        platform::World onIt = world;
        onIt.desc().runningComputer = utf8ToCp1252(name);
        // The folder view throughout: a computer of a browsed world is
        // otherwise reached over SMB.
        onIt.desc().network.browse = false;
        for (auto& c : onIt.desc().network.computers) {
            c.smbHost.clear();
            c.smbPort = 0;
            c.smbByName = false;
        }
        platform::ScopedSession session(std::make_shared<platform::Session>(onIt));
        for (auto it = fs::recursive_directory_iterator(computer.path()); it != fs::recursive_directory_iterator();
             ++it) {
            const fs::path rel = fs::relative(it->path(), computer.path());
            SnapshotEntry e;
            struct stat st {};
            ::lstat(it->path().c_str(), &st);
            e.mode = st.st_mode & 07777;
            e.kind = S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "folder" : "other";
            if (e.kind == "file") e.bytes = slurpFile(it->path());
            if (rel == "journal.log") e.bytes = maskedJournal(e.bytes, root);
            auto part = rel.begin();
            if (part != rel.end() && *part == "drives" && ++part != rel.end() && part->string().size() == 1) {
                // drives/L/rest -> "L:\rest"
                std::string windows = part->string() + ":";
                for (++part; part != rel.end(); ++part) windows += "\\" + utf8ToCp1252(part->string());
                if (windows.size() == 2) windows += "\\";
                e.attributes = win::GetFileAttributes(windows);
                e.shortName = win::GetShortPathName(windows).value_or("<none>");
                if (e.kind == "file") {
                    const uint32_t t = win::GetFileDosDateTime(windows).value_or(0);
                    e.timeSet = t < runStartDos;
                    e.dosTime = e.timeSet ? t : 0;
                }
            }
            snap[name + "/" + rel.string()] = e;
        }
    }
    return snap;
}

// Every entry of `expected` is in `got` and the same, and `got` holds no
// other; `where` names the other run in the failures ("over SMB").
inline void expectSameWorld(const Snapshot& expected, const Snapshot& got, const std::string& where) {
    for (const auto& [path, entry] : expected) {
        auto other = got.find(path);
        if (other == got.end()) {
            ADD_FAILURE() << path << " is missing " << where;
            continue;
        }
        EXPECT_EQ(other->second, entry) << path;
        if (path.ends_with("journal.log") || path.ends_with(".reg") || path.ends_with(".dat")) {
            EXPECT_EQ(other->second.bytes, entry.bytes) << path;  // the texts, when they differ
        }
    }
    for (const auto& [path, entry] : got)
        if (!expected.count(path)) ADD_FAILURE() << path << " appears only " << where << ": " << entry;
}

}  // namespace tvm::test
