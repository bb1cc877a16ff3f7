// The computer list files: "net view" output, the enumeration's names, the
// stored list and its writer, the probe and the choice between the lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "network/computer_list.h"
#include "network/list_files.h"
#include "platform/text_lines.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "worldtools/worldgen.h"
#include "tests/support/temp_world.h"

namespace tvm::network {
namespace {

using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;
using Names = std::vector<std::string>;

// Only the three POSTE lines hold a double backslash, so a reader must get exactly three names
// from these nine lines. The last text is split after \xE9 because a hex escape takes every hex
// digit that follows it, and the next letter, e, is one.
const std::string kListing =
    "Serveurs disponibles dans le groupe de travail ECOLE.\r\n"
    "\r\n"
    "Nom de serveur            Remarque\r\n"
    "\r\n"
    "-------------------------------------------------------------------------------\r\n"
    "\\\\POSTE1\r\n"
    "\\\\POSTE2                  Poste du ma\xEEtre\r\n"
    "\\\\POSTE3\r\n"
    "La commande s'est termin\xE9"
    "e correctement.\r\n";

// Builds a selection through append, so names and ticks grow together. The result of append is
// ignored: a name past the 255th would be dropped here without a failure.
ComputerSelection listsOf(const Names& names) {
    ComputerSelection lists;
    for (const auto& n : names) lists.append(n);
    return lists;
}

// Counts from 0, so numbered("PC", 255) ends at PC254.
Names numbered(const std::string& prefix, int count) {
    Names out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// The last name gets its line end too. A case that needs a text cut in mid-line adds the loose
// part itself.
std::string linesOf(const Names& names, const std::string& end = "\r\n") {
    std::string text;
    for (const auto& n : names) text += n + end;
    return text;
}

// Each row writes the same file anew and reads it into an empty selection. Rows with \0 give
// std::string an explicit length, as a plain literal would end at the first NUL: the ten bytes of
// that row hold P, NUL, C as the name and a second line that is just a NUL, which gives no
// computer.
TEST(NetViewListFile, WhatEachFileGives) {
    test::TempWorld w;
    const std::string big(1 << 20, 'N');
    struct Case {
        const char* what;
        std::string content;
        Names names;
    } cases[] = {
        {"listing", kListing, {"POSTE1", "POSTE2", "POSTE3"}},
        {"empty file", "", {}},
        {"no line end at all", "\\\\PC1    remarque", {"PC1"}},
        {"CR-only line ends", "titre\r\\\\PC1\r\\\\PC2  r\r", {"PC1", "PC2"}},
        {"LF-only line ends", "\\\\PC1\n\n\\\\PC2\n", {"PC1", "PC2"}},
        {"NUL bytes", std::string("\\\\P\0C\r\n\0\r\n", 10), {std::string("P\0C", 3)}},
        {"bytes valid in no encoding", "\\\\\xFF\xFE\x81\x8D\xC3\r\n", {"\xFF\xFE\x81\x8D\xC3"}},
        {"duplicates kept", "\\\\PC1\r\n\\\\PC1\r\n\\\\pc1\r\n", {"PC1", "PC1", "pc1"}},
        {"Ctrl-Z ends the text", "\\\\PC1\r\n\x1A\\\\PC2\r\n", {"PC1"}},
        {"1 MB line with a name", "\\\\" + big + "\r\n\\\\PC2\r\n", {big, "PC2"}},
        {"1 MB line without one", big + "\r\n\\\\PC2\r\n", {"PC2"}},
    };
    for (const auto& c : cases) {
        // ASSERT ends the whole test when the file cannot be prepared, while the EXPECT checks
        // below let the other rows run and name the failing one through `what`.
        ASSERT_TRUE(win::WriteFileBytes("c:\\liste.dat", c.content));
        ComputerSelection lists;
        readNetViewList("c:\\liste.dat", lists);
        EXPECT_EQ(lists.names, c.names) << c.what;
        // Names and ticks are parallel lists, so the expected ticks have one true for each name,
        // duplicates included.
        EXPECT_EQ(lists.ticked, std::vector<bool>(c.names.size(), true)) << c.what;
    }
    ComputerSelection lists;
    // No file of this name was written: the reader must return normally and add nothing.
    readNetViewList("c:\\absent.dat", lists);
    EXPECT_TRUE(lists.names.empty());
}

// Two separate limits: the number of names (10000 lines offered, PC0 to PC254 kept) and the length
// of one line.
TEST(NetViewListFile, NoMoreThan255NamesAndLongLinesCut) {
    test::TempWorld w;
    std::string many;
    for (const auto& n : numbered("PC", 10000)) many += "\\\\" + n + "      remarque\r\n";
    ASSERT_TRUE(win::WriteFileBytes("c:\\liste.dat", many));
    ComputerSelection lists;
    readNetViewList("c:\\liste.dat", lists);
    EXPECT_EQ(lists.names, numbered("PC", 255));

    // A file with no line end keeps a bounded first line.
    ASSERT_TRUE(win::WriteFileBytes("c:\\liste.dat", "\\\\" + std::string(win::kMaxLineBytes + 4096, 'A')));
    // The selection is full after the first half, and the readers append; without this call the
    // long name would find no room.
    lists.clear();
    readNetViewList("c:\\liste.dat", lists);
    ASSERT_EQ(lists.names.size(), 1u);
    // The cut applies to the raw line, whose first two bytes are the backslashes. They count
    // towards kMaxLineBytes and are then dropped from the name, hence the 2 bytes less.
    EXPECT_EQ(lists.names[0], std::string(win::kMaxLineBytes - 2, 'A'));
}

// The merge compares names without regard to the case of plain letters, against the names listed
// before and those it has just added: PC3, pc3, PC3 add one name. Blanks count as part of a name,
// and \xC9 and \xE9 stay different.
TEST(EnumeratedListMerge, AddsNewNamesOnly) {
    test::TempWorld w;
    struct Case {
        const char* what;
        Names before;
        std::string listo;
        Names after;
    } cases[] = {
        {"new name after the listed ones", {"PC1", "PC2"}, "PC3\r\n", {"PC1", "PC2", "PC3"}},
        {"letter case only", {"PC1", "PC2"}, "pc1\r\nPc2\r\n", {"PC1", "PC2"}},
        {"blank lines and duplicates", {"PC1"}, "\r\n\r\nPC3\r\npc3\r\nPC3\r\n\r\n", {"PC1", "PC3"}},
        {"empty list", {}, "A\r\nB\r\n", {"A", "B"}},
        {"accents are not folded",
         {"\xC9"
          "COLE"},
         "\xE9"
         "COLE\r\n",
         {"\xC9"
          "COLE",
          "\xE9"
          "COLE"}},
        {"blanks kept", {"PC1"}, "  PC1\r\n", {"PC1", "  PC1"}},
        {"no line end", {"PC1"}, "PC2", {"PC1", "PC2"}},
        {"full list", numbered("N", 254), "A\r\nB\r\n",
         [] {
             // 254 names leave one free place: A takes it as the 255th and B is dropped.
             auto n = numbered("N", 254);
             n.push_back("A");
             return n;
         }()},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(win::WriteFileBytes("c:\\listo.dat", c.listo));
        ComputerSelection lists = listsOf(c.before);
        // A selected server is an index, so the merge must add names at the end and leave this
        // value alone; inserting in front would make it point at another computer.
        lists.server = 0;
        mergeEnumeratedList("c:\\listo.dat", lists);
        EXPECT_EQ(lists.names, c.after) << c.what;
        EXPECT_EQ(lists.ticked.size(), c.after.size()) << c.what;
        EXPECT_EQ(lists.server, 0) << c.what;
    }
}

// Builds the stored file byte for byte: a header line, then its value, and the list as the last
// section. The reader tests use it as input and the writer tests as expected output, so a change
// here alters both sides of the format.
std::string storedList(const std::string& server, const Names& list, const std::string& computer = "POSTE1") {
    return "[NOM SERVEUR]\r\n" + server + "\r\n[NOM ORDINATEUR]\r\n" + computer +
           "\r\n[ATTENTE DEMARRAGE]\r\n3\r\n[LISTE DES ORDINATEURS DU RESEAU]\r\n" + linesOf(list);
}

// Headers must match exactly, in case and without a trailing blank, while the server's name is
// found in any letter case. Once the list has begun every line is a name, even a header: in the
// row with sections in another order, "[NOM SERVEUR]" is listed at index 2, the first B after it
// is taken as the server's name, and the second B is listed at index 3, which becomes the server.
TEST(StoredList, Reader) {
    test::TempWorld w;
    struct Case {
        const char* what;
        std::string content;
        Names names;
        int server;
    } cases[] = {
        {"server listed once", storedList("PC2", {"PC1", "PC2", "PC3"}), {"PC1", "PC2", "PC3"}, 1},
        {"server also ticked: the later position", storedList("PC2", {"PC2", "PC1", "PC2"}), {"PC2", "PC1", "PC2"}, 2},
        {"server in another letter case", storedList("pc2", {"PC1", "PC2"}), {"PC1", "PC2"}, 1},
        {"server not listed", storedList("PC9", {"PC1"}), {"PC1"}, -1},
        {"no headers", "PC1\r\nPC2\r\n", {}, -1},
        {"list header in small letters", "[liste des ordinateurs du reseau]\r\nPC1\r\n", {}, -1},
        {"server header in small letters",
         "[nom serveur]\r\nPC1\r\n[LISTE DES ORDINATEURS DU RESEAU]\r\nPC1\r\n",
         {"PC1"},
         -1},
        {"header with a blank", "[LISTE DES ORDINATEURS DU RESEAU] \r\nPC1\r\n", {}, -1},
        {"cut in the middle of a line", storedList("PC1", {"PC1"}) + "PC", {"PC1", "PC"}, 0},
        {"cut after the server header", "[NOM SERVEUR]", {}, -1},
        {"sections in another order",
         "[LISTE DES ORDINATEURS DU RESEAU]\r\nA\r\nB\r\n[NOM SERVEUR]\r\nB\r\nB\r\n",
         {"A", "B", "[NOM SERVEUR]", "B"},
         3},
        {"CR-only line ends", "[NOM SERVEUR]\rPC1\r[LISTE DES ORDINATEURS DU RESEAU]\rPC1\r", {"PC1"}, 0},
        {"more than 255 names", storedList("PC300", numbered("PC", 400)), numbered("PC", 255), -1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(win::WriteFileBytes("c:\\listOrdi.dat", c.content));
        ComputerSelection lists;
        readStoredList("c:\\listOrdi.dat", lists);
        EXPECT_EQ(lists.names, c.names) << c.what;
        // -1 stands for no server selected. That is also the result when the server lies beyond
        // the limit: PC300 is not among PC0 to PC254.
        EXPECT_EQ(lists.server, c.server) << c.what;
        EXPECT_EQ(lists.ticked, std::vector<bool>(c.names.size(), true)) << c.what;
    }
}

// Compares the written bytes first and then reads the file back, so that writer and reader cannot
// drift apart together unnoticed.
TEST(StoredList, WriterVariantsReadBack) {
    test::TempWorld w(platform::defaultWorldSpec());
    ComputerSelection choice = listsOf({"POSTE1", "POSTE2", "POSTE3"});
    choice.ticked = {true, false, true};
    // Index 2 is POSTE3, which is also ticked, so the local file names it twice: once as the
    // server and once among the ticked computers.
    choice.server = 2;

    // This computer's copy: the server first, then the ticked computers.
    EcritureListeOrdiLocale(choice, "POSTE1");
    EXPECT_EQ(win::ReadFileBytes("c:\\listOrdi.dat"),
              std::optional<std::string>(storedList("POSTE3", {"POSTE3", "POSTE1", "POSTE3"})));
    ComputerSelection back;
    readStoredList("c:\\listOrdi.dat", back);
    EXPECT_EQ(back.names, (Names{"POSTE3", "POSTE1", "POSTE3"}));
    // Of the two POSTE3 lines, at 0 and 2, the reader selects the later one.
    EXPECT_EQ(back.server, 2);
    EXPECT_EQ(back.serverName(), "POSTE3");

    // A ticked computer's copy, through its share: the ticked computers only.
    EcritureListeOrdiPoste(choice, "POSTE3");
    // The computer line holds the name of the receiving computer, not of the one that writes.
    EXPECT_EQ(win::ReadFileBytes("\\\\POSTE3\\C\\listOrdi.dat"),
              std::optional<std::string>(storedList("POSTE3", {"POSTE1", "POSTE3"}, "POSTE3")));

    // Single workstation, replacing the longer file whole.
    EcritureListeOrdiMonoPoste();
    EXPECT_EQ(win::ReadFileBytes("c:\\listOrdi.dat"),
              std::optional<std::string>(storedList("MonoPoste", {"MonoPoste"}, "MonoPoste")));
    // Empties the three names read before, as readStoredList appends to what is there.
    back.clear();
    readStoredList("c:\\listOrdi.dat", back);
    EXPECT_EQ(back.names, Names{"MonoPoste"});
    EXPECT_EQ(back.server, 0);

    // No server chosen: an empty server line.
    choice.server = -1;
    // With -1, serverName() gives an empty text. This function writes the list as it is handed
    // over, so no server line comes before the ticked names.
    EcritureListeOrdi("c:\\listOrdi.dat", choice.serverName(), "POSTE1", choice.tickedNames());
    EXPECT_EQ(win::ReadFileBytes("c:\\listOrdi.dat"), std::optional<std::string>(storedList("", {"POSTE1", "POSTE3"})));
}

// Three causes, a read-only file, an unknown computer and an absent folder, must all reach the
// caller as InOutError.
TEST(StoredList, WriterFailuresThrow) {
    test::TempWorld w(platform::defaultWorldSpec());
    ASSERT_TRUE(win::WriteFileBytes("c:\\listOrdi.dat", "ancien"));
    ASSERT_TRUE(win::SetFileAttributes("c:\\listOrdi.dat", win::FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(EcritureListeOrdi("c:\\listOrdi.dat", "A", "B", {"A"}), InOutError);
    // The failed write must leave the old content, so the file may not be emptied before the write
    // is known to be possible.
    EXPECT_EQ(win::ReadFileBytes("c:\\listOrdi.dat"), std::optional<std::string>("ancien"));
    EXPECT_THROW(EcritureListeOrdi("\\\\POSTE9\\C\\listOrdi.dat", "A", "B", {"A"}), InOutError);
    EXPECT_THROW(EcritureListeOrdi("c:\\absent\\listOrdi.dat", "A", "B", {"A"}), InOutError);
}

TEST(ComputerSelectionLists, AppendStopsAt255) {
    ComputerSelection lists;
    // Ticks the even numbers, 0 to 254, which makes the 128 ticked names checked below.
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(lists.append("N" + std::to_string(i), i % 2 == 0));
    EXPECT_FALSE(lists.append("N255"));
    EXPECT_EQ(lists.names.size(), kMaxComputers);
    EXPECT_EQ(lists.ticked.size(), kMaxComputers);
    EXPECT_EQ(lists.tickedNames().size(), 128u);
    // One past the last valid index, 254: serverName() must give an empty text instead of reading
    // outside the list.
    lists.server = 255;
    EXPECT_EQ(lists.serverName(), "");
    lists.server = 254;
    EXPECT_EQ(lists.serverName(), "N254");
    lists.clear();
    EXPECT_TRUE(lists.names.empty());
    EXPECT_EQ(lists.server, -1);
}

// A reader that fails a given number of times before it reads the file.
struct FlakyReader {
    int failures;
    int calls = 0;
    std::optional<std::string> operator()(const std::string& path) {
        // The call is counted before the comparison: with failures = 2, calls 1 and 2 give nullopt
        // and call 3 reads the file; with 0 the first call reads it.
        return ++calls <= failures ? std::nullopt : readFirstLine(path);
    }
};

// Pauses lie between tries, so there is one fewer than the tries made when the bound is reached: 5
// tries give 4 waits. An error in the first line deletes the file, whereas giving up leaves it in
// place.
TEST(Probe, OutcomesAndBoundedRetry) {
    test::TempWorld w;
    struct Case {
        const char* what;
        std::optional<std::string> liste;  // nullopt: absent
        int failures;                      // reads that fail before one succeeds
        bool succeeds;
        bool listeStays;
        int waits;
    } cases[] = {
        {"absent", std::nullopt, 0, false, false, 0},
        {"listing", kListing, 0, true, true, 0},
        {"empty file", "", 0, true, true, 0},
        {"error first line", "Erreur 6118: La liste des serveurs n'est pas disponible.\r\n\\\\PC1\r\n", 0, false, false,
         0},
        {"error in small letters", "system error 53\r\n", 0, false, false, 0},
        {"error on a later line only", "\\\\PC1\r\nErreur\r\n", 0, true, true, 0},
        {"unreadable twice, then read", kListing, 2, true, true, 2},
        {"still being written when the bound is reached", kListing, 1000, false, true, 4},
    };
    for (const auto& c : cases) {
        // Several rows leave the file behind, and the absent row and the later ones need a clean
        // start.
        win::DeleteFile("c:\\liste.dat");
        if (c.liste) {
            ASSERT_TRUE(win::WriteFileBytes("c:\\liste.dat", *c.liste));
        }
        int waits = 0;
        // Only the pause and the 5 tries are given. The interval keeps its default, which the
        // lambda checks as 100 ms, and no real time passes.
        ProbeRetry retry{[&](std::chrono::milliseconds pause) {
                             EXPECT_EQ(pause, std::chrono::milliseconds(100));
                             ++waits;
                         },
                         5};
        FlakyReader reader{c.failures};
        EXPECT_EQ(probeNetViewList(retry, std::ref(reader)), c.succeeds) << c.what;
        EXPECT_EQ(win::FileExists("c:\\liste.dat"), c.listeStays) << c.what;
        EXPECT_EQ(waits, c.waits) << c.what;
    }
    // A folder of that name is no file: the probe fails at once.
    win::DeleteFile("c:\\liste.dat");
    ASSERT_TRUE(win::CreateDirectory("c:\\liste.dat"));
    // This ProbeRetry has an empty `wait`, and calling an empty std::function throws, so a probe
    // that paused here would fail the test.
    EXPECT_FALSE(probeNetViewList(ProbeRetry{}));
}

TEST(Probe, FileGoneWhileWaiting) {
    test::TempWorld w;
    ASSERT_TRUE(win::WriteFileBytes("c:\\liste.dat", kListing));
    // The pause itself removes the file, which places the loss exactly between the first and the
    // second try.
    ProbeRetry retry{[](std::chrono::milliseconds) { win::DeleteFile("c:\\liste.dat"); }};
    FlakyReader reader{1};
    // std::ref matters: std::function would otherwise copy the reader, and the calls would be
    // counted in the copy.
    EXPECT_FALSE(probeNetViewList(retry, std::ref(reader)));
    // One call shows that the probe looks for the file again before each read and stops, although
    // 30 tries were allowed.
    EXPECT_EQ(reader.calls, 1);
}

struct Choice {
    const char* what;
    // The contents of the three files set up before the call, in the order c:\liste.dat,
    // c:\listo.dat, c:\listOrdi.dat.
    std::optional<std::string> liste, listo, listOrdi;  // nullopt: absent
    std::optional<MsgResult> answer;                    // the stored-list question, when it is asked
    ListOutcome outcome;
    Names names;
    int server;
    // Whether the two input files still exist afterwards. They are deleted when the fresh list is
    // built from them, so both stay when a stored list is taken after a good probe.
    bool listeStays, listoStays;
};

// The rows combine the probe's result, the presence of a stored list and the answer. A refused
// stored list leads to the fresh list after a good probe, and to NotFound after a failed one.
TEST(ChooseComputerList, EveryPath) {
    const std::string errorListing = "Erreur 6118: pas de liste\r\n";
    const std::string stored = storedList("POSTE2", {"POSTE2", "POSTE3"});
    const Choice cases[] = {
        {"fresh list merged with the enumeration",
         kListing,
         "poste2\r\nPOSTE4\r\n",
         std::nullopt,
         std::nullopt,
         ListOutcome::Found,
         {"POSTE1", "POSTE2", "POSTE3", "POSTE4"},
         -1,
         false,
         false},
        {"empty net view output, names from the enumeration",
         "",
         "A\r\nB\r\n",
         std::nullopt,
         std::nullopt,
         ListOutcome::Found,
         {"A", "B"},
         -1,
         false,
         false},
        {"nothing found",
         std::nullopt,
         "A\r\n",
         std::nullopt,
         std::nullopt,
         ListOutcome::NotFound,
         {"OLD"},
         0,
         false,
         true},
        {"net view error, no stored list",
         errorListing,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         ListOutcome::NotFound,
         {"OLD"},
         0,
         false,
         false},
        {"failed probe, stored list taken",
         errorListing,
         "A\r\n",
         stored,
         MsgResult::Yes,
         ListOutcome::Found,
         {"POSTE2", "POSTE3"},
         0,
         false,
         true},
        {"failed probe, stored list refused",
         errorListing,
         "A\r\n",
         stored,
         MsgResult::No,
         ListOutcome::NotFound,
         {"OLD"},
         0,
         false,
         true},
        {"probe succeeded, stored list taken",
         kListing,
         "A\r\n",
         stored,
         MsgResult::Yes,
         ListOutcome::Found,
         {"POSTE2", "POSTE3"},
         0,
         true,
         true},
        {"probe succeeded, stored list refused",
         kListing,
         "A\r\n",
         stored,
         MsgResult::No,
         ListOutcome::Found,
         {"POSTE1", "POSTE2", "POSTE3", "A"},
         -1,
         false,
         false},
    };
    for (const auto& c : cases) {
        // A new world for each row, so that files and queued answers of one row cannot reach the
        // next.
        test::TempWorld w;
        if (c.liste) {
            ASSERT_TRUE(win::WriteFileBytes("c:\\liste.dat", *c.liste));
        }
        if (c.listo) {
            ASSERT_TRUE(win::WriteFileBytes("c:\\listo.dat", *c.listo));
        }
        if (c.listOrdi) {
            ASSERT_TRUE(win::WriteFileBytes("c:\\listOrdi.dat", *c.listOrdi));
        }
        // The answer must be queued before the call, as the question is put during it.
        if (c.answer) w.messages().queue(*c.answer);
        // One unticked name, selected as server, stands for an earlier choice. NotFound must leave
        // OLD and server 0; Found must replace them, even where the new server is again 0.
        ComputerSelection lists = listsOf({"OLD"});
        lists.ticked = {false};
        lists.server = 0;
        EXPECT_EQ(chooseComputerList(lists, ProbeRetry{}), c.outcome) << c.what;
        EXPECT_EQ(lists.names, c.names) << c.what;
        EXPECT_EQ(lists.server, c.server) << c.what;
        // Ticks are checked for Found alone, the outcome that promises every name ticked.
        if (c.outcome == ListOutcome::Found) {
            EXPECT_EQ(lists.ticked, std::vector<bool>(c.names.size(), true)) << c.what;
        }
        EXPECT_EQ(win::FileExists("c:\\liste.dat"), c.listeStays) << c.what;
        EXPECT_EQ(win::FileExists("c:\\listo.dat"), c.listoStays) << c.what;
        // The stored list outlives every path, whether it is taken or refused.
        EXPECT_EQ(win::FileExists("c:\\listOrdi.dat"), c.listOrdi.has_value()) << c.what;
        const auto& shown = w.messages().shown();
        // The question comes once when a stored list exists and not at all otherwise. ASSERT
        // guards shown[0] below, which needs an entry.
        ASSERT_EQ(shown.size(), c.answer ? 1u : 0u) << c.what;
        if (c.answer) {
            EXPECT_EQ(shown[0].text, "Voulez-vous utiliser v\xF4tre ancienne liste des ordinateurs ?");
            EXPECT_EQ(shown[0].kind, MsgKind::Information);
            EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
        }
    }
}

// There is no c:\liste.dat here, so the probe fails and Yes is the way to Found. The stored file
// then adds nothing, and the current names must survive, which forbids emptying the lists before
// the file is known to be there.
TEST(ChooseComputerList, StoredListGoneBeforeTheAnswerKeepsTheLists) {
    test::TempWorld w;
    ASSERT_TRUE(win::WriteFileBytes("c:\\listOrdi.dat", storedList("A", {"A"})));
    w.messages().queue(MsgResult::Yes);
    // Runs while the question is shown: the file exists when the question is decided on and is
    // gone when the answer is acted upon.
    w.messages().onShow = [](const platform::MessageRecord&) { win::DeleteFile("c:\\listOrdi.dat"); };
    ComputerSelection lists = listsOf({"PC1"});
    EXPECT_EQ(chooseComputerList(lists, ProbeRetry{}), ListOutcome::Found);
    EXPECT_EQ(lists.names, Names{"PC1"});
    EXPECT_EQ(lists.ticked, std::vector<bool>{true});
}

}  // namespace
}  // namespace tvm::network
