// One suite of the Windows file calls run over both ways a share is reached:
// POSTE2's drive C: as \\POSTE2\C through the folder view, and the same
// drive folder served by a real smbd (tests/support/smbd_fixture.h) with
// "smb = 127.0.0.1:PORT" for POSTE2. Each case gives the same expected
// answer to both instances: return value, last error (seeded with a
// sentinel before each call, so a call that leaves it alone where the other
// sets it is caught), the journal lines of POSTE2 and of the running
// computer POSTE1 (time stamp cut off) and what is left on disk, read
// through the folder view afterwards.
//
// Where one backend answers otherwise today, the row says so in a comment
// starting "differs:" and gives that backend's answer of today (smbToday,
// folderToday, or smb() ? ... : ...), so that a change to either shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/volume/folder/drive_capacity.h"
#include "tests/support/smbd_fixture.h"
#include "tests/support/temp_world.h"

namespace tvm::win {
namespace {

namespace fs = std::filesystem;
using test::SmbdServer;
using test::TempWorld;

enum class Backend { Folder, Smb };

const std::string S = "\\\\POSTE2\\C\\";
constexpr uint32_t kSentinel = 0xDEADBEEF;  // last error before each call

constexpr uint32_t R = FILE_ATTRIBUTE_READONLY, H = FILE_ATTRIBUTE_HIDDEN, Sy = FILE_ATTRIBUTE_SYSTEM,
                   D = FILE_ATTRIBUTE_DIRECTORY, A = FILE_ATTRIBUTE_ARCHIVE, N = FILE_ATTRIBUTE_NORMAL,
                   BAD = INVALID_FILE_ATTRIBUTES;

// A DOS date-time from its parts (seconds even; odd ones are rounded down).
constexpr uint32_t dos(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16) |
           static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
}

std::string hostFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a call answered: its return value in words, the last error after it,
// and the lines it added to the journals (BackendsTest::journal).
struct Outcome {
    std::string result;
    uint32_t error = 0;
    std::vector<std::string> journal;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{" << o.result << ", error ";
    if (o.error == kSentinel)
        *os << "untouched";
    else
        *os << o.error;
    *os << ", journal [";
    for (size_t i = 0; i < o.journal.size(); ++i) *os << (i ? " | " : "") << o.journal[i];
    *os << "]}";
}

std::string show(bool b) { return b ? "true" : "false"; }
std::string show(uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}
std::string show(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "nullopt"; }
std::string show(const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : "nullopt"; }
std::string show(const std::optional<uint32_t>& v) { return v ? show(*v) : "nullopt"; }

// Expected outcomes, shortly: a success that leaves the last error alone or
// clears it, and a failure with its code.
Outcome okKeeps(std::vector<std::string> journal = {}) { return {"true", kSentinel, std::move(journal)}; }
Outcome okClears(std::vector<std::string> journal = {}) { return {"true", ERROR_SUCCESS, std::move(journal)}; }
Outcome fails(uint32_t code) { return {"false", code, {}}; }

// What the folder view finds at a name of the drive afterwards.
struct OnDisk {
    bool exists = false;
    std::string bytes;  // a file's
    uint32_t attributes = BAD;
    std::optional<uint32_t> time;
    bool operator==(const OnDisk&) const = default;
};
void PrintTo(const OnDisk& d, std::ostream* os) {
    if (!d.exists) {
        *os << "{absent}";
        return;
    }
    if (d.bytes.size() > 40)
        *os << "{" << d.bytes.size() << " bytes \"" << d.bytes.substr(0, 40) << "\"...";
    else
        *os << "{\"" << d.bytes << "\"";
    *os << ", attributes " << show(d.attributes) << ", time " << show(d.time) << "}";
}
OnDisk absent() { return {}; }
OnDisk file(std::string bytes, uint32_t attributes, std::optional<uint32_t> time = std::nullopt) {
    return {true, std::move(bytes), attributes, time};
}
OnDisk folder(uint32_t attributes = D) { return {true, "", attributes, std::nullopt}; }

// More than one block of any copy loop, not a multiple of one.
std::string bigBytes() {
    std::string b(300001, '\0');
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7919) >> 3);
    return b;
}

platform::WorldSpec twoComputers() {
    platform::WorldSpec plan;
    platform::ComputerSpec p2;
    p2.name = "POSTE2";
    plan.computers.push_back(p2);
    return plan;
}

class BackendsTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Smb && !SmbdServer::available()) GTEST_SKIP() << SmbdServer::missingReason();
        world_ = std::make_unique<TempWorld>(plan());
        drive_ = world_->world().driveFolder("POSTE2", 'C');
        if (GetParam() == Backend::Smb) {
            smbd_ = std::make_unique<SmbdServer>(std::vector<std::pair<std::string, fs::path>>{{"C", drive_}});
            if (!smbd_->running()) GTEST_SKIP() << "smbd did not start: " << smbd_->error();
        }
        useBackend();
    }
    void TearDown() override {
        smbd_.reset();
        world_.reset();
    }

    virtual platform::WorldSpec plan() { return twoComputers(); }
    bool smb() const { return GetParam() == Backend::Smb; }

    platform::ComputerDesc& poste2() {
        for (auto& c : world_->world().desc().network.computers)
            if (c.name == "POSTE2") return c;
        throw std::logic_error("no POSTE2");
    }
    void useFolderView() {
        poste2().smbHost = "";
        poste2().smbPort = 0;
    }
    void useBackend() {
        if (!smb()) return useFolderView();
        poste2().smbHost = "127.0.0.1";
        poste2().smbPort = smbd_->port();
    }

    // The drive every test starts from, made through the folder view:
    //   f.txt "hello" (A), ro.txt "keep" (R), hid.txt (H), sys.txt (S),
    //   empty\, full\in.txt, rodir\ (R), rofull\ (R) with in.txt "ro in",
    //   "Long file name.txt" (A),
    //   Mixed.TXT "mixed"; all dated `kTime`. And on the running computer
    //   C:\local.txt "local" (A, `kTime`) and C:\big.bin (bigBytes).
    static constexpr uint32_t kTime = dos(2004, 3, 9, 14, 30, 20);
    void makeDrive() {
        useFolderView();
        const auto put = [](const std::string& name, const std::string& bytes, uint32_t attributes) {
            ASSERT_TRUE(WriteFileBytes(S + name, bytes)) << name;
            ASSERT_TRUE(SetFileDosDateTime(S + name, kTime)) << name;
            ASSERT_TRUE(SetFileAttributes(S + name, attributes)) << name;
        };
        ASSERT_TRUE(CreateDirectory(S + "empty"));
        ASSERT_TRUE(CreateDirectory(S + "full"));
        ASSERT_TRUE(CreateDirectory(S + "rodir"));
        ASSERT_TRUE(CreateDirectory(S + "rofull"));
        put("f.txt", "hello", A);
        put("ro.txt", "keep", R);
        put("hid.txt", "h", H);
        put("sys.txt", "s", Sy);
        put("full\\in.txt", "in", A);
        put("Long file name.txt", "long", A);
        put("Mixed.TXT", "mixed", A);
        put("rofull\\in.txt", "ro in", A);
        ASSERT_TRUE(SetFileAttributes(S + "rodir", R));
        ASSERT_TRUE(SetFileAttributes(S + "rofull", R));
        ASSERT_TRUE(WriteFileBytes("C:\\local.txt", "local"));
        ASSERT_TRUE(SetFileDosDateTime("C:\\local.txt", kTime));
        ASSERT_TRUE(SetFileAttributes("C:\\local.txt", A));
        ASSERT_TRUE(WriteFileBytes("C:\\big.bin", bigBytes()));
        useBackend();
    }

    // Runs one call on the backend under test, the last error seeded first.
    template <class F>
    Outcome call(F&& f) {
        platform::clearJournal("POSTE1");
        platform::clearJournal("POSTE2");
        SetLastError(kSentinel);
        std::string result;
        if constexpr (std::is_same_v<decltype(f()), std::string>)
            result = f();
        else
            result = show(f());
        const uint32_t error = GetLastError();
        return {result, error, journal()};
    }
    // POSTE2's journal lines, then the running computer's marked "POSTE1: ".
    std::vector<std::string> journal() {
        std::vector<std::string> out;
        for (const auto& l : platform::journalLines("POSTE2")) out.push_back(l.size() > 20 ? l.substr(20) : l);
        for (const auto& l : platform::journalLines("POSTE1"))
            out.push_back("POSTE1: " + (l.size() > 20 ? l.substr(20) : l));
        return out;
    }

    // What is at `name` of the drive, through the folder view.
    OnDisk onDisk(const std::string& name, bool withTime = false) {
        useFolderView();
        OnDisk d;
        const std::string p = name.rfind("C:", 0) == 0 ? name : S + name;
        d.attributes = GetFileAttributes(p);
        d.exists = d.attributes != BAD;
        if (d.exists && !(d.attributes & D)) {
            d.bytes = ReadFileBytes(p).value_or("<unreadable>");
            if (withTime) d.time = GetFileDosDateTime(p);
        }
        useBackend();
        return d;
    }

    std::unique_ptr<TempWorld> world_;
    std::unique_ptr<SmbdServer> smbd_;
    fs::path drive_;
};

