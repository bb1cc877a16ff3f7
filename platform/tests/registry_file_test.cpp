// The registry object on a hive file: open modes, typed reads, write
// failures, and saves that survive crashes and concurrent writers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/world/world.h"
#include "tests/support/temp_world.h"

using namespace tvm::platform;
namespace fs = std::filesystem;

namespace {

// Exercises a registry object against a real hive file in a temporary folder, comparing what it
// reports with the exact bytes on disk. Helpers read the whole file back and turn a raised
// registry error into its text, so refusals are checked by message and by an unchanged file. Two
// tests fork real writers: one is killed at a random moment, the others compete for one key. The
// folder is set up afresh for each test and the hive file starts out absent, so a test makes its
// own content through an update or a creating open.
class RegistryFileTest : public ::testing::Test {
protected:
    std::string fileText() const {
        std::ifstream in(file_, std::ios::binary);
        // The bytes come back untranslated, CR LF included. A file that can't be opened gives an
        // empty string rather than an error.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Only a registry error is turned into text; another exception passes through and fails the
    // test.
    static std::string errorText(const std::function<void()>& f) {
        try {
            f();
        } catch (const tvm::RegistryError& e) {
            return e.text();
        }
        // Reached when nothing was thrown, so a missing error shows up as a readable mismatch
        // instead of passing.
        return "(no error)";
    }
    // Members are initialised in the order declared: the folder must exist before its path is
    // taken, and the path before the file name is built on it.
    const tvm::test::TempFolder tmp_{"tvm-registry"};
    const fs::path dir_ = tmp_.folder();
    const fs::path file_ = dir_ / "registry.reg";
};

TEST_F(RegistryFileTest, WritesAndReadsBackThroughTheFile) {
    {
        Registry r(file_);
        EXPECT_FALSE(r.KeyExists("SOFTWARE\\Tavelmo"));
        // Without the create flag, opening an absent key fails, and the creating open after it has
        // to start from no file at all.
        EXPECT_FALSE(r.OpenKey("SOFTWARE\\Tavelmo", false));
        ASSERT_TRUE(r.OpenKey("\\SOFTWARE\\Tavelmo", true));
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, the "c" of "cole" would become part of the escape. The French messages below
        // are split for the same reason.
        r.WriteString("Company",
                      "\xC9"
                      "cole");
        r.WriteString("Zip Code", "");
        r.CloseKey();
    }
    // Creating the key also creates its parent, which gets a header of its own. The leading
    // backslash of the opened path is not stored, and values keep the order they were written in.
    EXPECT_EQ(fileText(),
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelmo]\r\n\"Company\"=\"\xC9"
              "cole\"\r\n\"Zip Code\"=\"\"\r\n\r\n");
    Registry r(file_);
    EXPECT_TRUE(r.KeyExists("software\\TAVELMO"));
    ASSERT_TRUE(r.OpenKeyReadOnly("Software\\tavelmo"));
    EXPECT_TRUE(r.ValueExists("COMPANY"));
    EXPECT_TRUE(r.ValueExists("zip code"));
    EXPECT_FALSE(r.ValueExists("Adress"));
    EXPECT_EQ(r.ReadString("company"),
              "\xC9"
              "cole");
    EXPECT_EQ(r.ReadString("Adress"), "");
    EXPECT_EQ(r.GetValueNames(), (std::vector<std::string>{"Company", "Zip Code"}));
    // The path is reported in the case it was opened with, not the case stored in the file.
    EXPECT_EQ(r.CurrentPath(), "Software\\tavelmo");
}

TEST_F(RegistryFileTest, ReadingANonStringRaisesWrongType) {
    RegistryFile(file_).update([](RegistryHive& h) {
        h.setValue("SOFTWARE\\Tavelmo", "VersionNumber", RegValue::dword(1));
        h.setValue("SOFTWARE\\Tavelmo", "Blob", RegValue::binary("x"));
        h.setValue("SOFTWARE\\Tavelmo", "Dir", RegValue::expandString("%windir%"));
    });
    Registry r(file_);
    ASSERT_TRUE(r.OpenKeyReadOnly("SOFTWARE\\Tavelmo"));
    EXPECT_EQ(errorText([&] { r.ReadString("VersionNumber"); }),
              "Type de donn\xE9"
              "es incorrect pour 'VersionNumber'");
    // The message quotes the name as the caller asked for it, "blob", although the value is stored
    // as "Blob".
    EXPECT_EQ(errorText([&] { r.ReadString("blob"); }),
              "Type de donn\xE9"
              "es incorrect pour 'blob'");
    // An expandable string counts as a string here and comes back with its variable unexpanded.
    EXPECT_EQ(r.ReadString("Dir"), "%windir%");
    EXPECT_EQ(r.GetDataType("versionnumber"), RegType::Dword);
    EXPECT_EQ(r.GetDataType("nothing"), std::nullopt);
}

TEST_F(RegistryFileTest, RefusedWritesRaiseWriteFailedWithTheName) {
    const std::string failed =
        "Echec \xE0 la d\xE9"
        "finition des donn\xE9"
        "es pour 'Company'";
    {
        Registry r(file_);
        EXPECT_EQ(errorText([&] { r.WriteString("Company", "x"); }), failed);  // no key open
        ASSERT_TRUE(r.OpenKey("SOFTWARE\\Tavelmo", true));
        r.CloseKey();
        ASSERT_TRUE(r.OpenKeyReadOnly("SOFTWARE\\Tavelmo"));
        EXPECT_EQ(errorText([&] { r.WriteString("Company", "x"); }), failed);
    }
    {
        // Opened for writing, then the file turns read-only.
        Registry r(file_);
        ASSERT_TRUE(r.OpenKey("SOFTWARE\\Tavelmo", false));
        // The key was opened while the file was writable, so the refusal can only come at the
        // write. The folder stays writable, so it must come from the file's own mode.
        fs::permissions(file_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const std::string before = fileText();
        EXPECT_EQ(errorText([&] { r.WriteString("Company", "x"); }), failed);
        EXPECT_EQ(errorText([&] { r.WriteValue("Company", RegValue::dword(1)); }), failed);
        EXPECT_EQ(fileText(), before);
        // A read-only hive still opens for reading but not for writing.
        Registry again(file_);
        // Refused even though the key already exists and nothing needs creating: asking for write
        // access is enough.
        EXPECT_FALSE(again.OpenKey("SOFTWARE\\Tavelmo", true));
        EXPECT_FALSE(again.DeleteKey("SOFTWARE\\Tavelmo"));
        EXPECT_TRUE(again.OpenKeyReadOnly("SOFTWARE\\Tavelmo"));
        fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add);
    }
    {
        // The computer's folder itself refuses new files.
        fs::remove(file_);
        // Must follow the removal above, since deleting a file needs write permission on its
        // folder.
        fs::permissions(dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        Registry r(file_);
        EXPECT_FALSE(r.OpenKey("SOFTWARE\\Tavelmo", true));
        EXPECT_EQ(errorText([&] { r.WriteString("Company", "x"); }), failed);
        EXPECT_FALSE(fs::exists(file_));
    }
}

// The registry is never saved larger than it may be read: a change that
// would pass the cap is refused as a failed write, the file left as it was
// (once saved at 16,777,398 bytes, every later read refused the file).
TEST_F(RegistryFileTest, AChangeBeyondTheReadCapIsRefusedAndTheFileKept) {
    RegistryHive h;
    h.setValue("SOFTWARE\\Big", "V", RegValue::string(""));
    // The hive is measured with an empty value first. Each "x" then adds exactly one byte, as it
    // needs no escaping, so the saved file ends 8 bytes under the cap.
    const size_t fill = kMaxRegistryBytes - h.serialize().size() - 8;  // 8 bytes left
    ASSERT_TRUE(RegistryFile(file_).update(
        [&](RegistryHive& hive) { hive.setValue("SOFTWARE\\Big", "V", RegValue::string(std::string(fill, 'x'))); }));
    ASSERT_EQ(fs::file_size(file_), kMaxRegistryBytes - 8);
    const std::string kept = fileText();
    Registry r(file_);
    ASSERT_TRUE(r.OpenKey("SOFTWARE\\Big", false));
    // "W"="x" takes 9 bytes, one too many.
    EXPECT_EQ(errorText([&] { r.WriteString("W", "x"); }),
              "Echec \xE0 la d\xE9"
              "finition des donn\xE9"
              "es pour 'W'");
    // A new key needs its own header and blank line, 37 bytes for this path, so creating it fails
    // as well.
    EXPECT_FALSE(Registry(file_).OpenKey("SOFTWARE\\New", true));
    EXPECT_EQ(fileText(), kept);
    // "W"="" takes the 8 left: saved at the cap exactly, and read again.
    r.WriteString("W", "");
    EXPECT_EQ(fs::file_size(file_), kMaxRegistryBytes);
    EXPECT_TRUE(Registry(file_).KeyExists("SOFTWARE\\Big"));
    // The cap must not trap a full registry: deleting makes the file smaller, so it still goes
    // through.
    EXPECT_TRUE(Registry(file_).DeleteKey("SOFTWARE\\Big"));
}

TEST_F(RegistryFileTest, ValueNamesThatCannotBeStoredAreRefused) {
    Registry r(file_);
    ASSERT_TRUE(r.OpenKey("SOFTWARE\\X", true));
    EXPECT_THROW(r.WriteString("a\r\nb", "x"), tvm::RegistryError);
    // Written as given, this path would leave a header without its closing bracket on one line and
    // a second header on the next, a file the parser rejects. The load below shows that nothing of
    // the kind was saved.
    EXPECT_FALSE(r.OpenKey("SOFTWARE\\A\r\n[HKEY_LOCAL_MACHINE\\B", true));
    EXPECT_NO_THROW(RegistryFile(file_).load());
}

TEST_F(RegistryFileTest, DeleteKeyRemovesSubkeysOnDisk) {
    Registry r(file_);
    ASSERT_TRUE(r.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo\\Sub", true));
    r.WriteString("x", "1");
    r.CloseKey();
    ASSERT_TRUE(r.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other", true));
    r.CloseKey();
    // The key is deleted under another case and with a leading backslash, and its subkey goes with
    // it while the sibling stays.
    EXPECT_TRUE(r.DeleteKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TAVELMO"));
    EXPECT_FALSE(r.KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo\\Sub"));
    EXPECT_FALSE(r.KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo"));
    EXPECT_TRUE(r.KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other"));
    EXPECT_FALSE(r.DeleteKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelmo"));
    ASSERT_TRUE(r.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
    EXPECT_EQ(r.GetKeyNames(), std::vector<std::string>{"Other"});
}

// The hive a writer holds after its step i: a counter and a filler whose size
// varies, so that a torn file could not pass for a whole one.
RegistryHive stepHive(int i) {
    RegistryHive h;
    h.setValue("SOFTWARE\\Crash", "Counter", RegValue::string(std::to_string(i)));
    // The filler goes up and down in size: 7919 bytes at step 1, 15838 at step 2, 3757 at step 3.
    // The product stays within an int for the steps used here, below 100,000.
    h.setValue("SOFTWARE\\Crash", "Fill", RegValue::binary(std::string(static_cast<size_t>((i * 7919) % 20000), 'x')));
    return h;
}

TEST_F(RegistryFileTest, AKilledWriterLeavesTheOldOrTheNewFile) {
    // The fixed seed repeats the same save counts and delays on each run, though where the kill
    // lands still depends on scheduling.
    std::mt19937 rng(12345);
    for (int round = 0; round < 30; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            RegistryFile f(file_);
            for (int i = 1; i < 100000; ++i) {
                // The whole hive is replaced, so the file's content depends on the step number
                // alone and can be rebuilt from the counter.
                f.update([&](RegistryHive& h) { h = stepHive(i); });
                char c = 1;
                // The byte is sent only after the save has returned, so each byte the parent reads
                // stands for a finished save.
                if (::write(progress[1], &c, 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(progress[1]);
        // Let the writer finish a few saves, then kill it somewhere inside one.
        const int saves = 1 + static_cast<int>(rng() % 5);
        for (int n = 0; n < saves; ++n) {
            char c;
            // The parent has closed its own write end, so a writer that dies early gives end of
            // file and a failed check, not an endless wait.
            ASSERT_EQ(::read(progress[0], &c, 1), 1);
        }
        const auto spin = static_cast<unsigned>(rng() % 200000);
        // Volatile keeps the compiler from dropping the loop, which is there only to spend a
        // varying time before the kill.
        volatile unsigned sink = 0;
        for (unsigned k = 0; k < spin; ++k) sink = sink + 1;
        ::kill(child, SIGKILL);
        // The kill takes effect asynchronously; waiting makes sure the writer is gone before the
        // file is examined.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(progress[0]);

        RegistryHive h = RegistryFile(file_).load();
        auto counter = h.value("SOFTWARE\\Crash", "Counter");
        ASSERT_TRUE(counter) << "round " << round;
        // The counter may be higher than the number of saves awaited, since the writer runs on
        // until the kill, but never lower.
        EXPECT_GE(std::stoi(counter->data), saves);
        // Rebuilding the hive from the counter and comparing every byte rules out a file that
        // parses but mixes two saves.
        EXPECT_EQ(fileText(), stepHive(std::stoi(counter->data)).serialize()) << "round " << round;
    }
    // The temporary file of a killed writer goes with the next save.
    std::ofstream(dir_ / "registry.reg.tmp.1.2") << "left";
    RegistryFile(file_).update([](RegistryHive& h) { h.setValue("X", "y", RegValue::string("z")); });
    // Only the hive and its lock file may remain, so leftovers from the killed rounds must be gone
    // along with the one planted above.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_TRUE(e.path().filename() == "registry.reg" || e.path().filename() == "registry.reg.lock") << e.path();
}

TEST_F(RegistryFileTest, ConcurrentWritersLoseNothing) {
    const int count = 200;
    std::vector<pid_t> children;
    for (char who : {'A', 'B'}) {
        // Both writers are started before either is waited for, so that their saves overlap. The
        // children leave through _exit, which skips destructors; otherwise a child could remove
        // the temporary folder while the others still use it.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Registry r(file_);
            if (!r.OpenKey("SOFTWARE\\Shared", true)) ::_exit(2);
            // An exception escaping here would reach the test runner inside the child, so it is
            // turned into an exit code the parent can check.
            try {
                for (int i = 0; i < count; ++i)
                    r.WriteString(std::string(1, who) + std::to_string(i), std::to_string(i));
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t c : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(c, &status, 0), c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    RegistryHive h = RegistryFile(file_).load();
    // The names differ by their first letter, A0 to A199 and B0 to B199, so 400 must remain. A
    // writer that saved from its own stale copy of the hive would erase the other's values.
    EXPECT_EQ(h.valueNames("SOFTWARE\\Shared").size(), 2u * count);
    for (char who : {'A', 'B'})
        for (int i = 0; i < count; ++i) {
            auto v = h.value("SOFTWARE\\Shared", std::string(1, who) + std::to_string(i));
            ASSERT_TRUE(v) << who << i;
            EXPECT_EQ(v->data, std::to_string(i));
        }
}

}  // namespace
