/*
 * Exercises file copying at three levels: rewriting a drive path into share form, copying one file
 * in blocks, and sending one file to a list of computers. Each copy test builds a temporary world
 * of named computers, POSTE1 being the local one, and then reads the results back by share path or
 * in the host folder. Failures are provoked through the world itself, with full disks, read-only
 * files, switched-off machines and missing shares. A failed copy shows up as a result value, and a
 * failed computer must not stop the ones after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "deploy/share_copy.h"
#include "deploy/tests/deploy_support.h"
#include "platform/files.h"
#include "platform/journal.h"

namespace {

using namespace tvm;
using namespace tvm::deploy;
using namespace tvm::deploy::testing;

// The colon after the drive letter goes and a backslash comes in front, so the result can directly
// follow \\POSTE2. One trailing backslash is dropped, which is why a doubled one leaves one
// behind. Paths without a drive colon come back unchanged, trailing backslash included.
TEST(ConversionChemin, Examples) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Tavelmo\\bin", "\\C\\Tavelmo\\bin"},
        {"C:\\Tavelmo\\bin\\", "\\C\\Tavelmo\\bin"},
        {"c:\\clavy.sys", "\\c\\clavy.sys"},
        {"C:\\", "\\C"},
        {"C:", "\\C"},
        {"\\\\POSTE2\\C\\x", "\\\\POSTE2\\C\\x"},
        {"sans deux-points\\", "sans deux-points\\"},
        {"C:\\WINDOWS\\Menu D\xE9marrer\\\\", "\\C\\WINDOWS\\Menu D\xE9marrer\\"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ConversionChemin(in), out) << in;
}

TEST(FileCopyStd, RefusalsAndCopies) {
    test::TempWorld w(worldOf({"POSTE2"}));
    ASSERT_TRUE(win::WriteFileBytes("c:\\clavy.sys", "clavy\r\n"));
    // 26 bytes against 7 in the source, so leftovers of the old file would show in the final
    // check.
    ASSERT_TRUE(win::WriteFileBytes("\\\\POSTE2\\C\\clavy.sys", "an older and longer file\r\n"));
    struct Case {
        const char* source;
        const char* destination;
        CopyOutcome outcome;
    };
    // SameFile covers different letter case, the local computer's own share and a dotted path.
    // Failed covers an absent source, an unknown computer and a missing destination folder.
    const Case cases[] = {
        {"c:\\absent.sys", "c:\\copie.sys", CopyOutcome::Failed},
        {"c:\\clavy.sys", "C:\\CLAVY.SYS", CopyOutcome::SameFile},
        {"c:\\clavy.sys", "\\\\poste1\\c\\CLAVY.sys", CopyOutcome::SameFile},
        // Another spelling of the same file would have emptied it.
        {"c:\\clavy.sys", "C:\\.\\clavy.sys", CopyOutcome::SameFile},
        {"c:\\clavy.sys", "\\\\POSTE2\\C\\clavy.sys", CopyOutcome::Copied},
        {"c:\\clavy.sys", "\\\\POSTE9\\C\\clavy.sys", CopyOutcome::Failed},
        {"c:\\clavy.sys", "c:\\pas\\de\\dossier.sys", CopyOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
        EXPECT_EQ(CopyFileBlocks(c.source, c.destination, "POSTE1"), c.outcome);
        // Each case runs a second time through the boolean form, which answers true for Copied
        // alone, so copying a file onto itself counts as false.
        EXPECT_EQ(FileCopyStd(c.source, c.destination, "POSTE1"), c.outcome == CopyOutcome::Copied);
        // Checked after every case, because opening the source as its own destination would
        // truncate it before it is read.
        EXPECT_EQ(contentOf("c:\\clavy.sys"), "clavy\r\n");
    }
    // The existing file was replaced whole.
    EXPECT_EQ(contentOf("\\\\POSTE2\\C\\clavy.sys"), "clavy\r\n");
}

TEST(FileCopyStd, BlocksOfAnyLengthAndAReadOnlyDestination) {
    test::TempWorld w;
    // Sizes on either side of one block catch a lost last byte or an extra block, and zero must
    // still create an empty file.
    for (size_t size : {size_t(0), size_t(1), kCopyBlockSize - 1, kCopyBlockSize, kCopyBlockSize + 1, size_t(70001)}) {
        SCOPED_TRACE(size);
        std::string bytes;
        // As 7 and 256 share no factor, 256 successive bytes take every value, including zero and
        // line ends, which a text-mode copy could alter.
        for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7) % 256);
        ASSERT_TRUE(win::WriteFileBytes("A:\\src.bin", bytes));
        EXPECT_TRUE(FileCopyStd("A:\\src.bin", "C:\\dst.bin", "POSTE1"));
        EXPECT_EQ(contentOf("C:\\dst.bin"), bytes);
    }
    ASSERT_TRUE(win::SetFileAttributes("C:\\dst.bin", win::FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(FileCopyStd("A:\\src.bin", "C:\\dst.bin", "POSTE1"));
}

TEST(FileCopyStd, FullDiskAnswersFalseAndKeepsWhatWasWritten) {
    test::TempWorld w;
    const std::string bytes(5000, 'x');
    ASSERT_TRUE(win::WriteFileBytes("A:\\src.bin", bytes));
    // The source sits on A:, so the limit on C: affects the destination alone: 3000 of the 5000
    // bytes fit and remain there.
    leaveRoom(w, "POSTE1", 'C', 3000);
    EXPECT_FALSE(FileCopyStd("A:\\src.bin", "C:\\dst.bin", "POSTE1"));
    EXPECT_EQ(contentOf("C:\\dst.bin"), std::string(3000, 'x'));
}

TEST(CopyNetStd, EveryListedComputerIsServedAndUnreachableOnesArePassedOver) {
    auto plan = worldOf({"POSTE2", "ETEINT", "SANSPARTAGE", "POSTE5"});
    // Index 0 is POSTE1, so 2 is ETEINT and 3 is SANSPARTAGE.
    plan.computers[2].switchedOn = false;
    plan.computers[3].shares.clear();
    test::TempWorld w(plan);
    ASSERT_TRUE(win::WriteFileBytes("c:\\closeServer.ask", ""));
    ASSERT_TRUE(win::WriteFileBytes("\\\\POSTE5\\C\\closeServer.dat", "old"));

    // This computer comes first: its own share is the source itself.
    CopyNetStd({"POSTE1", "ETEINT", "POSTE2", "SANSPARTAGE", "POSTE5", "INCONNU"}, "c:\\closeServer.ask",
               "c:\\closeServer.dat", "POSTE1");
    // POSTE1 receives the file too, since its destination has another extension than the source.
    // On POSTE5 the empty source must wipe out "old".
    for (const char* computer : {"POSTE1", "POSTE2", "POSTE5"})
        EXPECT_EQ(contentOf("\\\\" + std::string(computer) + "\\C\\closeServer.dat"), "") << computer;
    // Nothing was written where the share could not be reached.
    EXPECT_FALSE(std::filesystem::exists(w.world().driveFolder("ETEINT", 'C') / "closeServer.dat"));
    // Looks in the host folder, because a path through the missing share would find nothing even
    // if the file had been written.
    EXPECT_FALSE(std::filesystem::exists(w.world().driveFolder("SANSPARTAGE", 'C') / "closeServer.dat"));
}

TEST(CopyNetStd, FiveAttemptsThenTheNextComputer) {
    test::TempWorld w(worldOf({"POSTE2", "POSTE3"}));
    ASSERT_TRUE(win::WriteFileBytes("c:\\clavy.sys", "[TAVELMO]\r\n"));
    ASSERT_TRUE(win::WriteFileBytes("\\\\POSTE2\\C\\clavy.sys", "verrou"));
    ASSERT_TRUE(win::SetFileAttributes("\\\\POSTE2\\C\\clavy.sys", win::FILE_ATTRIBUTE_READONLY));
    // Drops whatever the preparation above may have logged, so the journal check at the end
    // concerns the copy attempts alone.
    platform::clearJournal("POSTE2");
    // Source and destination read the same, but the destination is taken on each listed computer:
    // \\POSTE2\C\clavy.sys, then \\POSTE3\C\clavy.sys.
    CopyNetStd({"POSTE2", "POSTE3"}, "c:\\clavy.sys", "c:\\clavy.sys", "POSTE1");
    EXPECT_EQ(contentOf("\\\\POSTE2\\C\\clavy.sys"), "verrou");
    EXPECT_EQ(contentOf("\\\\POSTE3\\C\\clavy.sys"), "[TAVELMO]\r\n");
    // The refused computer changed nothing.
    EXPECT_TRUE(platform::journalLines("POSTE2").empty());
}

TEST(CopyNetStd, StartupFolderIsMadeOnlyForStartupTargets) {
    test::TempWorld w(worldOf({"POSTE2"}));
    ASSERT_TRUE(win::WriteFileBytes("c:\\INITTVM.BAT", "@echo off\r\n"));
    // With the whole WINDOWS tree gone, the first copy can succeed only if the missing folders are
    // created on the way.
    std::filesystem::remove_all(w.world().driveFolder("POSTE2", 'C') / "WINDOWS");
    CopyNetStd({"POSTE2"}, "c:\\INITTVM.BAT", "C:\\WINDOWS\\Menu D\xE9marrer\\Programmes\\D\xE9marrage\\INITTVM.BAT",
               "POSTE1");
    EXPECT_EQ(contentOf("\\\\POSTE2\\C\\WINDOWS\\Menu D\xE9marrer\\Programmes\\D\xE9marrage\\INITTVM.BAT"),
              "@echo off\r\n");
    CopyNetStd({"POSTE2"}, "c:\\INITTVM.BAT", "C:\\Autre\\Dossier\\INITTVM.BAT", "POSTE1");
    EXPECT_FALSE(win::DirectoryExists("\\\\POSTE2\\C\\Autre"));
    // Letter case counts: "démarrage" is not the start-up folder.
    CopyNetStd({"POSTE2"}, "c:\\INITTVM.BAT", "C:\\d\xE9marrage\\INITTVM.BAT", "POSTE1");
    EXPECT_FALSE(win::DirectoryExists("\\\\POSTE2\\C\\d\xE9marrage"));
}

TEST(CopyNetStd, NoMoreThan255Computers) {
    test::TempWorld w(worldOf({"POSTE2"}));
    ASSERT_TRUE(win::WriteFileBytes("c:\\m.dat", "m"));
    // Repeated names count towards the limit, so POSTE2 stands at position 256, just past it. A
    // limit one too high would create m.dat there.
    std::vector<std::string> names(255, "ABSENT");
    names.push_back("POSTE2");
    CopyNetStd(names, "c:\\m.dat", "c:\\m.dat", "POSTE1");
    EXPECT_FALSE(win::FileExists("\\\\POSTE2\\C\\m.dat"));
}

}  // namespace