void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::Folder ? "Folder" : "Smb"); }

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Folder ? "Folder" : "Smb";
}

// A table row: a call, what it answers, and what must be on disk afterwards.
struct Case {
    Case(std::string what_, std::function<std::string()> run_, Outcome expected_,
         std::vector<std::pair<std::string, OnDisk>> after_)
        : what(std::move(what_)), run(std::move(run_)), expected(std::move(expected_)), after(std::move(after_)) {}
    std::string what;
    std::function<std::string()> run;  // the call, its result in words
    Outcome expected;
    std::vector<std::pair<std::string, OnDisk>> after;
    // Where one backend answers otherwise today (each such case says why at
    // its row): which, what it answers, and what it leaves on disk for the
    // names given (for the others as `after` says).
    std::optional<Backend> differing;
    std::optional<Outcome> todayOutcome;
    std::vector<std::pair<std::string, OnDisk>> todayAfter;
};

// differs: the case as one backend answers it today. No row needs them
// while the backends agree; kept for the next difference found.
Case today(Backend b, Case c, std::optional<Outcome> outcome, std::vector<std::pair<std::string, OnDisk>> after = {}) {
    c.differing = b;
    c.todayOutcome = std::move(outcome);
    c.todayAfter = std::move(after);
    return c;
}
[[maybe_unused]] Case smbToday(Case c, std::optional<Outcome> outcome,
                               std::vector<std::pair<std::string, OnDisk>> after = {}) {
    return today(Backend::Smb, std::move(c), std::move(outcome), std::move(after));
}
[[maybe_unused]] Case folderToday(Case c, std::optional<Outcome> outcome,
                                  std::vector<std::pair<std::string, OnDisk>> after = {}) {
    return today(Backend::Folder, std::move(c), std::move(outcome), std::move(after));
}

#define CALL(expr) [&] { return show(expr); }

// Each case on a fresh copy of the starting drive.
class BackendsCases : public BackendsTest {
protected:
    void runCases(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            clearDrive();
            makeDrive();
            if (HasFatalFailure()) return;
            const bool differs = c.differing == GetParam();
            EXPECT_EQ(call(c.run), differs && c.todayOutcome ? *c.todayOutcome : c.expected)
                << (differs ? "(as this backend answers today)" : "");
            auto after = c.after;
            if (differs)
                for (const auto& [name, disk] : c.todayAfter) {
                    auto it = std::find_if(after.begin(), after.end(), [&](const auto& a) { return a.first == name; });
                    if (it != after.end())
                        it->second = disk;
                    else
                        after.emplace_back(name, disk);
                }
            for (const auto& [name, disk] : after) EXPECT_EQ(onDisk(name, disk.time.has_value()), disk) << name;
        }
    }
    void clearDrive() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(drive_)) {
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            if (e.is_directory())
                for (const auto& inner : fs::recursive_directory_iterator(e.path()))
                    fs::permissions(inner.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(e.path(), ec);
        }
        // What cases leave on the running computer's C:.
        for (const char* name : {"C:\\local.txt", "C:\\ro.txt", "C:\\full", "C:\\big.bin", "C:\\back.bin"}) {
            const fs::path p = world_->host(name);
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(p, ec);
        }
    }
};

TEST_P(BackendsCases, Queries) {
    struct Query {
        std::string path;
        bool fileExists;
        uint32_t fileExistsError;  // when false
        bool directoryExists;
        uint32_t directoryExistsError;
        uint32_t attributes;
        std::optional<uint64_t> size;
        std::optional<std::string> bytes;
        uint32_t readError;  // of ReadFileBytes and GetFileSize, when they fail
        std::optional<std::string> shortPath;
    };
    const uint32_t FNF = ERROR_FILE_NOT_FOUND, PNF = ERROR_PATH_NOT_FOUND, AD = ERROR_ACCESS_DENIED, X = kSentinel;
    const std::vector<Query> queries = {
        {"f.txt", true, X, false, PNF, A, 5, "hello", X, S + "F.TXT"},
        {"F.TXT", true, X, false, PNF, A, 5, "hello", X, S + "F.TXT"},
        {"mixed.txt", true, X, false, PNF, A, 5, "mixed", X, S + "MIXED.TXT"},
        {"Long file name.txt", true, X, false, PNF, A, 4, "long", X, S + "LONGFI~1.TXT"},
        {"LONGFI~1.TXT", true, X, false, PNF, A, 4, "long", X, S + "LONGFI~1.TXT"},
        {"ro.txt", true, X, false, PNF, R, 4, "keep", X, S + "RO.TXT"},
        {"hid.txt", true, X, false, PNF, H, 1, "h", X, S + "HID.TXT"},
        {"sys.txt", true, X, false, PNF, Sy, 1, "s", X, S + "SYS.TXT"},
        {"empty", false, FNF, true, X, D, std::nullopt, std::nullopt, AD, S + "EMPTY"},
        {"rodir", false, FNF, true, X, D | R, std::nullopt, std::nullopt, AD, S + "RODIR"},
        {"FULL\\IN.TXT", true, X, false, PNF, A, 2, "in", X, S + "FULL\\IN.TXT"},
        {"", false, FNF, true, X, D, std::nullopt, std::nullopt, AD, S},
        {"none.txt", false, FNF, false, FNF, BAD, std::nullopt, std::nullopt, FNF, std::nullopt},
        {"none\\x.txt", false, PNF, false, PNF, BAD, std::nullopt, std::nullopt, PNF, std::nullopt},
        {"f.txt\\x", false, PNF, false, PNF, BAD, std::nullopt, std::nullopt, PNF, std::nullopt},
        {"empty\\..\\f.txt", true, X, false, PNF, A, 5, "hello", X, S + "F.TXT"},
        {"empty\\..\\..\\..\\f.txt", true, X, false, PNF, A, 5, "hello", X, S + "F.TXT"},
        {"full\\.\\in.txt", true, X, false, PNF, A, 2, "in", X, S + "FULL\\IN.TXT"},
        {"full/in.txt", true, X, false, PNF, A, 2, "in", X, S + "FULL\\IN.TXT"},
        {"full\\\\in.txt", true, X, false, PNF, A, 2, "in", X, S + "FULL\\IN.TXT"},
        {"full\\", false, FNF, true, X, D, std::nullopt, std::nullopt, AD, S + "FULL"},
        {"f.txt.", true, X, false, PNF, A, 5, "hello", X, S + "F.TXT"},
        {"f.txt  ", true, X, false, PNF, A, 5, "hello", X, S + "F.TXT"},
        {"rofull\\IN.txt", true, X, false, PNF, A, 5, "ro in", X, S + "ROFULL\\IN.TXT"},
        {"a<b.txt", false, ERROR_INVALID_NAME, false, ERROR_INVALID_NAME, BAD, std::nullopt, std::nullopt,
         ERROR_INVALID_NAME, std::nullopt},
        {"a?.txt", false, ERROR_INVALID_NAME, false, ERROR_INVALID_NAME, BAD, std::nullopt, std::nullopt,
         ERROR_INVALID_NAME, std::nullopt},
    };
    ASSERT_NO_FATAL_FAILURE(makeDrive());
    for (const auto& q : queries) {
        const std::string p = S + q.path;
        SCOPED_TRACE(p);
        const auto failed = [](bool ok, uint32_t code) { return ok ? Outcome{"true", kSentinel, {}} : fails(code); };
        EXPECT_EQ(call(CALL(FileExists(p))), failed(q.fileExists, q.fileExistsError)) << "FileExists";
        EXPECT_EQ(call(CALL(DirectoryExists(p))), failed(q.directoryExists, q.directoryExistsError))
            << "DirectoryExists";
        EXPECT_EQ(call(CALL(GetFileAttributes(p))),
                  (Outcome{show(q.attributes), q.attributes == BAD ? q.fileExistsError : kSentinel, {}}))
            << "GetFileAttributes";
        EXPECT_EQ(call(CALL(GetFileSize(p))), (Outcome{show(q.size), q.size ? kSentinel : q.readError, {}}))
            << "GetFileSize";
        EXPECT_EQ(call(CALL(ReadFileBytes(p))), (Outcome{show(q.bytes), q.bytes ? kSentinel : q.readError, {}}))
            << "ReadFileBytes";
        EXPECT_EQ(call(CALL(GetShortPathName(p))),
                  (Outcome{show(q.shortPath), q.shortPath ? kSentinel : q.fileExistsError, {}}))
            << "GetShortPathName";
        const Outcome time = call(CALL(GetFileDosDateTime(p)));
        if (q.attributes == BAD) {
            EXPECT_EQ(time, (Outcome{"nullopt", q.fileExistsError, {}})) << "GetFileDosDateTime";
        } else if (q.attributes & D) {  // a folder's: when it last changed
            EXPECT_NE(time.result, "nullopt") << "GetFileDosDateTime";
            EXPECT_EQ(time.error, kSentinel) << "GetFileDosDateTime";
        } else {
            EXPECT_EQ(time, (Outcome{show(kTime), kSentinel, {}})) << "GetFileDosDateTime";
        }
    }
    // The computer and share keep the caller's spelling in a short path.
    EXPECT_EQ(call(CALL(GetShortPathName("\\\\poste2\\c\\Long file name.txt"))),
              (Outcome{show(std::optional<std::string>("\\\\poste2\\c\\LONGFI~1.TXT")), kSentinel, {}}));
}

