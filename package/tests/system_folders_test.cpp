/*
 * Checks how a catalogue path becomes a full path and how the folders it may name are read from a
 * computer's registry. The path tests fill the shared EngineFolders() by hand and call
 * ExpandMacros, which reads that state and can shorten InstallDir in it, so the state is reset
 * before use. The registry tests change a temporary world's hive through editRegistry, then
 * compare what ReadSystemFolders puts into a SystemFolders of their own. Startup and Engine reads
 * are set side by side where they differ: the computer name and the defaults on the NT family.
 */
#include <gtest/gtest.h>

#include <string>

#include "package/system_folders.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/temp_world.h"

using namespace tvm;
using namespace tvm::package;

namespace {

const std::string kCv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// Built from kCv, so it must stay below it: objects at namespace scope are initialised in their
// order of definition within a file.
const std::string kSetup = kCv + "\\Setup";
const std::string kNt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Applies `change` to the registry file of the computer the session runs on. A failed ASSERT_TRUE
// returns from this helper alone, so the calling test still goes on to its own checks.
template <class F>
void editRegistry(test::TempWorld& w, F&& change) {
    platform::RegistryFile file(w.world().registryFile(w.session().computerName()));
    ASSERT_TRUE(file.update(change));
}

TEST(ExpandMacros, ExamplesTable) {
    test::TempWorld w;
    struct Case {
        const char* installDir;
        const char* path;
        const char* expected;
        // InstallDir once the call is over. With two trailing backslashes one is cut for good and
        // one stays, and the join adds its own, which is why that row expects a double backslash
        // before bin.
        const char* installDirAfter;
    };
    // The odd rows with '>' fit one rule: the text up to '>' is upper-cased, then the rest follows
    // after a cut that starts at '<' and is as long as the position of '>'. In "x<TVMDIR>\a" those
    // positions are 2 and 9, so nine characters go, backslash included, and "X<TVMDIR>" is
    // followed by "xa".
    const Case cases[] = {
        {"c:\\tavelmo", "<WINDIR>\\FONTS\\a.ttf", "C:\\WINDOWS\\FONTS\\a.ttf", "c:\\tavelmo"},
        {"c:\\tavelmo", "<windir>\\System\\b.dll", "C:\\WINDOWS\\System\\b.dll", "c:\\tavelmo"},
        {"c:\\tavelmo", "<TVMDIR>\\bin\\c.exe", "C:\\Tavelmo\\bin\\c.exe", "c:\\tavelmo"},
        {"c:\\tavelmo", "<INSTALLDIR>\\bin\\c.exe", "c:\\tavelmo\\bin\\c.exe", "c:\\tavelmo"},
        {"c:\\tavelmo", "<foo>\\d.txt", "<FOO>\\d.txt", "c:\\tavelmo"},
        {"c:\\tavelmo", "bin\\c.exe", "c:\\tavelmo\\bin\\c.exe", "c:\\tavelmo"},
        {"c:\\tavelmo", "\\bin\\c.exe", "c:\\tavelmo\\bin\\c.exe", "c:\\tavelmo"},
        {"c:\\tavelmo", "C:\\WINDOWS\\e.ini", "C:\\WINDOWS\\e.ini", "c:\\tavelmo"},
        {"c:\\tavelmo", "c.exe", "c:\\tavelmo\\c.exe", "c:\\tavelmo"},
        {"c:\\tavelmo", "", "c:\\tavelmo\\", "c:\\tavelmo"},
        // A trailing backslash of InstallDir goes when a plain path is resolved, and stays gone.
        {"c:\\tavelmo\\", "bin\\c.exe", "c:\\tavelmo\\bin\\c.exe", "c:\\tavelmo"},
        {"c:\\tavelmo\\\\", "bin\\c.exe", "c:\\tavelmo\\\\bin\\c.exe", "c:\\tavelmo\\"},
        // The macro keeps InstallDir as it is.
        {"c:\\tavelmo\\", "<INSTALLDIR>x", "c:\\tavelmo\\x", "c:\\tavelmo\\"},
        // No InstallDir: plain paths stay as they are.
        {"", "bin\\c.exe", "bin\\c.exe", ""},
        // The folder is joined with nothing between; a macro of an empty folder leaves the rest.
        {"c:\\tavelmo", "<TVMDIR>c.exe", "C:\\Tavelmoc.exe", "c:\\tavelmo"},
        {"c:\\tavelmo", "<COMMONFILESDIR>\\x", "\\x", "c:\\tavelmo"},
        {"c:\\tavelmo", "<TvmSharedDir>\\s.dat", "C:\\Tavelmo\\Shared\\s.dat", "c:\\tavelmo"},
        // Only a macro at the very start is recognised.
        {"c:\\tavelmo", "x<TVMDIR>\\a", "X<TVMDIR>xa", "c:\\tavelmo"},
        {"c:\\tavelmo", "ab>c", "AB>ab>c", "c:\\tavelmo"},
        {"c:\\tavelmo", "a>b<cd", "A>a>bd", "c:\\tavelmo"},
        // A relative folder is looked up from the current folder (A:\ here).
        {"c:\\tavelmo", "..\\x", "..\\x", "c:\\tavelmo"},
    };
    for (const Case& c : cases) {
        SystemFolders& f = EngineFolders();
        // Clears what the previous row left, InstallDir above all. CommonFilesDir and the other
        // folders not set below stay empty, which the <COMMONFILESDIR> row needs.
        f = {};
        f.WindowsDir = "C:\\WINDOWS";
        f.TvmDir = "C:\\Tavelmo";
        f.TvmSharedDir = "C:\\Tavelmo\\Shared";
        f.InstallDir = c.installDir;
        EXPECT_EQ(ExpandMacros(c.path), c.expected) << "path " << c.path << " installDir " << c.installDir;
        EXPECT_EQ(f.InstallDir, c.installDirAfter) << "path " << c.path << " installDir " << c.installDir;
    }
}

TEST(ExpandMacros, RelativeFolderFoundFromCurrentFolder) {
    test::TempWorld w;
    // The current folder is A:\, so "bin" now exists from there and its path stays relative, while
    // "doc" does not exist and is joined to InstallDir.
    ASSERT_TRUE(win::ForceDirectories("A:\\bin"));
    EngineFolders() = {};
    EngineFolders().InstallDir = "c:\\tavelmo";
    EXPECT_EQ(ExpandMacros("bin\\c.exe"), "bin\\c.exe");
    EXPECT_EQ(ExpandMacros("doc\\c.txt"), "c:\\tavelmo\\doc\\c.txt");
}

TEST(ReadSystemFolders, Win98BothVariants) {
    test::TempWorld w;
    for (FolderVariant v : {FolderVariant::Startup, FolderVariant::Engine}) {
        SystemFolders f;
        ReadSystemFolders(f, v);
        EXPECT_EQ(f.WindowsDir, "C:\\WINDOWS");
        EXPECT_EQ(f.SystemDir, "C:\\WINDOWS\\SYSTEM");
        EXPECT_EQ(f.FontsDir, "C:\\WINDOWS\\FONTS");
        EXPECT_EQ(f.BootDrive, "C:");
        EXPECT_EQ(f.ProgramFilesDir, "C:\\PROGRAM FILES");
        EXPECT_EQ(f.TvmDir, "C:\\Tavelmo");
        EXPECT_EQ(f.TvmSharedDir, "C:\\Tavelmo\\Shared");
        EXPECT_EQ(f.InstallDir, "");
        EXPECT_EQ(f.ComputerName, v == FolderVariant::Startup ? "POSTE1" : "");
    }
}

TEST(ReadSystemFolders, ValuesUpperCasedAndWinDirWinsOverSystemRoot) {
    test::TempWorld w;
    editRegistry(w, [](platform::RegistryHive& h) {
        h.setValue(kCv, "SystemRoot", platform::RegValue::string("c:\\sysroot"));
        // Upper-casing changes a to z and leaves the byte E9 alone, here and in the computer name.
        h.setValue(kSetup, "WinDir", platform::RegValue::string("c:\\w\xE9in"));
        h.setValue(kSetup, "BootDir", platform::RegValue::string("d:\\\\"));
        h.setValue("System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
                   platform::RegValue::string("poste\xE9"));
    });
    SystemFolders f;
    ReadSystemFolders(f, FolderVariant::Startup);
    EXPECT_EQ(f.WindowsDir, "C:\\W\xE9IN");
    EXPECT_EQ(f.BootDrive, "D:\\");  // only one backslash goes
    EXPECT_EQ(f.ComputerName, "POSTE\xE9");
}

TEST(ReadSystemFolders, MissingValuesKeepFieldsAndEmptyBootDirStaysEmpty) {
    test::TempWorld w;
    editRegistry(w, [](platform::RegistryHive& h) { h.deleteKey(kSetup); });
    SystemFolders f;
    // A value set beforehand tells "left alone" apart from "cleared", which an empty field could
    // not show.
    f.SystemDir = "KEPT";
    ReadSystemFolders(f, FolderVariant::Engine);
    EXPECT_EQ(f.SystemDir, "KEPT");
    EXPECT_EQ(f.BootDrive, "");
    EXPECT_EQ(f.WindowsDir, "C:\\WINDOWS");  // from SystemRoot
}

TEST(ReadSystemFolders, NtFamilyStartupDefaults) {
    platform::WorldSpec plan;
    plan.computers[0].windows = platform::WindowsFlavour::WinXP;
    test::TempWorld w(plan);
    editRegistry(
        w, [](platform::RegistryHive& h) { h.setValue(kNt, "SystemRoot", platform::RegValue::string("C:\\Winnt")); });
    SystemFolders f;
    ReadSystemFolders(f, FolderVariant::Startup);
    EXPECT_EQ(f.WindowsDir, "C:\\WINNT");
    EXPECT_EQ(f.SystemDir, "C:\\WINNT\\SYSTEM");
    EXPECT_EQ(f.FontsDir, "C:\\WINNT\\FONTS");

    editRegistry(w, [](platform::RegistryHive& h) { h.deleteValue(kNt, "SystemRoot"); });
    // A fresh object, since a folder left over from the first read could hide what the default
    // gives.
    SystemFolders g;
    ReadSystemFolders(g, FolderVariant::Startup);
    EXPECT_EQ(g.WindowsDir, "C:\\WINDOWS");
    EXPECT_EQ(g.SystemDir, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(g.FontsDir, "C:\\WINDOWS\\FONTS");

    // The engine variant has no such default.
    SystemFolders e;
    ReadSystemFolders(e, FolderVariant::Engine);
    EXPECT_EQ(e.WindowsDir, "");
    EXPECT_EQ(e.SystemDir, "");
    // The fonts folder is the Windows folder with \FONTS added, even when the Windows folder is
    // empty.
    EXPECT_EQ(e.FontsDir, "\\FONTS");
}

TEST(ReadSystemFolders, NonStringValueRaises) {
    test::TempWorld w;
    editRegistry(w, [](platform::RegistryHive& h) { h.setValue(kSetup, "SysDir", platform::RegValue::dword(3)); });
    SystemFolders f;
    EXPECT_THROW(ReadSystemFolders(f, FolderVariant::Engine), RegistryError);
    // An expandable string is taken as stored.
    editRegistry(w, [](platform::RegistryHive& h) {
        h.setValue(kSetup, "SysDir", platform::RegValue::expandString("%windir%\\system"));
    });
    ReadSystemFolders(f, FolderVariant::Engine);
    EXPECT_EQ(f.SystemDir, "%WINDIR%\\SYSTEM");
}

}  // namespace
