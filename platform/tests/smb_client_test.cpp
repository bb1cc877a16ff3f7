// The files layer on a share served by a real smbd (tests/support/smbd_fixture.h):
// POSTE2's drive C: is served over SMB and reached as \\POSTE2\C; the same
// folder stays readable through the folder view by switching POSTE2 back to
// it, so both views of one file can be compared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/volume/smb/smb_client.h"
#include "platform/text.h"
#include "tests/support/smbd_fixture.h"
#include "tests/support/temp_world.h"

namespace tvm::win {
namespace {

namespace fs = std::filesystem;
using test::SmbdServer;
using test::TempWorld;

// Drives the Windows-style file calls against a share offered by a real SMB server, and checks
// results both through the same calls and on the host folder that the server exports. SetUp builds
// a world with a second computer, starts smbd on that computer's drive folder and points the
// network settings at it; useSmb then switches those settings between the server and the plain
// folder. Failing calls return false, nullopt or an empty list and leave their reason in
// GetLastError, so it is read before the next call. File objects throw InOutError instead.
const std::string S = "\\\\POSTE2\\C\\";

// Adds POSTE2 to what a plain WorldSpec holds. In the tests, C: paths belong to the running
// computer and \\POSTE2\C to this one.
platform::WorldSpec twoComputers() {
    platform::WorldSpec plan;
    platform::ComputerSpec p2;
    p2.name = "POSTE2";
    plan.computers.push_back(p2);
    return plan;
}

// Reads the host's file directly, past the layer under test. A file that cannot be opened gives an
// empty string, just as an empty file does, so absence has to be tested with fs::exists.
std::string hostFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// This process's TCP connections to `port` that are up: those the library
// keeps open for later calls.
size_t connectionsTo(uint16_t port) {
    std::set<std::string> sockets;  // inodes
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        // With an error_code, a descriptor that vanishes during the listing gives an empty link
        // instead of an exception.
        std::error_code ec;
        const std::string link = fs::read_symlink(fd.path(), ec).string();
        // A socket's link reads like "socket:[12345]", 14 characters: dropping the first 8 and the
        // closing bracket leaves 14 - 9 = 5, the inode 12345.
        if (link.rfind("socket:[", 0) == 0) sockets.insert(link.substr(8, link.size() - 9));
    }
    size_t n = 0;
    // These tables also list other processes' sockets, hence the match on inodes. Both are read
    // because a connection to an IPv4 address can be made through an IPv6 socket.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            // Only remote, state and inode are used; the others are read to step over their
            // columns.
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = remote.rfind(':');
            // State 01 is an established connection, so one that is closing does not count. The
            // port is the hex number after the last colon: 01BD is 445.
            if (state == "01" && colon != std::string::npos &&
                std::stoul(remote.substr(colon + 1), nullptr, 16) == port && sockets.count(inode))
                ++n;
        }
    }
    return n;
}

class SmbShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test body but not TearDown, which therefore has to cope with
        // pointers that were never set.
        if (!SmbdServer::available()) GTEST_SKIP() << SmbdServer::missingReason();
        // The world comes first, since the server exports a folder inside it, and useSmb comes
        // last, since it needs the server's port.
        world_ = std::make_unique<TempWorld>(twoComputers());
        drive_ = world_->world().driveFolder("POSTE2", 'C');
        smbd_ = std::make_unique<SmbdServer>(std::vector<std::pair<std::string, fs::path>>{{"C", drive_}});
        if (!smbd_->running()) GTEST_SKIP() << "smbd did not start: " << smbd_->error();
        useSmb(true);
    }
    void TearDown() override {
        // The reverse of SetUp: the server stops before the world whose folder it serves goes
        // away.
        smbd_.reset();
        world_.reset();
    }

    // Gives a reference into the world's own settings, not a copy, so a test can change the port,
    // the shares or switchedOn in place between two calls.
    platform::ComputerDesc& poste2() {
        for (auto& c : world_->world().desc().network.computers)
            if (c.name == "POSTE2") return c;
        throw std::logic_error("no POSTE2");
    }
    // \\POSTE2 through the SMB server, or through the world folder.
    void useSmb(bool on, uint16_t port = 0) {
        // An empty host with port 0 selects the folder view. A port argument of 0 means the
        // running server's port; another value aims at a different one.
        poste2().smbHost = on ? "127.0.0.1" : "";
        poste2().smbPort = on ? (port ? port : smbd_->port()) : 0;
    }
    std::vector<std::string> journalActions() {
        // Cuts the first 20 characters of each line, so that two runs can be compared by what
        // follows them. A line no longer than that is kept whole.
        std::vector<std::string> out;
        for (const auto& l : platform::journalLines("POSTE2")) out.push_back(l.size() > 20 ? l.substr(20) : l);
        return out;
    }

    std::unique_ptr<TempWorld> world_;
    // Declared after world_, so it is also destroyed before it if TearDown has not reset it.
    std::unique_ptr<SmbdServer> smbd_;
    // The host folder behind POSTE2's drive C:, where the tests look to see what really reached
    // the disk.
    fs::path drive_;
};