std::string line(const std::string& action, const std::string& name) { return action + " " + S + name; }

TEST_P(BackendsCases, SetFileAttributes) {
    const auto set = [](std::string name, uint32_t a) {
        return [name, a] { return show(SetFileAttributes(S + name, a)); };
    };
    runCases({
        {"file to R|H", set("f.txt", R | H), okKeeps({line("ATTRIB", "f.txt 3")}), {{"f.txt", file("hello", R | H)}}},
        {"file to all four",
         set("f.txt", R | H | Sy | A),
         okKeeps({line("ATTRIB", "f.txt 39")}),
         {{"f.txt", file("hello", R | H | Sy | A)}}},
        {"file to NORMAL", set("f.txt", N), okKeeps({line("ATTRIB", "f.txt 0")}), {{"f.txt", file("hello", N)}}},
        {"file to 0", set("f.txt", 0), okKeeps({line("ATTRIB", "f.txt 0")}), {{"f.txt", file("hello", N)}}},
        {"file with the directory bit",
         set("f.txt", D | A),
         okKeeps({line("ATTRIB", "f.txt 32")}),
         {{"f.txt", file("hello", A)}}},
        {"read-only file made writable",
         set("ro.txt", A),
         okKeeps({line("ATTRIB", "ro.txt 32")}),
         {{"ro.txt", file("keep", A)}}},
        {"other letter case",
         set("MIXED.txt", H),
         okKeeps({line("ATTRIB", "MIXED.txt 2")}),
         {{"Mixed.TXT", file("mixed", H)}}},
        // Journalled through the 8.3 name, as given (over SMB too, though the
        // server is asked for the long name it stands for).
        {"8.3 name",
         set("LONGFI~1.TXT", Sy),
         okKeeps({line("ATTRIB", "LONGFI~1.TXT 4")}),
         {{"Long file name.txt", file("long", Sy)}}},
        {"folder to H", set("empty", H), okKeeps({line("ATTRIB", "empty 2")}), {{"empty", folder(D | H)}}},
        {"read-only folder to 0", set("rodir", 0), okKeeps({line("ATTRIB", "rodir 0")}), {{"rodir", folder(D)}}},
        {"missing file", set("none.txt", H), fails(ERROR_FILE_NOT_FOUND), {{"none.txt", absent()}}},
        {"missing folder", set("none\\x.txt", H), fails(ERROR_PATH_NOT_FOUND), {}},
        {"share root", set("", H), fails(ERROR_ACCESS_DENIED), {}},
    });
}

TEST_P(BackendsCases, CreateAndRemoveDirectories) {
    const auto mk = [](std::string name) { return [name] { return show(CreateDirectory(S + name)); }; };
    const auto force = [](std::string name) { return [name] { return show(ForceDirectories(S + name)); }; };
    const auto rm = [](std::string name) { return [name] { return show(RemoveDirectory(S + name)); }; };
    runCases({
        {"mkdir new", mk("New"), okKeeps({line("MKDIR", "New")}), {{"New", folder()}}},
        {"mkdir in a read-only folder",
         mk("rodir\\sub"),
         okKeeps({line("MKDIR", "rodir\\sub")}),
         {{"rodir\\sub", folder()}}},
        {"mkdir existing folder", mk("empty"), fails(ERROR_ALREADY_EXISTS), {}},
        {"mkdir existing folder, other case", mk("EMPTY"), fails(ERROR_ALREADY_EXISTS), {}},
        {"mkdir over a file", mk("f.txt"), fails(ERROR_ALREADY_EXISTS), {{"f.txt", file("hello", A)}}},
        {"mkdir in a missing folder", mk("none\\sub"), fails(ERROR_PATH_NOT_FOUND), {{"none", absent()}}},
        {"mkdir below a file", mk("f.txt\\sub"), fails(ERROR_PATH_NOT_FOUND), {}},
        {"mkdir share root", mk(""), fails(ERROR_ALREADY_EXISTS), {}},
        {"force three levels",
         force("a\\b\\c"),
         okClears({line("MKDIR", "a"), line("MKDIR", "a\\b"), line("MKDIR", "a\\b\\c")}),
         {{"a\\b\\c", folder()}}},
        {"force below an existing one, other case",
         force("FULL\\x"),
         okClears({line("MKDIR", "FULL\\x")}),
         {{"full\\x", folder()}}},
        {"force existing", force("full"), okClears(), {}},
        {"force share root", force(""), okClears(), {}},
        {"force below a file", force("f.txt\\x\\y"), fails(ERROR_ALREADY_EXISTS), {{"f.txt", file("hello", A)}}},
        {"rmdir empty", rm("empty"), okKeeps({line("RMDIR", "empty")}), {{"empty", absent()}}},
        {"rmdir empty, other case", rm("EMPTY"), okKeeps({line("RMDIR", "EMPTY")}), {{"empty", absent()}}},
        {"rmdir not empty", rm("full"), fails(ERROR_DIR_NOT_EMPTY), {{"full\\in.txt", file("in", A)}}},
        {"rmdir read-only", rm("rodir"), fails(ERROR_ACCESS_DENIED), {{"rodir", folder(D | R)}}},
        {"rmdir read-only, not empty",
         rm("rofull"),
         fails(ERROR_ACCESS_DENIED),
         {{"rofull\\in.txt", file("ro in", A)}}},
        {"rmdir a file", rm("f.txt"), fails(ERROR_DIRECTORY), {{"f.txt", file("hello", A)}}},
        {"rmdir missing", rm("none"), fails(ERROR_FILE_NOT_FOUND), {}},
        {"rmdir in a missing folder", rm("none\\sub"), fails(ERROR_PATH_NOT_FOUND), {}},
        {"rmdir share root", rm(""), fails(ERROR_ACCESS_DENIED), {}},
    });
}

TEST_P(BackendsCases, DeleteFile) {
    const auto del = [](std::string name) { return [name] { return show(DeleteFile(S + name)); }; };
    runCases({
        {"existing", del("f.txt"), okKeeps({line("DELETE", "f.txt")}), {{"f.txt", absent()}}},
        {"other case", del("F.Txt"), okKeeps({line("DELETE", "F.Txt")}), {{"f.txt", absent()}}},
        // Journalled through the 8.3 name, as given (over SMB too, though the
        // server is asked for the long name it stands for).
        {"8.3 name",
         del("LONGFI~1.TXT"),
         okKeeps({line("DELETE", "LONGFI~1.TXT")}),
         {{"Long file name.txt", absent()}}},
        {"hidden", del("hid.txt"), okKeeps({line("DELETE", "hid.txt")}), {{"hid.txt", absent()}}},
        {"system", del("sys.txt"), okKeeps({line("DELETE", "sys.txt")}), {{"sys.txt", absent()}}},
        {"in a folder", del("full\\in.txt"), okKeeps({line("DELETE", "full\\in.txt")}), {{"full\\in.txt", absent()}}},
        {"in a read-only folder",
         del("rofull\\in.txt"),
         okKeeps({line("DELETE", "rofull\\in.txt")}),
         {{"rofull\\in.txt", absent()}}},
        {"read-only", del("ro.txt"), fails(ERROR_ACCESS_DENIED), {{"ro.txt", file("keep", R)}}},
        {"a folder", del("empty"), fails(ERROR_ACCESS_DENIED), {{"empty", folder()}}},
        {"missing", del("none.txt"), fails(ERROR_FILE_NOT_FOUND), {}},
        {"in a missing folder", del("none\\x.txt"), fails(ERROR_PATH_NOT_FOUND), {}},
        {"below a file", del("f.txt\\x"), fails(ERROR_PATH_NOT_FOUND), {{"f.txt", file("hello", A)}}},
        {"share root", del(""), fails(ERROR_ACCESS_DENIED), {}},
    });
}

