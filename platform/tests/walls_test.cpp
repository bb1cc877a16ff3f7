// The world's walls (docs/world.md, "The walls"): links above and beside the
// drive folders, names that climb, world files that are not files, values
// the world files refuse, and case namesakes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/host/host_io.h"
#include "platform/journal.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/world/world.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_world.h"
#include "tests/support/tool_run.h"

namespace tvm::platform {
namespace {

using test::inChild;
using test::TempWorld;

// Creates missing parent folders and replaces what the file held. The stream is a temporary, so it
// is closed, and the bytes are written out, before the function returns.
void putFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened gives "", the same as an empty one, so a test comparing with ""
// does not prove that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Counts regular files, not folders, so a test that must notice a new folder has to look for it by
// name. A missing or unreadable root sets ec and gives 0 instead of throwing. Links to folders are
// not descended into, but a link to a regular file counts, since is_regular_file() follows it.
size_t filesBelow(const fs::path& root) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) ++n;
    return n;
}

// A folder beside the world, removed afterwards: where escapes would land.
struct Outside {
    fs::path dir;
    // Being a sibling of the root, the folder can be reached by a relative link through "..", and
    // renames between the two stay in one parent folder. The world must be declared first, because
    // the name is derived from its root: a root "w1" gives "w1-out".
    explicit Outside(const TempWorld& w) : dir(w.root().parent_path() / (w.root().filename().string() + "-out")) {
        fs::create_directories(dir);
    }
    // Uses the error_code form, since an exception leaving a destructor would end the whole test
    // program.
    ~Outside() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The message of the WorldError that World::load throws, or "" when it loads.
std::string loadError(const fs::path& root) {
    // The loaded world is dropped; the caller wants just the message. An exception of another type
    // is not caught here and fails the calling test.
    try {
        World::load(root);
    } catch (const WorldError& e) {
        return e.text();
    }
    return "";
}

// ---------------------------------------------------------------- 1. links

TEST(Walls, LinksAboveTheDriveFolderLeadNowhereOutside) {
    // computers/POSTE1/drives moved out of the world and linked back.
    TempWorld w;
    Outside out(w);
    const fs::path drives = w.world().computerFolder("POSTE1") / "drives";
    // The folder is moved, not copied, so the link can take its name and the drive's usual content
    // is still found through it. A refusal below therefore comes from where the link leads, not
    // from a missing folder.
    fs::rename(drives, out.dir / "drives");
    fs::create_directory_symlink(out.dir / "drives", drives);
    // Counted after the move, so the files that came along with drives are part of the baseline
    // and a difference means that something was written through the link.
    const size_t before = filesBelow(out.dir);

    EXPECT_FALSE(win::WriteFileBytes("C:\\planted.txt", "x"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(win::ForceDirectories("C:\\tavelmo\\bin"));
    EXPECT_THROW(win::File("C:\\WINDOWS\\x.dat", win::File::Mode::Create), InOutError);
    // Reads and existence checks must fail as well as writes: a file outside is reported as absent
    // rather than shown.
    EXPECT_FALSE(win::ReadFileBytes("C:\\WINDOWS\\SYSTEM\\x"));
    EXPECT_FALSE(win::FileExists("C:\\WINDOWS\\SYSTEM"));
    EXPECT_EQ(filesBelow(out.dir), before);
}

TEST(Walls, ALinkedOutComputerFolderIsRefused) {
    TempWorld w;
    Outside out(w);
    const fs::path computer = w.world().computerFolder("POSTE1");
    // One level higher than the drives: the journal, the registry and the drives all leave the
    // world together, so the three ways of writing are tried in turn below.
    fs::rename(computer, out.dir / "POSTE1");
    fs::create_directory_symlink(out.dir / "POSTE1", computer);
    const size_t before = filesBelow(out.dir);

    EXPECT_FALSE(win::WriteFileBytes("C:\\planted.txt", "x"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    // journal() is called as a plain statement with no result to test; the file count afterwards
    // shows that it created nothing outside.
    journal("POSTE1", "WRITE", "C:\\planted.txt");
    Registry reg;
    EXPECT_THROW(reg.OpenKey("SOFTWARE\\Tavelmo", true), WorldError);  // its registry is outside
    EXPECT_EQ(filesBelow(out.dir), before);
    // A world whose running computer lives outside does not load.
    EXPECT_NE(loadError(w.root()).find("leads out of the world"), std::string::npos);
}

TEST(Walls, JournalLockAndRegistryLinkedOutAreNotWritten) {
    TempWorld w;
    Outside out(w);
    const fs::path computer = w.world().computerFolder("POSTE1");
    // The name has to be free first, because create_symlink fails on an existing entry.
    fs::remove(computer / "journal.log");
    // The target does not exist yet. An ordinary open with O_CREAT follows such a dangling link
    // and creates the target, so the later exists() checks reveal whether a link was followed.
    fs::create_symlink(out.dir / "journal.log", computer / "journal.log");
    fs::remove(computer / "registry.reg.lock");
    fs::create_symlink(out.dir / "registry.reg.lock", computer / "registry.reg.lock");

    // A journal that cannot be written does not make the file operation fail.
    ASSERT_TRUE(win::WriteFileBytes("C:\\inside.txt", "x"));  // the file itself is inside
    Registry reg;
    // With the lock alone linked out, OpenKey returns false; in the test before, where the whole
    // computer folder is outside, it throws WorldError.
    EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Tavelmo", true));  // no lock, no change
    EXPECT_FALSE(fs::exists(out.dir / "journal.log"));
    EXPECT_FALSE(fs::exists(out.dir / "registry.reg.lock"));

    // registry.reg itself linked out: read refused with its name.
    putFile(out.dir / "registry.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SECRET]\r\n");
    fs::remove(computer / "registry.reg");
    fs::create_symlink(out.dir / "registry.reg", computer / "registry.reg");
    try {
        // The root is passed along with the path, which gives the loader the boundary to judge the
        // link against.
        RegistryFile(computer / "registry.reg", w.root()).load();
        ADD_FAILURE() << "a registry linked out was read";
    } catch (const WorldError& e) {
        EXPECT_NE(e.text().find("registry.reg: a link leads out of the world"), std::string::npos) << e.text();
    }
}

TEST(Walls, WorldFilesLinkedOutAreRefused) {
    TempWorld w;
    Outside out(w);
    // The content stays valid and readable through the link, so the error can come only from where
    // the link leads.
    fs::rename(w.root() / "network.ini", out.dir / "network.ini");
    fs::create_symlink(out.dir / "network.ini", w.root() / "network.ini");
    EXPECT_EQ(loadError(w.root()), "network.ini: a link leads out of the world");
    // Saving replaces the link by a file inside; the outside file stays.
    const std::string outsideBefore = slurp(out.dir / "network.ini");
    // Writing through the link would have changed the outside file. The two checks after this show
    // both halves: the outside bytes are the same, and the name inside is no longer a link.
    w.world().save();
    EXPECT_EQ(slurp(out.dir / "network.ini"), outsideBefore);
    EXPECT_FALSE(fs::is_symlink(w.root() / "network.ini"));
}

TEST(Walls, LinksInsideTheWorldLeadingInsideAreFollowed) {
    TempWorld w;
    // drives moved elsewhere inside the world and linked back, absolute and relative.
    const fs::path computer = w.world().computerFolder("POSTE1");
    fs::create_directories(w.root() / "elsewhere");
    fs::rename(computer / "drives", w.root() / "elsewhere" / "drives");
    // An absolute target is accepted as long as it ends inside the root; being absolute is not in
    // itself a reason to refuse.
    fs::create_directory_symlink(w.root() / "elsewhere" / "drives", computer / "drives");
    // A relative target is resolved from the folder that holds the link. Here that is drives/C, so
    // ".." gives drives and the whole path gives drives/C/WINDOWS, although drives itself is
    // reached through another link.
    fs::create_directory_symlink("../C/WINDOWS", w.host("C:\\win"));
    EXPECT_TRUE(win::WriteFileBytes("C:\\ok.txt", "ok"));
    EXPECT_EQ(slurp(w.root() / "elsewhere" / "drives" / "C" / "ok.txt"), "ok");
    EXPECT_TRUE(win::WriteFileBytes("C:\\win\\rel.txt", "rel"));
    EXPECT_EQ(slurp(w.root() / "elsewhere" / "drives" / "C" / "WINDOWS" / "rel.txt"), "rel");
    // The two writes above account for at least two lines; a lower bound leaves room for lines
    // that were already there.
    EXPECT_TRUE(journalLines("POSTE1").size() >= 2);
}

TEST(Walls, OpenBeneathRefusesEveryWayOut) {
    TempWorld w;
    Outside out(w);
    const fs::path r = w.root();
    putFile(out.dir / "secret", "s");
    fs::create_symlink(out.dir / "secret", r / "abs-out");
    // The link lies directly in the root, so a single ".." reaches the parent that holds the
    // outside folder.
    fs::create_symlink("../" + out.dir.filename().string() + "/secret", r / "rel-out");
    // /proc/self/root is a link kept by the kernel that leads to the root directory of the
    // process, so this path ends at the same secret without naming it directly.
    fs::create_symlink("/proc/self/root" + (out.dir / "secret").string(), r / "magic");
    // Names itself, so it never resolves to a file; the open must end with an error instead of
    // going round.
    fs::create_symlink("loop", r / "loop");
    for (const char* name : {"abs-out", "rel-out", "magic", "loop"}) {
        // Reset for each name, so a code left by the previous one cannot satisfy the check. The
        // exact value is left open here because a loop and a way out may report different codes.
        int err = 0;
        EXPECT_FALSE(host::openBeneath(r, r / name, O_RDONLY, 0, err)) << name;
        EXPECT_NE(err, 0) << name;
        // Asks about a name below the link, so the link is judged as a middle part of the path and
        // not just as its last one.
        EXPECT_FALSE(host::isBeneath(r, r / name / "x")) << name;
    }
    int err = 0;
    // No link is involved this time: the ".." stands in the path itself. EXDEV is also what Linux
    // openat2 reports when a path leaves a RESOLVE_BENEATH folder.
    EXPECT_FALSE(host::openBeneath(r, r / ".." / out.dir.filename() / "secret", O_RDONLY, 0, err));
    EXPECT_EQ(err, EXDEV);
}

// The descriptors of world roots are kept between opens: each serves only
// the folder its root's path names now, and the links beneath it are judged
// when each path is opened, however long ago the root was opened.
TEST(Walls, AKeptRootDescriptorServesOnlyTheFolderItsPathNames) {
    TempWorld w;
    Outside out(w);
    const fs::path r = w.root();
    const fs::path computer = fs::path("computers") / "POSTE1";
    ASSERT_TRUE(win::WriteFileBytes("C:\\before.txt", "1"));  // the root's descriptor is kept
    int err = 0;
    // Shows that an ordinary file opens through this root, so the refusal of late-link is not a
    // general failure.
    ASSERT_TRUE(host::openBeneath(r, r / "world.ini", O_RDONLY, 0, err));

    // A link put in after the root was opened.
    putFile(out.dir / "secret", "s");
    fs::create_symlink(out.dir / "secret", r / "late-link");
    EXPECT_FALSE(host::openBeneath(r, r / "late-link", O_RDONLY, 0, err));
    EXPECT_EQ(err, EXDEV);
    EXPECT_FALSE(host::isBeneath(r, r / "late-link"));
    fs::remove(r / "late-link");

    // The root renamed away and a copy put in its place: files, folders and
    // journal lines go to the copy, nothing more to the folder moved away.
    const fs::path first = out.dir / "first";
    // An open descriptor follows the folder and not its name. After this rename a kept descriptor
    // would still reach the moved folder, and writes meant for r would land in first.
    fs::rename(r, first);
    fs::copy(first, r, fs::copy_options::recursive);
    ASSERT_TRUE(win::WriteFileBytes("C:\\after.txt", "2"));
    ASSERT_TRUE(win::ForceDirectories("C:\\made\\below"));
    EXPECT_EQ(slurp(w.host("C:\\after.txt")), "2");
    EXPECT_TRUE(fs::is_directory(w.host("C:\\made\\below")));
    // The presence of the files in the copy is not enough; their absence from the moved folder
    // shows that the old descriptor was not used.
    EXPECT_FALSE(fs::exists(first / computer / "drives" / "C" / "after.txt"));
    EXPECT_FALSE(fs::exists(first / computer / "drives" / "C" / "made"));
    EXPECT_NE(slurp(r / computer / "journal.log").find("after.txt"), std::string::npos);
    EXPECT_EQ(slurp(first / computer / "journal.log").find("after.txt"), std::string::npos);

    // The root replaced by a world whose drives lead out: refused, as a root
    // opened afresh would be.
    const fs::path evil = out.dir / "evil", drivesOut = out.dir / "drives";
    fs::copy(r, evil, fs::copy_options::recursive);
    fs::rename(evil / computer / "drives", drivesOut);
    // The target is drivesOut, which stays where it is, so the link still leads there after evil
    // is renamed to r.
    fs::create_directory_symlink(drivesOut, evil / computer / "drives");
    // The name r must be free before evil can take it. To the program the root path is unchanged;
    // the folder behind it is a different one.
    fs::rename(r, out.dir / "second");
    fs::rename(evil, r);
    const size_t before = filesBelow(drivesOut);
    EXPECT_FALSE(win::WriteFileBytes("C:\\planted.txt", "x"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(win::ForceDirectories("C:\\planted"));
    EXPECT_EQ(filesBelow(drivesOut), before);
    // filesBelow() does not count folders, so a folder made by ForceDirectories has to be looked
    // for by name.
    EXPECT_FALSE(fs::exists(drivesOut / "C" / "planted"));
}

// What a folder holds, as far as a change to it would show: each entry's
// name, bytes, mode, modification time and extended attributes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISREG(st.st_mode)) v += slurp(e.path());
        char names[1024];
        const ssize_t n = ::llistxattr(e.path().c_str(), names, sizeof names);
        if (n > 0) v += " xattr:" + std::string(names, static_cast<size_t>(n));
        out[e.path().lexically_relative(dir).string()] = v;
    }
    return out;
}

// Exchanges two entries at once, as renameat2(RENAME_EXCHANGE) does.
void exchange(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
        << std::strerror(errno);
}

TEST(Walls, NothingOutsideChangesThroughALinkOrAHardLink) {
    constexpr uint32_t kDate = (40u << 25) | (5u << 21) | (6u << 16) | (7u << 11);
    // Each act on C:\tavelmo\bin\f.txt (whose folder is the one swapped)
    // or on C:\h.txt (the hard link).
    struct Act {
        const char* name;
        std::function<bool(const std::string&)> run;
        bool refusedOnHardLink;  // a hard link's own name may go; its bytes, attributes and times stay
    };
    auto throws = [](const std::function<void()>& f) {
        try {
            f();
            return true;
        } catch (const InOutError& e) {
            win::SetLastError(e.code());
            return false;
        }
    };
    const Act acts[] = {
        {"delete", [](const std::string& p) { return win::DeleteFile(p); }, false},
        {"write", [](const std::string& p) { return win::WriteFileBytes(p, "written"); }, true},
        {"append", [](const std::string& p) { return win::AppendFileBytes(p, "appended"); }, true},
        {"create (truncates)",
         [&](const std::string& p) { return throws([&] { win::File(p, win::File::Mode::Create).write("c", 1); }); },
         true},
        {"read-write",
         [&](const std::string& p) { return throws([&] { win::File(p, win::File::Mode::ReadWrite).write("r", 1); }); },
         true},
        {"append mode",
         [&](const std::string& p) { return throws([&] { win::File(p, win::File::Mode::Append).write("a", 1); }); },
         true},
        {"attributes",
         [](const std::string& p) {
             return win::SetFileAttributes(p, win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN);
         },
         true},
        {"clear read-only", [](const std::string& p) { return win::SetFileAttributes(p, 0); }, true},
        {"time", [&](const std::string& p) { return win::SetFileDosDateTime(p, kDate); }, true},
        {"copy onto", [](const std::string& p) { return win::CopyFile("C:\\src.txt", p, false); }, true},
        {"move away", [](const std::string& p) { return win::MoveFile(p, "C:\\moved.txt"); }, false},
        {"a folder beside",
         [](const std::string& p) { return win::ForceDirectories(p.substr(0, p.rfind('\\')) + "\\new\\deep"); }, false},
        {"rmdir beside",
         [](const std::string& p) { return win::RemoveDirectory(p.substr(0, p.rfind('\\')) + "\\sub"); }, false},
    };
    enum class Place { SwappedBefore, SwappedBetweenCalls, HardLink };
    for (const Place place : {Place::SwappedBefore, Place::SwappedBetweenCalls, Place::HardLink}) {
        for (const Act& act : acts) {
            SCOPED_TRACE(std::string(act.name) + (place == Place::SwappedBefore         ? " / swapped before"
                                                  : place == Place::SwappedBetweenCalls ? " / swapped between calls"
                                                                                        : " / hard link"));
            TempWorld w;
            Outside out(w);
            // The outside folder the link leads to, with files of the same
            // names; the link waits in a folder of its own.
            const fs::path target = out.dir / "target";
            putFile(target / "f.txt", "outside");
            putFile(target / "h.txt", "outside");
            fs::create_directories(target / "sub");
            ::chmod((target / "f.txt").c_str(), 0444);  // read-only out there: made writable would show
            fs::create_directories(out.dir / "stage");
            fs::create_directory_symlink(target, out.dir / "stage" / "bin");
            putFile(w.host("C:\\src.txt"), "source");
            ASSERT_TRUE(win::ForceDirectories("C:\\tavelmo\\bin\\sub"));
            ASSERT_TRUE(win::WriteFileBytes("C:\\tavelmo\\bin\\f.txt", "inside"));
            const fs::path bin = w.host("C:\\tavelmo\\bin");
            const std::map<std::string, std::string> before = snapshot(target);

            std::string path = "C:\\tavelmo\\bin\\f.txt";
            bool ok = false;
            if (place == Place::HardLink) {
                path = "C:\\h.txt";
                ASSERT_EQ(::link((target / "h.txt").c_str(), w.host("C:\\h.txt").c_str()), 0);
                ok = act.run(path);
                if (act.refusedOnHardLink) {
                    EXPECT_FALSE(ok);
                    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
                }
            } else if (place == Place::SwappedBefore) {
                exchange(bin, out.dir / "stage" / "bin");
                ok = act.run(path);
            } else {
                // The folder is known to the layer (remembered within the
                // scope), then swapped between two calls.
                const win::FolderIndexScope scope;
                ASSERT_TRUE(win::FileExists(path));
                ASSERT_TRUE(win::DirectoryExists("C:\\tavelmo\\bin\\sub"));
                exchange(bin, out.dir / "stage" / "bin");
                ok = act.run(path);
            }
            if (place != Place::HardLink) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
            }
            EXPECT_EQ(snapshot(target), before);
        }
    }
}

// A path looked up once (as the expansion does for each member), its name
// then turned into a link out before each act: the act refuses to follow it.
TEST(Walls, ANameTurnedIntoALinkAfterItsLookUpIsNotFollowed) {
    constexpr uint32_t kDate = (40u << 25) | (5u << 21) | (6u << 16) | (7u << 11);
    // The time is set on the name itself without following it (utimensat
    // with AT_SYMLINK_NOFOLLOW, one call): it may land on the link, never
    // beyond it.
    const struct {
        const char* name;
        std::function<bool(win::FileAt&)> run;
        bool refused = true;
    } acts[] = {
        {"create",
         [](win::FileAt& at) {
             try {
                 at.create().write("c", 1);
                 return true;
             } catch (const InOutError& e) {
                 win::SetLastError(e.code());
                 return false;
             }
         }},
        {"read-write",
         [](win::FileAt& at) {
             try {
                 at.open(win::File::Mode::ReadWrite).write("r", 1);
                 return true;
             } catch (const InOutError& e) {
                 win::SetLastError(e.code());
                 return false;
             }
         }},
        {"attributes", [](win::FileAt& at) { return at.setFileAttributes(win::FILE_ATTRIBUTE_HIDDEN); }},
        {"time", [&](win::FileAt& at) { return at.setFileDosDateTime(kDate); }, false},
    };
    for (const auto& act : acts) {
        SCOPED_TRACE(act.name);
        TempWorld w;
        Outside out(w);
        putFile(out.dir / "target" / "f.txt", "outside");
        ASSERT_TRUE(win::ForceDirectories("C:\\d"));
        ASSERT_TRUE(win::WriteFileBytes("C:\\d\\f.txt", "inside"));
        const auto before = snapshot(out.dir / "target");
        const win::FolderIndexScope scope;
        win::FileAt at("C:\\d\\f.txt");
        ASSERT_TRUE(at.fileExists());
        fs::remove(w.host("C:\\d\\f.txt"));
        fs::create_symlink(out.dir / "target" / "f.txt", w.host("C:\\d\\f.txt"));
        const bool ok = act.run(at);
        if (act.refused) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(snapshot(out.dir / "target"), before);
    }
}

// Within a FolderIndexScope, a name the index knows free is not asked of
// the host before the file is made: the file is made only if the name is
// still free then. Whatever was put there from outside since the look is
// met as the look would have found it: refused when read-only, a folder, a
// FIFO, a hard link or a link out; a plain file is written as found.
TEST(Walls, ANameTakenAfterALookFoundItFreeIsMetAsFound) {
    const struct {
        const char* name;
        std::function<void(const fs::path& at, const fs::path& outside)> put;
        bool refused;
        const char* holds = nullptr;  // what the name then holds, when a file of its own
    } takers[] = {
        {"plain file", [](const fs::path& at, const fs::path&) { putFile(at, "outside"); }, false, "layer"},
        {"read-only file",
         [](const fs::path& at, const fs::path&) {
             putFile(at, "outside");
             ::chmod(at.c_str(), 0444);
         },
         true, "outside"},
        {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, true},
        {"fifo", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0666); }, true},
        {"hard link", [](const fs::path& at, const fs::path& out) { fs::create_hard_link(out / "f.txt", at); }, true},
        {"link out", [](const fs::path& at, const fs::path& out) { fs::create_symlink(out / "f.txt", at); }, true},
    };
    for (const auto& taker : takers) {
        SCOPED_TRACE(taker.name);
        TempWorld w;
        Outside out(w);
        putFile(out.dir / "f.txt", "far");
        const auto before = snapshot(out.dir);
        ASSERT_TRUE(win::ForceDirectories("C:\\d"));
        const win::FolderIndexScope scope;
        // The folder indexed and known: the look at the new name asks nothing.
        ASSERT_TRUE(win::WriteFileBytes("C:\\d\\first.txt", "1"));
        ASSERT_FALSE(win::FileExists("C:\\d\\second.txt"));
        win::FileAt at("C:\\d\\new.txt");
        ASSERT_FALSE(at.fileExists());
        taker.put(w.host("C:\\d\\new.txt"), out.dir);
        bool made = true;
        try {
            win::File f = at.create();
            f.write("layer", 5);
        } catch (const InOutError& e) {
            made = false;
            EXPECT_EQ(e.code(), win::ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(made, !taker.refused);
        EXPECT_EQ(snapshot(out.dir), before);
        if (taker.holds) {
            EXPECT_EQ(slurp(w.host("C:\\d\\new.txt")), taker.holds);
        }
    }
}

// A file made through a FileAt gets its time and attributes through the
// file itself, after it was closed: a name turned into a link out meanwhile
// changes nothing outside.
TEST(Walls, TheTimeOfAFileJustMadeGoesToThatFile) {
    constexpr uint32_t kDate = (40u << 25) | (5u << 21) | (6u << 16) | (7u << 11);
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "within a FolderIndexScope" : "without");
        TempWorld w;
        Outside out(w);
        putFile(out.dir / "f.txt", "far");
        const auto before = snapshot(out.dir);
        ASSERT_TRUE(win::ForceDirectories("C:\\d"));
        std::optional<win::FolderIndexScope> scope;
        if (indexed) scope.emplace();
        const fs::path host = w.host("C:\\d\\f.txt");
        {
            win::FileAt at("C:\\d\\f.txt");
            at.create().write("layer", 5);
            fs::rename(host, w.host("C:\\d\\moved.txt"));
            fs::create_symlink(out.dir / "f.txt", host);
            at.setFileDosDateTime(kDate);
            at.setFileAttributes(win::FILE_ATTRIBUTE_READONLY);
        }
        // The folder's time moved on, so the index sees the change from
        // outside whatever the clock's grain.
        struct stat dir {};
        ASSERT_EQ(::stat(w.host("C:\\d").c_str(), &dir), 0);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {dir.st_mtim.tv_sec + 1, dir.st_mtim.tv_nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, w.host("C:\\d").c_str(), times, 0), 0);
        EXPECT_EQ(snapshot(out.dir), before);
        // The file made has them (its DOS time: local 2020-05-06 07:00:00).
        struct stat st {};
        ASSERT_EQ(::stat(w.host("C:\\d\\moved.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u);
        EXPECT_EQ(win::GetFileDosDateTime("C:\\d\\moved.txt"), kDate);
        EXPECT_EQ(win::GetFileAttributes("C:\\d\\moved.txt"), win::FILE_ATTRIBUTE_READONLY);
    }
}

// Files made one after the other in one folder, the way an expansion makes
// them: the folder swapped for a link out between two of them is found
// afresh and refused, also for names the index knew free in it.
TEST(Walls, AFolderSwappedBetweenTwoNewFilesIsRefused) {
    constexpr uint32_t kDate = (40u << 25) | (5u << 21) | (6u << 16);
    for (const bool sameNamesOutside : {false, true}) {
        SCOPED_TRACE(sameNamesOutside ? "the names there outside" : "an empty folder outside");
        TempWorld w;
        Outside out(w);
        fs::create_directories(out.dir / "target");
        if (sameNamesOutside)
            for (int i = 0; i < 10; ++i) putFile(out.dir / "target" / ("f" + std::to_string(i) + ".txt"), "far");
        fs::create_directory_symlink(out.dir / "target", out.dir / "bin");
        const auto before = snapshot(out.dir / "target");
        ASSERT_TRUE(win::ForceDirectories("C:\\d\\bin"));
        const win::FolderIndexScope scope;
        int refused = 0;
        for (int i = 0; i < 10; ++i) {
            if (i == 5) exchange(w.host("C:\\d\\bin"), out.dir / "bin");
            const std::string path = "C:\\d\\bin\\f" + std::to_string(i) + ".txt";
            win::FileAt at(path);
            at.deleteFile();
            try {
                at.create().write("member", 6);
                at.setFileDosDateTime(kDate);
                at.setFileAttributes(win::FILE_ATTRIBUTE_ARCHIVE);
            } catch (const InOutError&) {
                ++refused;
            }
        }
        EXPECT_EQ(refused, 5);
        EXPECT_EQ(snapshot(out.dir / "target"), before);
        // The first five were made in the folder, which now lies outside the drive.
        EXPECT_EQ(filesBelow(out.dir / "bin"), 5u);
    }
}

// ---------------------------------------------------------------- 2. names

TEST(Walls, DotAndDotDotAreNotComputerNames) {
    test::PrivateTemp tmp;  // the world's parent is looked at
    TempWorld w;
    // Covers names made of dots alone, names with a separator, and one holding the byte A0, the
    // CP1252 no-break space. The three calls must agree: the name is invalid, no such computer
    // exists, and asking for its folder throws.
    for (const char* name : {".", "..", "...", "../..", "a/b", "POS\xA0TE"}) {
        EXPECT_FALSE(isValidComputerName(name)) << name;
        EXPECT_FALSE(w.world().computerExists(name)) << name;
        EXPECT_THROW(w.world().computerFolder(name), WorldError) << name;
    }
    // A dot inside a name is allowed, so the rule is not a plain ban on dots.
    EXPECT_TRUE(isValidComputerName("POSTE.1"));
    journal("..", "WRITE", "nothing");  // ignored
    EXPECT_FALSE(fs::exists(w.root().parent_path() / "journal.log"));
    for (const char* section : {"[computer ..]", "[computer .]"}) {
        // The temporary stream is closed at the end of the statement, so the appended section is
        // on disk when loadError() reads the file.
        std::ofstream(w.root() / "network.ini", std::ios::app) << "\n" << section << "\nworkgroup = ECOLE\n";
        EXPECT_NE(loadError(w.root()).find("invalid computer name"), std::string::npos) << section;
        // Writes network.ini again from the world held in memory, so the bad section does not
        // remain for the next pass.
        w.world().save();
    }
}

using test::runTool;
using test::ToolRun;

TEST(Walls, ToolsRefuseComputerNamesThatClimb) {
    test::PrivateTemp tmp;  // a file is put in the world's parent
    TempWorld w;
    Outside out(w);
    // What "../.." would reach from computers/: the world's parent.
    putFile(w.root().parent_path() / "journal.log", "a line outside the world\n");
    const fs::path scratch = out.dir;
    // "../.." starts from computers/, so one step gives the root and two give its parent, where
    // the journal.log with the outside line lies.
    ToolRun j = runTool("tvmworld", {"journal", w.root().string(), "../.."}, scratch);
    EXPECT_EQ(j.status, 2);
    // Empty output shows that the outside line was not printed before the name was refused.
    EXPECT_EQ(j.out, "");
    EXPECT_NE(j.err.find("invalid computer name '../..'"), std::string::npos) << j.err;
    ToolRun c = runTool(
        "tvmcommand", {"--world", w.root().string(), "--computer", "../..", "--net-view-create", "C:\\x.txt"}, scratch);
    // The two tools end with different codes for the same mistake: 2 from tvmworld, 1 from
    // tvmcommand.
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("invalid computer name '../..'"), std::string::npos) << c.err;
    // Outside removes its own folder and nothing else, so this file beside it is removed by hand.
    fs::remove(w.root().parent_path() / "journal.log");
}

// ---------------------------------------------------------------- 5. not files

TEST(Walls, WorldFilesThatAreNotFilesGiveOneLineWithoutBlocking) {
    TempWorld w;
    fs::remove(w.root() / "world.ini");
    // Opening a FIFO for reading normally waits until some process opens it for writing, and here
    // none does.
    ASSERT_EQ(::mkfifo((w.root() / "world.ini").c_str(), 0644), 0);
    const fs::path root = w.root();
    // In a child with 10 s to answer: before the walls, a FIFO blocked for ever.
    EXPECT_EQ(inChild([&] { return loadError(root) == "world.ini: not a regular file" ? 0 : 1; }, 10), 0);

    fs::remove(root / "world.ini");
    // /dev/zero never reaches an end, so a loader that read to the end of the file would not
    // return. The message names the link, not the file type: where the link leads is reported
    // first.
    fs::create_symlink("/dev/zero", root / "world.ini");
    EXPECT_EQ(inChild([&] { return loadError(root) == "world.ini: a link leads out of the world" ? 0 : 1; }, 10), 0);

    const fs::path reg = w.world().computerFolder("POSTE1") / "registry.reg";
    fs::remove(reg);
    fs::create_symlink("/dev/zero", reg);
    EXPECT_EQ(inChild(
                  [&] {
                      // The child answers through its return value: 0 for the expected message, 2
                      // for a WorldError with another text, 1 when load() returns without
                      // throwing.
                      try {
                          RegistryFile(reg, root).load();
                      } catch (const WorldError& e) {
                          return e.text().find("registry.reg: a link leads out of the world") != std::string::npos ? 0
                                                                                                                   : 2;
                      }
                      return 1;
                  },
                  10),
              0);
    fs::remove(reg);
    // A FIFO in place and no link, so this reaches the check on the file type that the /dev/zero
    // case stops short of.
    ASSERT_EQ(::mkfifo(reg.c_str(), 0644), 0);
    EXPECT_EQ(inChild(
                  [&] {
                      try {
                          RegistryFile(reg, root).load();
                      } catch (const WorldError& e) {
                          return e.text().find("registry.reg: not a regular file") != std::string::npos ? 0 : 2;
                      }
                      return 1;
                  },
                  10),
              0);
    // A device node or a FIFO on a drive is not a file to the program either.
    ASSERT_EQ(::mkfifo(w.host("C:\\pipe").c_str(), 0644), 0);
    // The child returns 1 if any content comes back, even empty content, and 0 when the read is
    // refused.
    EXPECT_EQ(inChild([&] { return win::ReadFileBytes("C:\\pipe") ? 1 : 0; }, 10), 0);
    // The same FIFO through win::File: opening must throw InOutError. Returning 1 means that it
    // opened, and running past 10 s that it blocked.
    EXPECT_EQ(inChild(
                  [&] {
                      try {
                          win::File f("C:\\pipe", win::File::Mode::Read);
                      } catch (const InOutError&) {
                          return 0;
                      }
                      return 1;
                  },
                  10),
              0);
}

TEST(Walls, WorldFilesBeyondTheirCapAreRefused) {
    TempWorld w;
    {
        // The inner block closes the stream, so all bytes are written out before the world is
        // loaded.
        std::ofstream big(w.root() / "network.ini", std::ios::app);
        // The run of x alone is as long as the cap; "; ", the newline and what the file already
        // held put it over.
        big << "; " << std::string(kMaxWorldIniBytes, 'x') << "\n";
    }
    EXPECT_EQ(loadError(w.root()), "network.ini: larger than " + std::to_string(kMaxWorldIniBytes) + " bytes");
}

// ---------------------------------------------------------------- 6. values

TEST(Walls, BadValuesOfTheWorldFilesNameFileAndLine) {
    const std::string goodWorld = "[world]\nrunning = POSTE1\nmedium = A:\\\n";
    const std::string goodNet = "[network]\navailable = yes\n\n[computer POSTE1]\nworkgroup = ECOLE\nremark = \n";
    struct Case {
        std::string world, network, expected;
    };
    const Case cases[] = {
        {goodWorld, goodNet + "[computer POSTE2]\nworkgroup = ECOLE\nremark = a" + std::string(1, '\0') + "b\n",
         "network.ini, line 9: NUL byte in the line"},
        {"[world]\nrunning = POSTE1\nmedium = A:\\" + std::string(1, '\0') + "x\n", goodNet,
         "world.ini, line 3: NUL byte in the line"},
        {goodWorld, goodNet + "[computer POSTE2]\nworkgroup = ECOLE\nremark = \xFF\xFE\n",
         "network.ini, line 9: not valid UTF-8 text"},
        {goodWorld, goodNet + "[computer POS\xC2\xA0TE2]\nworkgroup = ECOLE\n",
         "network.ini, line 7: invalid computer name"},
        {goodWorld, goodNet + "[computer POSTE2]\nworkgroup = ECOLE\nremark = " + std::string(49, 'r') + "\n",
         "network.ini, line 9: remark longer than 48 characters"},
        {goodWorld, goodNet + "[computer POSTE2]\nworkgroup = ECOLE\nremark = a\tb\n",
         "network.ini, line 9: control character in the value of 'remark'"},
        {goodWorld, "[network]\ravailable = yes\r\r[computer POSTE1]\rworkgroup = ECOLE\r",
         "network.ini: lines end with CR alone"},
        {goodWorld, "[network]\r\navailable = yes\r\n[computer POSTE1]\rworkgroup = ECOLE\r\n",
         "network.ini, line 3: carriage return inside the line"},
    };
    for (const Case& c : cases) {
        // A fresh world for each row, so files written for one row cannot affect the next.
        TempWorld w;
        std::ofstream(w.root() / "world.ini", std::ios::binary) << c.world;
        std::ofstream(w.root() / "network.ini", std::ios::binary) << c.network;
        const std::string error = loadError(w.root());
        // rfind with position 0 tests for a prefix: the message must begin with the expected text
        // and may go on with details.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << "expected: " << c.expected << "\ngot: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // The 100 MB remark of the issue: refused by the cap before it is held.
    TempWorld w;
    {
        // 100 << 20 is 104857600 bytes. The remark also breaks the 48-character rule, so getting
        // the cap's message shows which check comes first.
        std::ofstream(w.root() / "network.ini", std::ios::binary)
            << goodNet << "[computer POSTE2]\nworkgroup = ECOLE\nremark = " << std::string(100 << 20, 'r') << "\n";
    }
    EXPECT_EQ(loadError(w.root()), "network.ini: larger than " + std::to_string(kMaxWorldIniBytes) + " bytes");
}

// ---------------------------------------------------------------- 7. namesakes

TEST(Walls, ADeleteNeverTakesACaseNamesake) {
    TempWorld w;
    putFile(w.host("C:\\t\\README.txt"), "first");
    // Joined to the host folder by hand, so the file gets exactly this spelling beside README.txt.
    // The names first differ at the second byte, E (45) against e (65), which puts README.txt
    // first.
    putFile(w.host("C:\\t") / "Readme.TXT", "second");
    // The entry picked without case: the first in byte order.
    EXPECT_EQ(win::ReadFileBytes("C:\\t\\readme.txt"), "first");
    EXPECT_FALSE(win::DeleteFile("C:\\t\\readme.txt"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    // Even the exact spelling of an existing file is refused while a namesake stands beside it.
    EXPECT_FALSE(win::DeleteFile("C:\\t\\Readme.TXT"));
    // Writing is allowed where deleting is not: it goes to the entry that reading picks,
    // README.txt, and leaves the other file as it was.
    ASSERT_TRUE(win::WriteFileBytes("C:\\t\\readme.txt", "new"));
    EXPECT_EQ(slurp(w.host("C:\\t") / "README.txt"), "new");
    EXPECT_EQ(slurp(w.host("C:\\t") / "Readme.TXT"), "second");
    // Alone again, a file is deleted as before.
    fs::remove(w.host("C:\\t") / "Readme.TXT");
    // The spelling still differs from README.txt on disk, so it was the second match, not the
    // difference in case, that blocked the delete.
    EXPECT_TRUE(win::DeleteFile("C:\\t\\readme.txt"));
}

}  // namespace
}  // namespace tvm::platform