TEST_F(SmbShareTest, FileOperationsReachTheServedFolder) {
    // Makes sure the share goes through the SMB code; otherwise the checks below could pass in the
    // folder view without touching the server.
    EXPECT_TRUE(detail::onSmbShare(S + "x"));
    EXPECT_FALSE(detail::onSmbShare("C:\\x"));
    EXPECT_TRUE(DirectoryExists(S));
    ASSERT_TRUE(CreateDirectory(S + "a"));
    // Names ignore letter case, so "A" is the folder "a" made just before.
    EXPECT_FALSE(CreateDirectory(S + "A"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // CreateDirectory makes one level only, so the absent parent "x" is an error. ForceDirectories
    // below makes each missing level and accepts "a", which is there already.
    EXPECT_FALSE(CreateDirectory(S + "x\\y"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(ForceDirectories(S + "a\\b\\c"));
    EXPECT_TRUE(fs::is_directory(drive_ / "a" / "b" / "c"));

    ASSERT_TRUE(WriteFileBytes(S + "a\\f.txt", "one"));
    ASSERT_TRUE(AppendFileBytes(S + "a\\f.txt", "two"));
    EXPECT_EQ(hostFile(drive_ / "a" / "f.txt"), "onetwo");
    EXPECT_EQ(ReadFileBytes(S + "A\\F.TXT"), "onetwo");
    EXPECT_EQ(GetFileSize(S + "a\\f.txt"), 6u);
    EXPECT_TRUE(FileExists(S + "a\\f.txt"));
    EXPECT_FALSE(DirectoryExists(S + "a\\f.txt"));
    EXPECT_FALSE(FileExists(S + "a\\b"));
    EXPECT_TRUE(DirectoryExists(S + "a\\b"));

    struct Missing {
        std::string path;
        uint32_t code;
    };
    // A missing last part gives ERROR_FILE_NOT_FOUND; an earlier part that is missing, or is a
    // file such as f.txt, gives ERROR_PATH_NOT_FOUND. The code is checked after each of the two
    // calls, since each has to set it.
    for (const auto& m : std::vector<Missing>{{S + "a\\none.txt", ERROR_FILE_NOT_FOUND},
                                              {S + "none\\x.txt", ERROR_PATH_NOT_FOUND},
                                              {S + "a\\f.txt\\x", ERROR_PATH_NOT_FOUND}}) {
        EXPECT_FALSE(FileExists(m.path)) << m.path;
        EXPECT_EQ(GetLastError(), m.code) << m.path;
        EXPECT_EQ(ReadFileBytes(m.path), std::nullopt) << m.path;
        EXPECT_EQ(GetLastError(), m.code) << m.path;
    }
    EXPECT_FALSE(WriteFileBytes(S + "none\\x.txt", "x"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(WriteFileBytes(S + "a", "x"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    auto list = FindFiles(S + "a\\*.*");
    // The two dot entries, the folder b and f.txt make four: "*.*" also matches names without a
    // dot.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, ".");
    EXPECT_EQ(list[1].name, "..");
    EXPECT_EQ(list[2].name, "b");
    EXPECT_EQ(list[2].attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(list[3].name, "f.txt");
    // The name already fits the 8.3 form, so its short name is only put in capitals.
    EXPECT_EQ(list[3].shortName, "F.TXT");
    EXPECT_EQ(list[3].size, 6u);
    EXPECT_EQ(list[3].attributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(FindFiles(S + "a\\*.txt").size(), 1u);
    // An existing folder with no match and a folder that is missing both give an empty list; only
    // the error code tells them apart.
    EXPECT_TRUE(FindFiles(S + "a\\*.exe").empty());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(FindFiles(S + "none\\*.*").empty());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    ASSERT_TRUE(MoveFile(S + "a\\f.txt", S + "a\\b\\g.txt"));
    EXPECT_FALSE(fs::exists(drive_ / "a" / "f.txt"));
    EXPECT_EQ(hostFile(drive_ / "a" / "b" / "g.txt"), "onetwo");
    ASSERT_TRUE(WriteFileBytes(S + "a\\h.txt", "h"));
    // A move does not replace an existing target, and h.txt stays for the checks that follow.
    EXPECT_FALSE(MoveFile(S + "a\\h.txt", S + "a\\b\\g.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // Folder b still holds c and g.txt here. It can be removed further down only once both are
    // gone.
    EXPECT_FALSE(RemoveDirectory(S + "a\\b"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectory(S + "a\\h.txt"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(DeleteFile(S + "a\\b"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFile(S + "a\\b\\G.TXT"));
    EXPECT_FALSE(DeleteFile(S + "a\\b\\g.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectory(S + "a\\b\\c"));
    EXPECT_TRUE(RemoveDirectory(S + "a\\b"));
    EXPECT_FALSE(fs::exists(drive_ / "a" / "b"));

    auto r = ResolvePath(S + "a\\h.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->computer, "POSTE2");
    EXPECT_EQ(r->windowsPath, S + "a\\h.txt");
}

TEST_F(SmbShareTest, AttributesReadBackTheSameThroughBothViews) {
    ASSERT_TRUE(WriteFileBytes(S + "f.txt", "x"));
    ASSERT_TRUE(CreateDirectory(S + "d"));
    // setOverSmb chooses the view that sets the attributes; both views then have to read back the
    // expected value.
    struct Case {
        std::string path;
        bool setOverSmb;
        uint32_t set;
        uint32_t expected;
    };
    const uint32_t R = FILE_ATTRIBUTE_READONLY, H = FILE_ATTRIBUTE_HIDDEN, Sy = FILE_ATTRIBUTE_SYSTEM,
                   A = FILE_ATTRIBUTE_ARCHIVE, D = FILE_ATTRIBUTE_DIRECTORY;
    // The rows build on each other, as they reuse one file and one folder: each set must replace
    // the earlier flags, not add to them. After H | Sy, setting 0 reads back as
    // FILE_ATTRIBUTE_NORMAL, the value for a file with no flags. A folder keeps its directory bit
    // in any case, so H gives D | H and 0 gives D.
    const std::vector<Case> cases = {
        {S + "f.txt", true, R | H | A, R | H | A},
        {S + "f.txt", false, H | Sy, H | Sy},
        {S + "f.txt", true, 0, FILE_ATTRIBUTE_NORMAL},
        {S + "f.txt", false, R, R},
        {S + "f.txt", true, A, A},
        {S + "f.txt", false, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {S + "d", true, H, D | H},
        {S + "d", false, Sy | H, D | Sy | H},
        {S + "d", true, 0, D},
    };
    for (const auto& c : cases) {
        useSmb(c.setOverSmb);
        ASSERT_TRUE(SetFileAttributes(c.path, c.set)) << c.path << " " << c.set << " " << GetLastError();
        // The folder view comes last and stays selected, so SMB has to be switched on again after
        // the loops.
        for (bool smb : {true, false}) {
            useSmb(smb);
            EXPECT_EQ(GetFileAttributes(c.path), c.expected)
                << c.path << " set to " << c.set << (c.setOverSmb ? " over SMB" : " in the folder view") << ", read "
                << (smb ? "over SMB" : "in the folder view");
        }
    }
    // Hidden entries leave the listing unless asked for.
    useSmb(true);
    ASSERT_TRUE(SetFileAttributes(S + "f.txt", H));
    EXPECT_TRUE(FindFiles(S + "f.txt").empty());
    auto all = FindFiles(S + "f.txt", true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].attributes, H);
}

TEST_F(SmbShareTest, ReadOnlyFilesAreRefusedOverSmb) {
    ASSERT_TRUE(WriteFileBytes(S + "ro.txt", "keep"));
    // The flag is set through the folder view, so the SMB side has to respect a flag it did not
    // set itself.
    useSmb(false);
    ASSERT_TRUE(SetFileAttributes(S + "ro.txt", FILE_ATTRIBUTE_READONLY));
    useSmb(true);
    EXPECT_FALSE(WriteFileBytes(S + "ro.txt", "lost"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(AppendFileBytes(S + "ro.txt", "lost"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFile(S + "ro.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetFileDosDateTime(S + "ro.txt", 0x5A210000));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CopyFile(S + "ro.txt", S + "ro.txt", false));
    // The source is an ordinary file, so the refusal below comes from the destination.
    ASSERT_TRUE(WriteFileBytes("C:\\src.txt", "new"));
    EXPECT_FALSE(CopyFile("C:\\src.txt", S + "ro.txt", false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    try {
        File f(S + "ro.txt", File::Mode::ReadWrite);
        ADD_FAILURE() << "opened a read-only file for writing";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.code(), ERROR_ACCESS_DENIED);
    }
    // Unchanged after every refused attempt: an open that emptied the file before failing would
    // show here.
    EXPECT_EQ(hostFile(drive_ / "ro.txt"), "keep");
    // Read-only set over SMB is honoured by the folder view as well.
    ASSERT_TRUE(WriteFileBytes(S + "ro2.txt", "keep"));
    ASSERT_TRUE(SetFileAttributes(S + "ro2.txt", FILE_ATTRIBUTE_READONLY));
    useSmb(false);
    EXPECT_FALSE(WriteFileBytes(S + "ro2.txt", "lost"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(hostFile(drive_ / "ro2.txt"), "keep");
}

TEST_F(SmbShareTest, TimesReadBackTheSameThroughBothViews) {
    ASSERT_TRUE(WriteFileBytes(S + "t.txt", "x"));
    // The date is in the high 16 bits (years since 1980, month, day) and the time in the low 16
    // (hours, minutes, seconds divided by two). Here the date is 23 << 9 | 1 << 5 | 15 = 0x2E2F,
    // and the final 4 stands for 8 seconds.
    const uint32_t winter = (uint32_t{(2003 - 1980) << 9 | 1 << 5 | 15} << 16) | (10u << 11 | 20u << 5 | 4u);
    // One stamp in January and one in July: where the local zone has summer time, a wrong
    // conversion would put one of them an hour off.
    const uint32_t summer = (uint32_t{(2019 - 1980) << 9 | 7 << 5 | 3} << 16) | (23u << 11 | 59u << 5 | 29u);
    ASSERT_TRUE(SetFileDosDateTime(S + "t.txt", winter));
    EXPECT_EQ(GetFileDosDateTime(S + "t.txt"), winter);
    useSmb(false);
    EXPECT_EQ(GetFileDosDateTime(S + "t.txt"), winter);
    ASSERT_TRUE(SetFileDosDateTime(S + "t.txt", summer));
    useSmb(true);
    EXPECT_EQ(GetFileDosDateTime(S + "t.txt"), summer);
    // The listing must carry the same stamp as the query for the single file.
    auto list = FindFiles(S + "t.txt");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dosDateTime, summer);
    EXPECT_FALSE(SetFileDosDateTime(S + "t.txt", 0x00000000));  // day 0
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SmbShareTest, CopiesAndMovesBetweenLocalDrivesAndShares) {
    // 200003 bytes, an odd length, so a copy made in even-sized blocks has to handle a short last
    // one; "end" marks the last bytes.
    ASSERT_TRUE(WriteFileBytes("C:\\src.txt", std::string(200000, 'z') + "end"));
    const uint32_t when = (uint32_t{(2010 - 1980) << 9 | 5 << 5 | 6} << 16) | (8u << 11);
    // Set after the write, which gives the file a time of its own.
    ASSERT_TRUE(SetFileDosDateTime("C:\\src.txt", when));
    ASSERT_TRUE(SetFileAttributes("C:\\src.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    // local -> share: bytes, time and attributes
    ASSERT_TRUE(CopyFile("C:\\src.txt", S + "dst.txt", true)) << GetLastError();
    EXPECT_EQ(hostFile(drive_ / "dst.txt"), hostFile(world_->host("C:\\src.txt")));
    EXPECT_EQ(GetFileDosDateTime(S + "dst.txt"), when);
    EXPECT_EQ(GetFileAttributes(S + "dst.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    // With true as third argument an existing destination is refused; with false it may be
    // replaced.
    EXPECT_FALSE(CopyFile("C:\\src.txt", S + "dst.txt", true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // Both names lead to one file. The size check below shows that the refused copy did not empty
    // it.
    EXPECT_FALSE(CopyFile(S + "dst.txt", S + "DST.TXT", false));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(GetFileSize(S + "dst.txt"), 200003u);

    // share -> local, share -> share
    ASSERT_TRUE(CopyFile(S + "dst.txt", "C:\\back.txt", false));
    EXPECT_EQ(ReadFileBytes("C:\\back.txt"), ReadFileBytes("C:\\src.txt"));
    EXPECT_EQ(GetFileDosDateTime("C:\\back.txt"), when);
    EXPECT_EQ(GetFileAttributes("C:\\back.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(CopyFile(S + "dst.txt", S + "dst2.txt", false));
    EXPECT_EQ(GetFileSize(S + "dst2.txt"), 200003u);
    // A missing source file and a missing destination folder are told apart by their codes.
    EXPECT_FALSE(CopyFile(S + "none.txt", "C:\\x.txt", false));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFile("C:\\src.txt", S + "none\\x.txt", false));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // moves across backends: a copy, then the source goes
    ASSERT_TRUE(MoveFile("C:\\back.txt", S + "moved.txt"));
    EXPECT_FALSE(FileExists("C:\\back.txt"));
    EXPECT_EQ(GetFileSize(S + "moved.txt"), 200003u);
    ASSERT_TRUE(MoveFile(S + "moved.txt", "C:\\home.txt"));
    EXPECT_FALSE(fs::exists(drive_ / "moved.txt"));
    EXPECT_EQ(GetFileSize("C:\\home.txt"), 200003u);
    ASSERT_TRUE(CreateDirectory(S + "dir"));
    // Only files are carried across by copying; a folder is refused.
    EXPECT_FALSE(MoveFile(S + "dir", "C:\\dir"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
}

TEST_F(SmbShareTest, FileObjectsOnAShare) {
    {
        File f(S + "text.txt", File::Mode::Create);
        f.write("line one\r\nline two\nthree");
        // "line one" and its CR LF take 10 bytes, "line two" and its LF 9, "three" 5: 24 in all.
        // Offset 5 is the start of "one", so writing three bytes there leaves the size at 24.
        EXPECT_EQ(f.position(), 24);
        f.seek(5);
        f.write("ONE");
        EXPECT_EQ(f.size(), 24);
    }
    EXPECT_EQ(hostFile(drive_ / "text.txt"), "line ONE\r\nline two\nthree");
    {
        File f(S + "text.txt", File::Mode::Read);
        std::string line;
        ASSERT_TRUE(f.readLine(line));
        EXPECT_EQ(line, "line ONE");
        // The line comes back without its CR LF, but the position is past both: 8 + 2 = 10. The
        // next line ends in a lone LF and the last has no ending; both must still be returned, and
        // only then does readLine give false.
        EXPECT_EQ(f.position(), 10);
        ASSERT_TRUE(f.readLine(line));
        EXPECT_EQ(line, "line two");
        ASSERT_TRUE(f.readLine(line));
        EXPECT_EQ(line, "three");
        EXPECT_FALSE(f.readLine(line));
        EXPECT_TRUE(f.eof());
    }
    {
        File f(S + "text.txt", File::Mode::ReadWrite);
        char buf[4] = {};
        EXPECT_EQ(f.read(buf, 4), 4u);
        EXPECT_EQ(std::string(buf, 4), "line");
        // Cuts at the current position, which is 4 after the read, so "line" remains and the
        // append below makes it "line+tail".
        f.truncate();
        EXPECT_EQ(f.size(), 4);
    }
    {
        File f(S + "text.txt", File::Mode::Append);
        f.write("+tail");
    }
    {
        File f(S + "new.txt", File::Mode::CreateOrAppend);
        f.write("a");
    }
    EXPECT_EQ(hostFile(drive_ / "text.txt"), "line+tail");
    EXPECT_EQ(hostFile(drive_ / "new.txt"), "a");
    try {
        File f(S + "absent.txt", File::Mode::Read);
        ADD_FAILURE() << "opened a missing file";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.code(), ERROR_FILE_NOT_FOUND);
    }
    // Outlives the block below: when the moved-from object f is destroyed there, it must not close
    // the handle that has passed to this one.
    File moved;
    {
        File f(S + "text.txt", File::Mode::Read);
        moved = std::move(f);
    }
    EXPECT_TRUE(moved.isOpen());
    char c = 0;
    EXPECT_EQ(moved.read(&c, 1), 1u);
    moved.close();
    EXPECT_FALSE(moved.isOpen());
}

TEST_F(SmbShareTest, OddNamesRoundTrip) {
    // '%', '#', ';', '@', '&', '=', '+' and CP1252 letters: none may change
    // what the URL addresses.
    const std::vector<std::string> names = {"\xC9t\xE9 #1.txt", "100% s\xFBr;@x.txt", "a&b=c+d.txt", "%41.txt",
                                            "\x80uro \x9C.txt"};
    for (const auto& n : names) {
        ASSERT_TRUE(WriteFileBytes(S + n, n)) << n << " " << GetLastError();
        // The layer takes CP1252 bytes while host names are UTF-8: \xC9 becomes the two bytes C3
        // 89.
        EXPECT_EQ(hostFile(drive_ / cp1252ToUtf8(n)), n) << n;
        EXPECT_EQ(ReadFileBytes(S + n), n) << n;
    }
    // %41 is the URL escape for A, so a percent sign passed on unescaped would have created this
    // file.
    EXPECT_FALSE(fs::exists(drive_ / "A.txt"));
    ASSERT_TRUE(CreateDirectory(S + "d\xE9j\xE0 vu"));
    ASSERT_TRUE(WriteFileBytes(S + "d\xE9j\xE0 vu\\#x", "in"));
    EXPECT_EQ(hostFile(drive_ / cp1252ToUtf8("d\xE9j\xE0 vu") / "#x"), "in");
    // A name longer than the server takes once in UTF-8 (200 letters, 400
    // bytes): a plain failure, nothing made.
    const std::string tooLong(200, '\xE9');
    EXPECT_FALSE(WriteFileBytes(S + tooLong, "x"));
    // The exact code is left open; what counts is that the failure is reported and no file
    // appears.
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(FileExists(S + tooLong));
    std::vector<std::string> listed;
    for (const auto& e : FindFiles(S + "*.txt")) listed.push_back(e.name);
    // The names must also come back from a listing as the same CP1252 bytes they were written
    // with.
    for (const auto& n : names) EXPECT_NE(std::find(listed.begin(), listed.end(), n), listed.end()) << n;
}

TEST_F(SmbShareTest, ShortNamesFollowTheLayersRule) {
    ASSERT_TRUE(ForceDirectories(S + "Program Files\\Tavelmo"));
    ASSERT_TRUE(WriteFileBytes(S + "Program Files\\Long file name.txt", "x"));
    ASSERT_TRUE(WriteFileBytes(S + "Program Files\\Long file other.txt", "y"));
    // The space is dropped and six letters are kept before the number, so both files start as
    // LONGFI and are told apart by ~1 and ~2. Tavelmo already fits in eight letters and gets no
    // number.
    EXPECT_EQ(GetShortPathName(S + "program files\\long file name.txt"), "\\\\POSTE2\\C\\PROGRA~1\\LONGFI~1.TXT");
    EXPECT_EQ(GetShortPathName(S + "Program Files\\Long file other.txt"), "\\\\POSTE2\\C\\PROGRA~1\\LONGFI~2.TXT");
    EXPECT_EQ(GetShortPathName(S + "Program Files\\Tavelmo"), "\\\\POSTE2\\C\\PROGRA~1\\TAVELMO");
    // A short name leads to its long name.
    EXPECT_EQ(ReadFileBytes(S + "PROGRA~1\\LONGFI~2.TXT"), "y");
    // Short names work in the middle of a path and in any letter case.
    EXPECT_TRUE(DirectoryExists(S + "progra~1\\tavelmo"));
    auto list = FindFiles(S + "Program Files\\*.txt");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].shortName, "LONGFI~1.TXT");
    EXPECT_EQ(GetShortPathName(S + "none.txt"), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SmbShareTest, JournalLinesEqualTheFolderViews) {
    ASSERT_TRUE(WriteFileBytes("C:\\local.txt", "l"));
    // The same operations for both views. They end by deleting everything in j and then j itself,
    // so the second run starts from the same state as the first.
    const auto run = [&] {
        EXPECT_TRUE(CreateDirectory(S + "j"));
        EXPECT_TRUE(WriteFileBytes(S + "j\\a.txt", "a"));
        EXPECT_TRUE(AppendFileBytes(S + "j\\a.txt", "b"));
        EXPECT_TRUE(SetFileAttributes(S + "j\\a.txt", FILE_ATTRIBUTE_HIDDEN));
        EXPECT_TRUE(SetFileDosDateTime(S + "j\\a.txt", 0x5A210000));
        EXPECT_TRUE(CopyFile("C:\\local.txt", S + "j\\c.txt", false));
        EXPECT_TRUE(MoveFile(S + "j\\c.txt", S + "j\\d.txt"));
        {
            File f(S + "j\\e.txt", File::Mode::Create);
            f.write("e");
        }
        {
            File f(S + "j\\e.txt", File::Mode::ReadWrite);
            f.write("E");
        }
        EXPECT_TRUE(DeleteFile(S + "j\\a.txt"));
        EXPECT_TRUE(DeleteFile(S + "j\\d.txt"));
        EXPECT_TRUE(DeleteFile(S + "j\\e.txt"));
        EXPECT_TRUE(RemoveDirectory(S + "j"));
    };
    useSmb(false);
    platform::clearJournal("POSTE2");
    run();
    const auto folderView = journalActions();
    useSmb(true);
    platform::clearJournal("POSTE2");
    run();
    EXPECT_EQ(journalActions(), folderView);
    // run makes 13 changes. The count also rules out two empty journals passing as equal.
    EXPECT_EQ(folderView.size(), 13u);
}

TEST_F(SmbShareTest, OneConnectionServesEverySpellingOfAShare) {
    // SetUp alone opens no connection; the first file call does, and the count must then stay at
    // one for each spelling.
    ASSERT_EQ(connectionsTo(smbd_->port()), 0u);
    platform::clearJournal("POSTE2");
    for (const std::string share : {"\\\\POSTE2\\C\\", "\\\\poste2\\c\\", "\\\\Poste2\\c\\"}) {
        SCOPED_TRACE(share);
        EXPECT_TRUE(WriteFileBytes(share + "list.dat", share));
        EXPECT_EQ(ReadFileBytes(share + "list.dat"), share);
        EXPECT_TRUE(FileExists(share + "LIST.DAT"));
        EXPECT_EQ(FindFiles(share + "*.dat").size(), 1u);
        EXPECT_EQ(connectionsTo(smbd_->port()), 1u);
    }
    // One file under two spellings of its share is one place: that is how a
    // copy between them is known to be a copy onto itself, which opening
    // the destination for writing would empty.
    const auto a = ResolvePath("\\\\POSTE2\\C\\sub\\..\\list.dat");
    const auto b = ResolvePath("\\\\poste2\\c\\list.dat");
    ASSERT_TRUE(a && b);
    // The first path goes through a folder "sub" that was not created, so ".." has to be resolved
    // in the text of the path.
    EXPECT_EQ(a->host, b->host);
    // The journal keeps the computer and share as the caller spelled them
    // (as the folder view does); the URLs spell them as network.ini.
    const auto lines = journalActions();
    // One line for each of the three writes; the reads, lookups and listings add none.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\\\\POSTE2\\C\\list.dat"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\\\\poste2\\c\\list.dat"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\\\\Poste2\\c\\list.dat"), std::string::npos) << lines[2];
}

// A move to another computer is a copy, then the source's delete: when the
// server refuses the delete (the file is held open without leave to delete
// it), the move fails and its copy goes, never two files.
TEST_F(SmbShareTest, AMoveWhoseSourceStaysRemovesItsCopy) {
    ASSERT_TRUE(WriteFileBytes(S + "held.txt", "held"));
    const fs::path local = world_->host("C:\\held.txt");
    // This open handle is what makes the server refuse the delete. It is taken before the journals
    // are cleared, so opening it cannot add to them.
    File holder(S + "held.txt", File::Mode::Read);
    platform::clearJournal("POSTE1");
    platform::clearJournal("POSTE2");
    EXPECT_FALSE(MoveFile(S + "held.txt", "C:\\held.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    holder.close();
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(hostFile(drive_ / "held.txt"), "held");
    // The failed move must leave no line on either computer, neither for the copy nor for its
    // removal.
    EXPECT_TRUE(journalActions().empty());
    EXPECT_TRUE(platform::journalLines("POSTE1").empty());
}

TEST_F(SmbShareTest, UnreachableServersAndSharesGiveTheWindowsAnswers) {
    // A share network.ini lists but the server does not offer.
    poste2().shares.push_back({"D", 'D'});
    // ERROR_BAD_NET_NAME means the computer answers but the share is not there; ERROR_BAD_NETPATH,
    // further down, means the computer cannot be reached.
    EXPECT_FALSE(FileExists("\\\\POSTE2\\D\\x.txt"));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NET_NAME);
    EXPECT_FALSE(DirectoryExists("\\\\POSTE2\\D\\"));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NET_NAME);
    EXPECT_FALSE(WriteFileBytes("\\\\POSTE2\\D\\x.txt", "x"));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NET_NAME);
    // A share it does not list at all.
    EXPECT_FALSE(FileExists("\\\\POSTE2\\E\\x.txt"));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NET_NAME);
    // A switched-off computer is not asked.
    poste2().switchedOn = false;
    EXPECT_FALSE(FileExists(S + "x.txt"));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    // Switched on again, or the checks below would get ERROR_BAD_NETPATH without ever trying the
    // port.
    poste2().switchedOn = true;

    // A port on which nothing listens: a prompt failure.
    SmbdServer other({{"C", drive_}});
    ASSERT_TRUE(other.running());
    // The port is noted while the second server runs; stopping that server leaves a port that was
    // just in use with no listener.
    const uint16_t deadPort = other.port();
    other.stop();
    useSmb(true, deadPort);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FileExists(S + "x.txt"));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    // The source is local, so the code reported has to be that of the destination.
    EXPECT_FALSE(CopyFile("C:\\WINDOWS\\WIN.INI", S + "x.txt", false));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    EXPECT_TRUE(FindFiles(S + "*.*").empty());
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    try {
        File f(S + "x.txt", File::Mode::Create);
        ADD_FAILURE() << "opened a file on a server that is not there";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.code(), ERROR_BAD_NETPATH);
    }
    // One generous limit for all the calls since start, to catch a wait that does not end in
    // reasonable time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(SmbShareTest, AServerThatStopsMidFileFailsInsteadOfHanging) {
    // 8 << 20 is 8388608 bytes, or 128 reads of the 65536-byte buffer below, so nearly all of the
    // file is still to be read when the server stops.
    const std::string big(8 << 20, 'b');
    ASSERT_TRUE(WriteFileBytes(S + "big.bin", big));
    ASSERT_TRUE(WriteFileBytes("C:\\big.bin", big));
    File in(S + "big.bin", File::Mode::Read);
    std::vector<char> buf(1 << 16);
    ASSERT_EQ(in.read(buf.data(), buf.size()), buf.size());
    const auto start = std::chrono::steady_clock::now();
    smbd_->stop(true);
    bool failed = false;
    try {
        // A return of 0 would end the loop as a normal end of file and leave failed false, so a
        // cut-off file cannot pass for a complete one.
        while (in.read(buf.data(), buf.size()) > 0) {
        }
    } catch (const InOutError& e) {
        failed = true;
        // Losing the server under an open file has its own code; the new attempt further down gets
        // ERROR_BAD_NETPATH instead.
        EXPECT_EQ(e.code(), ERROR_NETNAME_DELETED);
    }
    EXPECT_TRUE(failed) << "read the whole file from a stopped server";
    // Closing has to work even though the server behind the handle is gone.
    in.close();
    // A copy to the stopped server fails, and leaves no hang behind.
    EXPECT_FALSE(CopyFile("C:\\big.bin", S + "copy.bin", false));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
}  // namespace tvm::win