TEST_P(BackendsCases, WriteAndAppend) {
    const auto write = [](std::string name, std::string bytes) {
        return [name, bytes] { return show(WriteFileBytes(S + name, bytes)); };
    };
    const auto append = [](std::string name, std::string bytes) {
        return [name, bytes] { return show(AppendFileBytes(S + name, bytes)); };
    };
    runCases({
        {"write new", write("new.txt", "abc"), okClears({line("CREATE", "new.txt")}), {{"new.txt", file("abc", A)}}},
        {"write new, CP1252 name",
         write("d\xE9j\xE0 \x80.txt", "e"),
         okClears({line("CREATE", "d\xE9j\xE0 \x80.txt")}),
         {{"d\xE9j\xE0 \x80.txt", file("e", A)}}},
        {"write new, empty", write("new.txt", ""), okClears({line("CREATE", "new.txt")}), {{"new.txt", file("", A)}}},
        {"write new in a read-only folder",
         write("rodir\\new.txt", "x"),
         okClears({line("CREATE", "rodir\\new.txt")}),
         {{"rodir\\new.txt", file("x", A)}}},
        {"replace", write("f.txt", "bye"), okClears({line("WRITE", "f.txt")}), {{"f.txt", file("bye", A)}}},
        {"replace, other case keeps the name",
         write("MIXED.TXT", "M"),
         okClears({line("WRITE", "MIXED.TXT")}),
         {{"Mixed.TXT", file("M", A)}}},
        // A hidden or system file is replaced and keeps its attributes (an
        // NT server refuses to overwrite one unless asked with those bits:
        // the SMB volume opens it as it is and empties it).
        {"replace hidden keeps it hidden, archived",
         write("hid.txt", "H2"),
         okClears({line("WRITE", "hid.txt")}),
         {{"hid.txt", file("H2", H | A)}}},
        {"replace system keeps it system, archived",
         write("sys.txt", "S2"),
         okClears({line("WRITE", "sys.txt")}),
         {{"sys.txt", file("S2", Sy | A)}}},
        // Journalled through the 8.3 name, as given (over SMB too, though the
        // server is asked for the long name it stands for).
        {"replace through the 8.3 name",
         write("LONGFI~1.TXT", "L"),
         okClears({line("WRITE", "LONGFI~1.TXT")}),
         {{"Long file name.txt", file("L", A)}}},
        {"replace in a read-only folder",
         write("rofull\\in.txt", "new"),
         okClears({line("WRITE", "rofull\\in.txt")}),
         {{"rofull\\in.txt", file("new", A)}}},
        {"write read-only", write("ro.txt", "lost"), fails(ERROR_ACCESS_DENIED), {{"ro.txt", file("keep", R)}}},
        {"write onto a folder", write("empty", "x"), fails(ERROR_ACCESS_DENIED), {{"empty", folder()}}},
        {"write in a missing folder", write("none\\x.txt", "x"), fails(ERROR_PATH_NOT_FOUND), {{"none", absent()}}},
        {"write below a file", write("f.txt\\x", "x"), fails(ERROR_PATH_NOT_FOUND), {{"f.txt", file("hello", A)}}},
        {"write the share root", write("", "x"), fails(ERROR_ACCESS_DENIED), {}},
        {"append existing",
         append("f.txt", " you"),
         okClears({line("WRITE", "f.txt")}),
         {{"f.txt", file("hello you", A)}}},
        {"append creates", append("new.txt", "n"), okClears({line("CREATE", "new.txt")}), {{"new.txt", file("n", A)}}},
        {"append system keeps it system, archived",
         append("sys.txt", "+"),
         okClears({line("WRITE", "sys.txt")}),
         {{"sys.txt", file("s+", Sy | A)}}},
        {"append read-only", append("ro.txt", "lost"), fails(ERROR_ACCESS_DENIED), {{"ro.txt", file("keep", R)}}},
        {"append onto a folder", append("empty", "x"), fails(ERROR_ACCESS_DENIED), {{"empty", folder()}}},
        {"append in a missing folder", append("none\\x.txt", "x"), fails(ERROR_PATH_NOT_FOUND), {}},
    });
}

TEST_P(BackendsCases, CopyFile) {
    const auto copy = [](std::string from, std::string to, bool failIfExists) {
        return [from, to, failIfExists] { return show(CopyFile(from, to, failIfExists)); };
    };
    const std::string L = "C:\\local.txt";  // on the running computer, never over SMB
    const auto copied = [](const std::string& from, const std::string& to) { return "COPY " + from + " -> " + to; };
    runCases({
        {"to a new file",
         copy(S + "f.txt", S + "g.txt", true),
         okClears({copied(S + "f.txt", S + "g.txt")}),
         {{"g.txt", file("hello", A, kTime)}, {"f.txt", file("hello", A, kTime)}}},
        {"keeps hidden and read-only",
         copy(S + "ro.txt", S + "g.txt", false),
         okClears({copied(S + "ro.txt", S + "g.txt")}),
         {{"g.txt", file("keep", R, kTime)}}},
        {"keeps system",
         copy(S + "sys.txt", S + "full\\g.txt", false),
         okClears({copied(S + "sys.txt", S + "full\\g.txt")}),
         {{"full\\g.txt", file("s", Sy, kTime)}}},
        {"over an existing file",
         copy(S + "f.txt", S + "full\\in.txt", false),
         okClears({copied(S + "f.txt", S + "full\\in.txt")}),
         {{"full\\in.txt", file("hello", A, kTime)}}},
        // A hidden file is replaced (see WriteAndAppend); the copy takes the
        // source's attributes.
        {"over a hidden file",
         copy(S + "f.txt", S + "hid.txt", false),
         okClears({copied(S + "f.txt", S + "hid.txt")}),
         {{"hid.txt", file("hello", A, kTime)}}},
        {"over an existing file, other case",
         copy(S + "f.txt", S + "mixed.txt", false),
         okClears({copied(S + "f.txt", S + "mixed.txt")}),
         {{"Mixed.TXT", file("hello", A, kTime)}}},
        // Journalled through the 8.3 name, as given (over SMB too, though the
        // server is asked for the long name it stands for).
        {"from an 8.3 name",
         copy(S + "LONGFI~1.TXT", S + "g.txt", false),
         okClears({copied(S + "LONGFI~1.TXT", S + "g.txt")}),
         {{"g.txt", file("long", A, kTime)}}},
        {"existing, failIfExists",
         copy(S + "f.txt", S + "hid.txt", true),
         fails(ERROR_FILE_EXISTS),
         {{"hid.txt", file("h", H, kTime)}}},
        {"onto itself",
         copy(S + "f.txt", S + "f.txt", false),
         fails(ERROR_SHARING_VIOLATION),
         {{"f.txt", file("hello", A, kTime)}}},
        {"onto itself, other case",
         copy(S + "f.txt", S + "F.TXT", false),
         fails(ERROR_SHARING_VIOLATION),
         {{"f.txt", file("hello", A, kTime)}}},
        {"onto itself, failIfExists", copy(S + "f.txt", S + "f.txt", true), fails(ERROR_SHARING_VIOLATION), {}},
        {"onto a read-only file",
         copy(S + "f.txt", S + "ro.txt", false),
         fails(ERROR_ACCESS_DENIED),
         {{"ro.txt", file("keep", R, kTime)}}},
        {"onto a folder", copy(S + "f.txt", S + "empty", false), fails(ERROR_ACCESS_DENIED), {{"empty", folder()}}},
        {"from a folder", copy(S + "empty", S + "g.txt", false), fails(ERROR_ACCESS_DENIED), {{"g.txt", absent()}}},
        {"from a missing file",
         copy(S + "none.txt", S + "g.txt", false),
         fails(ERROR_FILE_NOT_FOUND),
         {{"g.txt", absent()}}},
        {"from a missing folder", copy(S + "none\\x.txt", S + "g.txt", false), fails(ERROR_PATH_NOT_FOUND), {}},
        {"into a missing folder", copy(S + "f.txt", S + "none\\g.txt", false), fails(ERROR_PATH_NOT_FOUND), {}},
        // Journalled with the computer and share as the path spells them.
        {"to the share spelled in lower case",
         copy(S + "f.txt", "\\\\poste2\\c\\g.txt", false),
         okClears({copied(S + "f.txt", "\\\\poste2\\c\\g.txt")}),
         {{"g.txt", file("hello", A, kTime)}}},
        {"from the running computer",
         copy(L, S + "g.txt", false),
         okClears({copied(L, S + "g.txt")}),
         {{"g.txt", file("local", A, kTime)}}},
        {"to the running computer",
         copy(S + "hid.txt", L, false),
         okClears({"POSTE1: " + copied(S + "hid.txt", L)}),
         {{L, file("h", H, kTime)}, {"hid.txt", file("h", H, kTime)}}},
        {"many blocks from the running computer",
         copy("C:\\big.bin", S + "big.bin", true),
         okClears({copied("C:\\big.bin", S + "big.bin")}),
         {{"big.bin", file(bigBytes(), A)}}},
        {"many blocks to the running computer",
         [&] {
             return show(CopyFile("C:\\big.bin", S + "big.bin", true) && CopyFile(S + "big.bin", "C:\\back.bin", true));
         },
         okClears({copied("C:\\big.bin", S + "big.bin"), "POSTE1: " + copied(S + "big.bin", "C:\\back.bin")}),
         {{"C:\\back.bin", file(bigBytes(), A)}}},
        {"to the running computer, existing, failIfExists",
         copy(S + "f.txt", L, true),
         fails(ERROR_FILE_EXISTS),
         {{L, file("local", A, kTime)}}},
    });
}

TEST_P(BackendsCases, MoveFile) {
    const auto move = [](std::string from, std::string to) { return [from, to] { return show(MoveFile(from, to)); }; };
    const std::string L = "C:\\local.txt";  // on the running computer, never over SMB
    const auto moved = [](const std::string& from, const std::string& to) {
        return "MOVE " + S + from + " -> " + S + to;
    };
    runCases({
        {"rename",
         move(S + "f.txt", S + "g.txt"),
         okClears({moved("f.txt", "g.txt")}),
         {{"f.txt", absent()}, {"g.txt", file("hello", A, kTime)}}},
        {"into a folder, other case",
         move(S + "F.TXT", S + "FULL\\G.TXT"),
         okClears({moved("F.TXT", "FULL\\G.TXT")}),
         {{"f.txt", absent()}, {"full\\G.TXT", file("hello", A, kTime)}}},
        {"a new letter case only",
         move(S + "Mixed.TXT", S + "mixed.txt"),
         okClears({moved("Mixed.TXT", "mixed.txt")}),
         {{"mixed.txt", file("mixed", A, kTime)}}},
        // A moved file keeps its attributes (an SMB server sets the archive
        // bit of a file it renames: the SMB volume puts them back).
        {"read-only file",
         move(S + "ro.txt", S + "ro2.txt"),
         okClears({moved("ro.txt", "ro2.txt")}),
         {{"ro.txt", absent()}, {"ro2.txt", file("keep", R, kTime)}}},
        {"hidden file keeps hidden",
         move(S + "hid.txt", S + "empty\\hid.txt"),
         okClears({moved("hid.txt", "empty\\hid.txt")}),
         {{"empty\\hid.txt", file("h", H, kTime)}}},
        // Journalled through the 8.3 name, as given (over SMB too, though the
        // server is asked for the long name it stands for).
        {"from an 8.3 name",
         move(S + "LONGFI~1.TXT", S + "short.txt"),
         okClears({moved("LONGFI~1.TXT", "short.txt")}),
         {{"short.txt", file("long", A, kTime)}, {"Long file name.txt", absent()}}},
        {"a folder",
         move(S + "full", S + "moved"),
         okClears({moved("full", "moved")}),
         {{"full", absent()}, {"moved\\in.txt", file("in", A, kTime)}}},
        {"a read-only folder",
         move(S + "rodir", S + "moved"),
         okClears({moved("rodir", "moved")}),
         {{"moved", folder(D | R)}}},
        {"onto an existing file",
         move(S + "f.txt", S + "hid.txt"),
         fails(ERROR_ALREADY_EXISTS),
         {{"f.txt", file("hello", A)}, {"hid.txt", file("h", H)}}},
        {"onto an existing folder", move(S + "f.txt", S + "empty"), fails(ERROR_ALREADY_EXISTS), {}},
        {"onto itself",
         move(S + "f.txt", S + "f.txt"),
         okClears({moved("f.txt", "f.txt")}),
         {{"f.txt", file("hello", A)}}},
        // Refused above the volumes (a server would answer a sharing
        // violation).
        {"a folder into itself",
         move(S + "full", S + "full\\inner"),
         fails(ERROR_ACCESS_DENIED),
         {{"full\\in.txt", file("in", A)}}},
        {"missing source", move(S + "none.txt", S + "g.txt"), fails(ERROR_FILE_NOT_FOUND), {}},
        {"source in a missing folder", move(S + "none\\x.txt", S + "g.txt"), fails(ERROR_PATH_NOT_FOUND), {}},
        {"into a missing folder",
         move(S + "f.txt", S + "none\\g.txt"),
         fails(ERROR_PATH_NOT_FOUND),
         {{"f.txt", file("hello", A)}}},
        {"the share root", move(S, S + "x"), fails(ERROR_ACCESS_DENIED), {}},
        {"from the running computer",
         move(L, S + "m.txt"),
         okClears({"MOVE " + L + " -> " + S + "m.txt", "POSTE1: MOVE " + L + " -> " + S + "m.txt"}),
         {{L, absent()}, {"m.txt", file("local", A, kTime)}}},
        {"to the running computer",
         move(S + "f.txt", "C:\\ro.txt"),
         okClears({"MOVE " + S + "f.txt -> C:\\ro.txt", "POSTE1: MOVE " + S + "f.txt -> C:\\ro.txt"}),
         {{"f.txt", absent()}, {"C:\\ro.txt", file("hello", A, kTime)}}},
        // A read-only file leaves its share too (the server deletes no
        // read-only file: the SMB volume takes the bit off first). A move
        // that fails after its copy removes the copy.
        {"read-only to the running computer",
         move(S + "ro.txt", "C:\\ro.txt"),
         okClears({"MOVE " + S + "ro.txt -> C:\\ro.txt", "POSTE1: MOVE " + S + "ro.txt -> C:\\ro.txt"}),
         {{"ro.txt", absent()}, {"C:\\ro.txt", file("keep", R, kTime)}}},
        {"to the running computer, onto a file",
         move(S + "f.txt", L),
         fails(ERROR_ALREADY_EXISTS),
         {{L, file("local", A, kTime)}, {"f.txt", file("hello", A, kTime)}}},
        // A folder does not leave its drive, whichever volume serves it (the
        // folder view could move it, both being folders of the world).
        {"a folder to the running computer",
         move(S + "full", "C:\\full"),
         fails(ERROR_NOT_SAME_DEVICE),
         {{"full\\in.txt", file("in", A)}, {"C:\\full", absent()}}},
    });
}

TEST_P(BackendsCases, FileTimes) {
    const auto set = [](std::string name, uint32_t when) {
        return [name, when] { return show(SetFileDosDateTime(S + name, when)); };
    };
    const uint32_t winter = dos(2003, 1, 15, 10, 20, 4), summer = dos(2019, 7, 3, 23, 59, 58),
                   first = dos(1980, 1, 1, 0, 0, 0), last = dos(2107, 12, 31, 23, 59, 58);
    runCases({
        // The attributes stay (the library leaves a file NORMAL when it sets
        // its time: the SMB volume puts them back).
        {"winter",
         set("f.txt", winter),
         okKeeps({line("TIME", "f.txt 2003-01-15 10:20:04")}),
         {{"f.txt", file("hello", A, winter)}}},
        {"summer",
         set("f.txt", summer),
         okKeeps({line("TIME", "f.txt 2019-07-03 23:59:58")}),
         {{"f.txt", file("hello", A, summer)}}},
        {"first DOS day",
         set("f.txt", first),
         okKeeps({line("TIME", "f.txt 1980-01-01 00:00:00")}),
         {{"f.txt", file("hello", A, first)}}},
        {"last DOS day",
         set("f.txt", last),
         okKeeps({line("TIME", "f.txt 2107-12-31 23:59:58")}),
         {{"f.txt", file("hello", A, last)}}},
        {"other case",
         set("F.TXT", winter),
         okKeeps({line("TIME", "F.TXT 2003-01-15 10:20:04")}),
         {{"f.txt", file("hello", A, winter)}}},
        {"hidden",
         set("hid.txt", winter),
         okKeeps({line("TIME", "hid.txt 2003-01-15 10:20:04")}),
         {{"hid.txt", file("h", H, winter)}}},
        {"system",
         set("sys.txt", winter),
         okKeeps({line("TIME", "sys.txt 2003-01-15 10:20:04")}),
         {{"sys.txt", file("s", Sy, winter)}}},
        {"day 0", set("f.txt", 0), fails(ERROR_INVALID_PARAMETER), {{"f.txt", file("hello", A, kTime)}}},
        {"31 February", set("f.txt", dos(2001, 2, 31, 0, 0, 0)), fails(ERROR_INVALID_PARAMETER), {}},
        {"hour 24", set("f.txt", dos(2001, 2, 3, 24, 0, 0)), fails(ERROR_INVALID_PARAMETER), {}},
        {"read-only", set("ro.txt", winter), fails(ERROR_ACCESS_DENIED), {{"ro.txt", file("keep", R, kTime)}}},
        {"a folder", set("empty", winter), fails(ERROR_ACCESS_DENIED), {}},
        {"missing", set("none.txt", winter), fails(ERROR_FILE_NOT_FOUND), {}},
        {"in a missing folder", set("none\\x.txt", winter), fails(ERROR_PATH_NOT_FOUND), {}},
    });
}

// The attributes a file has when its time is set, read back through the
// backend itself and through the folder view.
TEST_P(BackendsCases, SettingTheTimeKeepsTheAttributes) {
    ASSERT_NO_FATAL_FAILURE(makeDrive());
    for (const uint32_t attributes : {A, H, Sy, H | Sy | A, N}) {
        SCOPED_TRACE(attributes);
        ASSERT_TRUE(SetFileAttributes(S + "f.txt", attributes));
        ASSERT_TRUE(SetFileDosDateTime(S + "f.txt", dos(2005, 5, 5, 5, 5, 6)));
        EXPECT_EQ(call(CALL(GetFileAttributes(S + "f.txt"))), (Outcome{show(attributes), kSentinel, {}}));
        EXPECT_EQ(onDisk("f.txt").attributes, attributes);
        EXPECT_EQ(GetFileDosDateTime(S + "f.txt"), dos(2005, 5, 5, 5, 5, 6));
    }
}

// Times set from outside, with odd seconds: the DOS time rounds them down.
TEST_P(BackendsCases, OddSecondsRoundDown) {
    ASSERT_NO_FATAL_FAILURE(makeDrive());
    for (int second : {0, 1, 29, 59}) {
        SCOPED_TRACE(second);
        std::tm tm{};
        tm.tm_year = 2011 - 1900;
        tm.tm_mon = 5;
        tm.tm_mday = 17;
        tm.tm_hour = 8;
        tm.tm_min = 45;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        const auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
                                                            std::chrono::milliseconds(700));
        fs::last_write_time(drive_ / "f.txt", when);
        const uint32_t expected = dos(2011, 6, 17, 8, 45, second);
        EXPECT_EQ(call(CALL(GetFileDosDateTime(S + "f.txt"))), (Outcome{show(expected), kSentinel, {}}));
        const auto listed = FindFiles(S + "f.txt");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].dosDateTime, expected);
    }
}

// A listing in words: "name short attributes size time" per entry (the
// time of files only: a folder's is when it last changed), then the last
// error.
std::string listing(const std::vector<FindEntry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        out += e.name + " " + e.shortName + " " + show(e.attributes);
        if (!(e.attributes & D)) out += " " + std::to_string(e.size) + " " + show(e.dosDateTime);
        out += "; ";
    }
    return out;
}

TEST_P(BackendsCases, FindFiles) {
    struct Listing {
        std::string pattern;
        bool hiddenAndSystem;
        std::string entries;
        uint32_t error;
    };
    const std::string t = " " + show(kTime);
    const std::string f = "f.txt F.TXT 0x20 5" + t + "; ", lng = "Long file name.txt LONGFI~1.TXT 0x20 4" + t + "; ",
                      mixed = "Mixed.TXT MIXED.TXT 0x20 5" + t + "; ", ro = "ro.txt RO.TXT 0x1 4" + t + "; ",
                      hid = "hid.txt HID.TXT 0x2 1" + t + "; ", sys = "sys.txt SYS.TXT 0x4 1" + t + "; ",
                      empty = "empty EMPTY 0x10; ", full = "full FULL 0x10; ",
                      rodir = "rodir RODIR 0x11; rofull ROFULL 0x11; ", dots = ". . 0x10; .. .. 0x10; ",
                      progs = "Program Files PROGRA~1 0x10; ", win = "WINDOWS WINDOWS 0x10; ";
    const std::vector<Listing> listings = {
        {"*.*", false, empty + f + full + lng + mixed + progs + ro + rodir + win, ERROR_SUCCESS},
        {"*.*", true, empty + f + full + hid + lng + mixed + progs + ro + rodir + sys + win, ERROR_SUCCESS},
        {"*", false, empty + f + full + lng + mixed + progs + ro + rodir + win, ERROR_SUCCESS},
        {"LONGFI~1.TXT", false, "", ERROR_FILE_NOT_FOUND},
        {"PROGRAM FILES\\*.*", false, dots + "Fichiers communs FICHIE~1 0x10; ", ERROR_SUCCESS},
        {"*.txt", false, f + lng + mixed + ro, ERROR_SUCCESS},
        {"*.TXT", true, f + hid + lng + mixed + ro + sys, ERROR_SUCCESS},
        {"?o.*", false, ro, ERROR_SUCCESS},
        {"F.TXT", false, f, ERROR_SUCCESS},
        {"hid.txt", false, "", ERROR_FILE_NOT_FOUND},
        {"hid.txt", true, hid, ERROR_SUCCESS},
        {"*.exe", false, "", ERROR_FILE_NOT_FOUND},
        {"full\\*.*", false, dots + "in.txt IN.TXT 0x20 2" + t + "; ", ERROR_SUCCESS},
        {"FULL\\*.TXT", false, "in.txt IN.TXT 0x20 2" + t + "; ", ERROR_SUCCESS},
        {"empty\\*.*", false, dots, ERROR_SUCCESS},
        {"rodir\\*", false, dots, ERROR_SUCCESS},
        {"rofull\\*.*", false, dots + "in.txt IN.TXT 0x20 5" + t + "; ", ERROR_SUCCESS},
        {"empty\\*.txt", false, "", ERROR_FILE_NOT_FOUND},
        {"none\\*.*", false, "", ERROR_PATH_NOT_FOUND},
        {"f.txt\\*.*", false, "", ERROR_PATH_NOT_FOUND},
        {"", false, "", ERROR_FILE_NOT_FOUND},
    };
    ASSERT_NO_FATAL_FAILURE(makeDrive());
    for (const auto& l : listings) {
        SCOPED_TRACE(l.pattern + (l.hiddenAndSystem ? " with hidden and system" : ""));
        EXPECT_EQ(call([&] { return listing(FindFiles(S + l.pattern, l.hiddenAndSystem)); }),
                  (Outcome{l.entries, l.error, {}}));
    }
}

// Short names: the folder view keeps the one given at creation, in the
// order the names were made; SMB servers report none, so the SMB backend
// numbers the names of a folder in their order (smb_client.h). Both agree
// when the files were made in that order, or from outside. differs, and
// left so (docs/world.md, "Attributes"): the server keeps no short names.
TEST_P(BackendsCases, ShortNamesOfNamesakes) {
    ASSERT_NO_FATAL_FAILURE(makeDrive());
    useFolderView();
    ASSERT_TRUE(CreateDirectory(S + "made"));
    ASSERT_TRUE(WriteFileBytes(S + "made\\Long file other.txt", "o"));
    ASSERT_TRUE(WriteFileBytes(S + "made\\Long file name.txt", "n"));
    ASSERT_TRUE(WriteFileBytes(S + "made\\\xC9t\xE9 \xE0 la plage.txt", "p"));
    ASSERT_TRUE(WriteFileBytes(S + "made\\na\xEF"
                                   "f.txt",
                               "n"));
    ASSERT_TRUE(CreateDirectory(S + "outside"));
    std::ofstream(drive_ / "outside" / "Long file other.txt") << "o";
    std::ofstream(drive_ / "outside" / "Long file name.txt") << "n";
    useBackend();
    struct Short {
        std::string path;
        std::string folderView, smb;
    };
    // Where the two columns differ the SMB backend cannot know the order
    // the names were made in.
    const std::vector<Short> shorts = {
        {"made\\Long file other.txt", "MADE\\LONGFI~1.TXT", "MADE\\LONGFI~2.TXT"},
        {"made\\Long file name.txt", "MADE\\LONGFI~2.TXT", "MADE\\LONGFI~1.TXT"},
        {"outside\\Long file other.txt", "OUTSIDE\\LONGFI~2.TXT", "OUTSIDE\\LONGFI~2.TXT"},
        {"outside\\long file NAME.txt", "OUTSIDE\\LONGFI~1.TXT", "OUTSIDE\\LONGFI~1.TXT"},
        {"PROGRA~1", "PROGRA~1", "PROGRA~1"},
        // Letters outside ASCII keep their case in the short name.
        {"made\\\xC9t\xE9 \xE0 la plage.txt", "MADE\\\xC9T\xE9\xE0LA~1.TXT", "MADE\\\xC9T\xE9\xE0LA~1.TXT"},
        {"made\\na\xEF"
         "f.txt",
         "MADE\\NA\xEF"
         "F.TXT",
         "MADE\\NA\xEF"
         "F.TXT"},
        {"Program Files\\..\\f.txt", "F.TXT", "F.TXT"},
    };
    for (const auto& sh : shorts) {
        SCOPED_TRACE(sh.path);
        const std::string expected = S + (smb() ? sh.smb : sh.folderView);
        EXPECT_EQ(call(CALL(GetShortPathName(S + sh.path))), (Outcome{show(std::optional(expected)), kSentinel, {}}));
        // The short name leads back to the file.
        if (sh.path.find(".txt") != std::string::npos) {
            EXPECT_EQ(ReadFileBytes(expected), ReadFileBytes(S + sh.path));
        }
    }
    // The listing gives the same short names as GetShortPathName.
    const auto listed = FindFiles(S + "made\\L*.txt");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name + " " + listed[0].shortName + ", " + listed[1].name + " " + listed[1].shortName,
              smb() ? "Long file name.txt LONGFI~1.TXT, Long file other.txt LONGFI~2.TXT"
                    : "Long file name.txt LONGFI~2.TXT, Long file other.txt LONGFI~1.TXT");
}

// A File opened on the share, what it did, in words ("InOutError 5" when
// a step threw).
template <class Steps>
std::function<std::string()> withFile(std::string name, File::Mode mode, Steps steps) {
    return [name, mode, steps] {
        std::string done;
        try {
            File f(S + name, mode);
            done = "open";
            steps(f, done);
            f.close();
            done += "; closed";
        } catch (const InOutError& e) {
            done += (done.empty() ? "" : "; ") + std::string("InOutError ") + std::to_string(e.code());
        }
        return done;
    };
}

void readAll(File& f, std::string& done) {
    std::string bytes;
    char buf[64];
    for (size_t n; (n = f.read(buf, sizeof buf)) > 0;) bytes.append(buf, n);
    done += "; read \"" + bytes + "\"";
}

TEST_P(BackendsCases, FileObjects) {
    using M = File::Mode;
    const auto nothing = [](File&, std::string&) {};
    const auto read = [](File& f, std::string& done) { readAll(f, done); };
    const auto put = [](std::string bytes) {
        return [bytes](File& f, std::string& done) {
            f.write(bytes);
            done += "; wrote, size " + std::to_string(f.size());
        };
    };
    const auto putAt = [](int64_t at, std::string bytes) {
        return [at, bytes](File& f, std::string& done) {
            f.seek(at);
            f.write(bytes);
            done += "; wrote at " + std::to_string(at) + ", position " + std::to_string(f.position());
        };
    };
    const auto lines = [](File& f, std::string& done) {
        std::string l;
        while (f.readLine(l)) done += "; line \"" + l + "\"";
        done += f.eof() ? "; eof" : "; not eof";
    };
    const auto cut = [](File& f, std::string& done) {
        char buf[2];
        f.read(buf, 2);
        f.truncate();
        done += "; truncated to " + std::to_string(f.size());
    };
    const Outcome opened{"open; closed", kSentinel, {}};
    // A File that cannot be opened sets the last error to the code it
    // throws, on both.
    runCases({
        {"read",
         withFile("f.txt", M::Read, read),
         {"open; read \"hello\"; closed", kSentinel, {}},
         {{"f.txt", file("hello", A, kTime)}}},
        {"read, other case", withFile("F.TXT", M::Read, read), {"open; read \"hello\"; closed", kSentinel, {}}, {}},
        {"read through the 8.3 name",
         withFile("LONGFI~1.TXT", M::Read, read),
         {"open; read \"long\"; closed", kSentinel, {}},
         {}},
        {"read read-only", withFile("ro.txt", M::Read, read), {"open; read \"keep\"; closed", kSentinel, {}}, {}},
        {"read hidden", withFile("hid.txt", M::Read, read), {"open; read \"h\"; closed", kSentinel, {}}, {}},
        {"read missing", withFile("none.txt", M::Read, read), {"InOutError 2", 2u, {}}, {}},
        {"read in a missing folder", withFile("none\\x.txt", M::Read, read), {"InOutError 3", 3u, {}}, {}},
        {"read a folder", withFile("empty", M::Read, read), {"InOutError 5", 5u, {}}, {}},
        // A write refused on a file open for reading changed nothing: no
        // journal line when the file closes, no archive bit.
        {"write to a file open for reading",
         withFile("f.txt", M::Read, put("x")),
         {"open; InOutError 5", kSentinel, {}},
         {{"f.txt", file("hello", A, kTime)}}},
        {"write to a hidden file open for reading",
         withFile("hid.txt", M::Read, put("x")),
         {"open; InOutError 5", kSentinel, {}},
         {{"hid.txt", file("h", H, kTime)}}},
        {"lines", withFile("full\\in.txt", M::Read, lines), {"open; line \"in\"; eof; closed", kSentinel, {}}, {}},
        {"read-write",
         withFile("f.txt", M::ReadWrite, putAt(1, "EL")),
         {"open; wrote at 1, position 3; closed", kSentinel, {line("WRITE", "f.txt")}},
         {{"f.txt", file("hELlo", A)}}},
        {"read-write, nothing written",
         withFile("f.txt", M::ReadWrite, nothing),
         opened,
         {{"f.txt", file("hello", A, kTime)}}},
        {"read-write, truncated",
         withFile("f.txt", M::ReadWrite, cut),
         {"open; truncated to 2; closed", kSentinel, {line("WRITE", "f.txt")}},
         {{"f.txt", file("he", A)}}},
        {"read-write read-only",
         withFile("ro.txt", M::ReadWrite, nothing),
         {"InOutError 5", 5u, {}},
         {{"ro.txt", file("keep", R, kTime)}}},
        {"read-write missing",
         withFile("none.txt", M::ReadWrite, nothing),
         {"InOutError 2", 2u, {}},
         {{"none.txt", absent()}}},
        {"create new",
         withFile("new.txt", M::Create, put("abc")),
         {"open; wrote, size 3; closed", kSentinel, {line("CREATE", "new.txt")}},
         {{"new.txt", file("abc", A)}}},
        {"create new, nothing written",
         withFile("new.txt", M::Create, nothing),
         {"open; closed", kSentinel, {line("CREATE", "new.txt")}},
         {{"new.txt", file("", A)}}},
        {"create existing",
         withFile("f.txt", M::Create, put("x")),
         {"open; wrote, size 1; closed", kSentinel, {line("WRITE", "f.txt")}},
         {{"f.txt", file("x", A)}}},
        {"create existing, other case",
         withFile("MIXED.txt", M::Create, put("x")),
         {"open; wrote, size 1; closed", kSentinel, {line("WRITE", "MIXED.txt")}},
         {{"Mixed.TXT", file("x", A)}}},
        {"create read-only",
         withFile("ro.txt", M::Create, put("x")),
         {"InOutError 5", 5u, {}},
         {{"ro.txt", file("keep", R, kTime)}}},
        {"create on a folder", withFile("empty", M::Create, put("x")), {"InOutError 5", 5u, {}}, {{"empty", folder()}}},
        {"create in a missing folder", withFile("none\\x.txt", M::Create, put("x")), {"InOutError 3", 3u, {}}, {}},
        {"create the share root", withFile("", M::Create, put("x")), {"InOutError 5", 5u, {}}, {}},
        // Replaced, keeps hidden (see WriteAndAppend).
        {"create hidden",
         withFile("hid.txt", M::Create, put("x")),
         {"open; wrote, size 1; closed", kSentinel, {line("WRITE", "hid.txt")}},
         {{"hid.txt", file("x", H | A)}}},
        {"append",
         withFile("f.txt", M::Append, put("!")),
         {"open; wrote, size 6; closed", kSentinel, {line("WRITE", "f.txt")}},
         {{"f.txt", file("hello!", A)}}},
        {"append, seek ignored",
         withFile("f.txt", M::Append, putAt(0, "!")),
         {"open; wrote at 0, position 6; closed", kSentinel, {line("WRITE", "f.txt")}},
         {{"f.txt", file("hello!", A)}}},
        {"append hidden",
         withFile("hid.txt", M::Append, put("!")),
         {"open; wrote, size 2; closed", kSentinel, {line("WRITE", "hid.txt")}},
         {{"hid.txt", file("h!", H | A)}}},
        {"append missing",
         withFile("none.txt", M::Append, put("!")),
         {"InOutError 2", 2u, {}},
         {{"none.txt", absent()}}},
        {"append read-only",
         withFile("ro.txt", M::Append, put("!")),
         {"InOutError 5", 5u, {}},
         {{"ro.txt", file("keep", R, kTime)}}},
        {"create or append, missing",
         withFile("new.txt", M::CreateOrAppend, put("n")),
         {"open; wrote, size 1; closed", kSentinel, {line("CREATE", "new.txt")}},
         {{"new.txt", file("n", A)}}},
        {"create or append, existing",
         withFile("f.txt", M::CreateOrAppend, put("n")),
         {"open; wrote, size 6; closed", kSentinel, {line("WRITE", "f.txt")}},
         {{"f.txt", file("hellon", A)}}},
    });
}

// FileAt's other answers: whether the folder was found, and openOrCreate.
TEST_P(BackendsCases, FileAtAnswers) {
    // Asked without and within a FolderIndexScope (as the package expansion does).
    const auto found = [](std::string name) {
        return [name] {
            const bool outside = FileAt(S + name).folderFound();
            FolderIndexScope scope;
            return show(outside) + ", in a scope " + show(FileAt(S + name).folderFound());
        };
    };
    const auto openOrCreate = [](std::string name) {
        return [name] {
            try {
                File f = FileAt(S + name).openOrCreate();
                f.seek(f.size());
                f.write("+");
                f.close();
                return std::string("written");
            } catch (const InOutError& e) {
                return "InOutError " + std::to_string(e.code());
            }
        };
    };
    // Over SMB the server is asked when the question is (a FileAt's path
    // is not resolved ahead there), and answers as the folder view knows.
    const Outcome notKnown{"false, in a scope false", kSentinel, {}};
    runCases({
        {"folder of an existing file", found("f.txt"), {"true, in a scope true", kSentinel, {}}, {}},
        // The folder view knows it for a missing file within a scope only.
        {"folder of a missing file", found("new.txt"), {"false, in a scope true", kSentinel, {}}, {}},
        {"folder of a missing file below the root",
         found("full\\new.txt"),
         {"false, in a scope true", kSentinel, {}},
         {}},
        {"missing folder", found("none\\new.txt"), notKnown, {}},
        {"open or create, existing",
         openOrCreate("f.txt"),
         {"written", kSentinel, {line("WRITE", "f.txt")}},
         {{"f.txt", file("hello+", A)}}},
        {"open or create, missing",
         openOrCreate("new.txt"),
         {"written", kSentinel, {line("CREATE", "new.txt")}},
         {{"new.txt", file("+", A)}}},
        // A failed open sets the last error (see FileObjects); a create
        // after a first try that found nothing leaves none.
        {"open or create, read-only",
         openOrCreate("ro.txt"),
         {"InOutError 5", ERROR_ACCESS_DENIED, {}},
         {{"ro.txt", file("keep", R, kTime)}}},
        {"open or create, missing folder",
         openOrCreate("none\\new.txt"),
         {"InOutError 3", ERROR_PATH_NOT_FOUND, {}},
         {}},
    });
}

// What the package expansion does with each member: one path resolved once,
// the old file deleted, the new one made, dated and given its attributes.
TEST_P(BackendsCases, FileAtReplaces) {
    const uint32_t when = dos(2001, 9, 8, 7, 6, 4);
    const auto replace = [when](std::string name, uint32_t attributes) {
        return [name, attributes, when] {
            FileAt at(S + name);
            std::string done = "exists " + show(at.fileExists());
            if (at.fileExists()) done += "; delete " + show(at.deleteFile());
            try {
                File f = at.create();
                f.write("new");
                f.close();
                done += "; made";
            } catch (const InOutError& e) {
                return done + "; InOutError " + std::to_string(e.code());
            }
            done += "; time " + show(at.setFileDosDateTime(when));
            done += "; attributes " + show(at.setFileAttributes(attributes));
            return done;
        };
    };
    const std::string made = "exists true; delete true; made; time true; attributes true";
    const std::string madeNew = "exists false; made; time true; attributes true";
    runCases({
        {"existing",
         replace("f.txt", H | A),
         {made,
          kSentinel,
          {line("DELETE", "f.txt"), line("CREATE", "f.txt"), line("TIME", "f.txt 2001-09-08 07:06:04"),
           line("ATTRIB", "f.txt 34")}},
         {{"f.txt", file("new", H | A, when)}}},
        {"missing",
         replace("new.txt", R),
         {madeNew,
          ERROR_FILE_NOT_FOUND,  // left by fileExists
          {line("CREATE", "new.txt"), line("TIME", "new.txt 2001-09-08 07:06:04"), line("ATTRIB", "new.txt 1")}},
         {{"new.txt", file("new", R, when)}}},
        // The name is taken as given once the old file is gone.
        {"existing, other case",
         replace("MIXED.txt", A),
         {made,
          kSentinel,
          {line("DELETE", "MIXED.txt"), line("CREATE", "MIXED.txt"), line("TIME", "MIXED.txt 2001-09-08 07:06:04"),
           line("ATTRIB", "MIXED.txt 32")}},
         {{"MIXED.txt", file("new", A, when)}}},
        {"read-only",
         replace("ro.txt", A),
         {"exists true; delete false; InOutError 5", ERROR_ACCESS_DENIED, {}},
         {{"ro.txt", file("keep", R, kTime)}}},
        {"in a missing folder",
         replace("none\\x.txt", A),
         {"exists false; InOutError 3", ERROR_PATH_NOT_FOUND, {}},
         {}},
    });
}

// Files made from outside the layer (by hand in the world folder), with no
// DOS attribute record; among them entries that differ only in letter
// case, which Windows never makes: the folder view picks the first in byte
// order and refuses to delete it, so that a replace writes into the one
// picked.
TEST_P(BackendsCases, FilesMadeFromOutside) {
    ASSERT_NO_FATAL_FAILURE(makeDrive());
    ASSERT_TRUE(fs::create_directory(drive_ / "twins"));
    std::ofstream(drive_ / "twins" / "a.txt") << "lower";
    std::ofstream(drive_ / "twins" / "A.TXT") << "upper";
    std::ofstream(drive_ / "plain.txt") << "plain";
    for (const char* name : {"twins/a.txt", "twins/A.TXT", "plain.txt"})
        fs::last_write_time(drive_ / name, *DosDateTimeToFileTime(kTime));
    // differs, and left so (docs/world.md, "Attributes"): a file without a
    // record is ARCHIVE in the folder view, NORMAL over SMB (the server's
    // answer; the client cannot tell it from a file made NORMAL).
    const std::string a = smb() ? "0x80" : "0x20";
    EXPECT_EQ(call(CALL(GetFileAttributes(S + "plain.txt"))), (Outcome{a, kSentinel, {}}));
    EXPECT_EQ(call(CALL(GetFileDosDateTime(S + "plain.txt"))), (Outcome{show(kTime), kSentinel, {}}));
    // Both backends today: the two namesakes get one short name.
    EXPECT_EQ(call([] { return listing(FindFiles(S + "twins\\*.txt")); }),
              (Outcome{"A.TXT A.TXT " + a + " 5 " + show(kTime) + "; a.txt A.TXT " + a + " 5 " + show(kTime) + "; ",
                       ERROR_SUCCESS,
                       {}}));
    EXPECT_EQ(call(CALL(ReadFileBytes(S + "twins\\A.txt"))), (Outcome{"\"upper\"", kSentinel, {}}));
    // Refused on both (the SMB volume sees the namesakes in the folder's
    // listing), so the replace that follows writes into the entry read,
    // and the namesake's bytes stay.
    EXPECT_EQ(call(CALL(DeleteFile(S + "twins\\A.txt"))), fails(ERROR_ACCESS_DENIED));
    EXPECT_EQ(call(CALL(WriteFileBytes(S + "twins\\A.txt", "new"))), okClears({line("WRITE", "twins\\A.txt")}));
    EXPECT_EQ("a.txt \"" + hostFile(drive_ / "twins" / "a.txt") + "\", A.TXT " +
                  (fs::exists(drive_ / "twins" / "A.TXT") ? "\"" + hostFile(drive_ / "twins" / "A.TXT") + "\""
                                                          : std::string("absent")),
              "a.txt \"lower\", A.TXT \"new\"");
}

// A drive of a set size (drives/C.capacity): the folder view fills it and
// then fails like a full disk. Over SMB the server's own disk decides,
// which knows nothing of the world's capacity: the sizes cannot agree.
// differs, and left so (docs/world.md, "Attributes"): SMB writes are not
// counted against the world's drive capacity.
class BackendsFullDrive : public BackendsTest {
protected:
    platform::WorldSpec plan() override {
        auto p = twoComputers();
        p.computers[1].capacities['C'] = 64 << 10;
        return p;
    }
};

TEST_P(BackendsFullDrive, WritesBeyondTheCapacity) {
    const std::string big(100 << 10, 'x');
    // The folder view keeps what fits, journals the file it made and
    // fails; the server takes it all.
    EXPECT_EQ(call(CALL(WriteFileBytes(S + "big.bin", big))),
              (smb() ? okClears({line("CREATE", "big.bin")})
                     : Outcome{"false", ERROR_DISK_FULL, {line("CREATE", "big.bin")}}));
    EXPECT_EQ(call(CALL(GetFileSize(S + "big.bin"))), (Outcome{smb() ? "102400" : "65536", kSentinel, {}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendsFullDrive, ::testing::Values(Backend::Folder, Backend::Smb), backendName);

INSTANTIATE_TEST_SUITE_P(Backends, BackendsCases, ::testing::Values(Backend::Folder, Backend::Smb), backendName);

// A copy from the share into a drive of a set size that fails for want of
// room, over a file that was there: what the drive holds afterwards is
// counted right, so the next write gets the room there is and no more
// (the count follows the layer's changes within a scope).
TEST_P(BackendsCases, FailedCopyIntoAFullDriveLeavesTheRightRoom) {
    const fs::path local = world_->world().driveFolder("POSTE1", 'C');
    { std::ofstream(local / "old.bin", std::ios::binary) << std::string(40 << 10, 'o'); }
    { std::ofstream(drive_ / "big.bin", std::ios::binary) << std::string(100 << 10, 'b'); }
    const uint64_t used = detail::driveBytesUsed(local);
    { std::ofstream(detail::capacityFileOf(local)) << used - (40 << 10) + (64 << 10); }
    FolderIndexScope scope;
    EXPECT_EQ(call(CALL(CopyFile(S + "big.bin", "C:\\old.bin", false))), (Outcome{"false", ERROR_DISK_FULL, {}}));
    EXPECT_FALSE(fs::exists(local / "old.bin"));
    EXPECT_EQ(call(CALL(WriteFileBytes("C:\\next.bin", std::string(80 << 10, 'n')))),
              (Outcome{"false", ERROR_DISK_FULL, {"POSTE1: CREATE C:\\next.bin"}}));
    EXPECT_EQ(fs::file_size(local / "next.bin"), 64u << 10);
}

}  // namespace
}  // namespace tvm::win
