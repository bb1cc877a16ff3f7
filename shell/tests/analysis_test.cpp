// The network analysis as a user runs it: "Analyse", the timer's tick, the
// list of computers or the password path; on Windows 98, on Windows ME and
// without a product name; with a stored list of an earlier installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "auxwin/information_window.h"
#include "network/computer_list.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "worldtools/worldgen.h"
#include "shell/application.h"
#include "shell/installer_window.h"
#include "shell/tests/shell_support.h"
#include "ui/cp1252.h"

namespace {

using namespace tvm;
using namespace tvm::shell;
using platform::MsgButtons;
using platform::MsgKind;
using platform::MsgResult;
using platform::WindowsFlavour;
using Names = std::vector<std::string>;

const Names kMemo1Choix = {
    "1) Choisissez l'ordinateur serveur.",
    "2) Dans la liste des ordinateurs, choisissez les ordinateurs devant fonctionner",
    "   avec Tavelmo.",
    "3) Appuyez sur le bouton pr\xE9-installation.",
};
const Names kMemo1MotDePasse = {
    "Vous devez saisir le mot de passe qui vous permet sous Windows d'avoir acc\xE8s au r\xE9seau pour que Tavelmo "
    "puisse s'installer.",
    "Pour cela, appuyez sur le bouton Mot de passe.",
};
const char* const kNonTrouvee = "La liste des ordinateurs du r\xE9seau n'a pas \xE9t\xE9 trouv\xE9";
const char* const kAncienneListe = "Voulez-vous utiliser v\xF4tre ancienne liste des ordinateurs ?";

platform::WorldSpec threeComputers(WindowsFlavour running = WindowsFlavour::Win98, bool network = true) {
    platform::WorldSpec plan = platform::defaultWorldSpec();
    plan.computers[0].windows = running;
    plan.networkAvailable = network;
    return plan;
}

// The listing the separate "net view" process writes, once it is whole.
// Polled without running the event loop, so the timer cannot tick meanwhile.
bool waitForListing() {
    for (int i = 0; i < 6000; ++i) {
        auto text = win::ReadFileBytes("c:\\liste.dat");
        if (text && (text->find("La commande s'est termin") != std::string::npos ||
                     (text->starts_with("Erreur") && text->ends_with("\r\n"))))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Runs the event loop until `done`; the bound only keeps a broken build from hanging.
template <class F>
bool loopUntil(F done) {
    for (int i = 0; i < 6000 && !done(); ++i) QTest::qWait(10);
    return done();
}

class Analysis {
public:
    explicit Analysis(const platform::WorldSpec& plan) : w(plan) {
        app = std::make_unique<InstallerApp>();
        f = app->form1();
    }

    test::TempWorld w;
    platform::ScopedResources res{
        {{"RNE", "0691234AB"}, {"ECOLE", "Ecole Jules Ferry"}, {"VILLE", "Lyon"}, {"CODE", "69001"}}};
    std::unique_ptr<InstallerApp> app;
    TForm1* f = nullptr;

    template <class T = QWidget>
    T* ctl(const char* name) {
        T* c = f->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QToolButton* button(const char* name) { return ctl<QToolButton>(name); }
    QListWidget* list() { return ctl<QListWidget>("CheckListBox1"); }
    QComboBox* combo() { return ctl<QComboBox>("ComboBox1"); }
    QTimer* timer() { return ctl<QTimer>("TimerAnalyse"); }
    Names memo1() { return ui::lines(ctl<QPlainTextEdit>("Memo1")); }

    // Information window, site form, "Installation en réseau": the "Analyse" button shows.
    void reachAnalyse() {
        app->form2()->show();
        QTest::mouseClick(app->form2()->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        f->FormActivate(f);
        QTest::keyClicks(ctl<QLineEdit>("EAdresse"), "3 rue Haute");
        w.messages().queue(MsgResult::Yes);
        QTest::mouseClick(ctl<QPushButton>("Button1"), Qt::LeftButton);
        test::continueFdbWhenShown(app->fdb());
        QTest::mouseClick(button("SpeedButton5"), Qt::LeftButton);
        ASSERT_TRUE(button("SpeedButton1")->isVisible());
        w.messages().clear();
    }

    void pressAnalyse() { QTest::mouseClick(button("SpeedButton1"), Qt::LeftButton); }

    // The listing written, then the tick of TimerAnalyse through the event loop.
    void letTheTimerTick() {
        ASSERT_TRUE(waitForListing());
        ASSERT_TRUE(loopUntil([&] { return !timer()->isActive(); }));
    }

    // The tick as the timer gives it, once the listing is whole.
    void tick() {
        ASSERT_TRUE(waitForListing());
        f->TimerAnalyseTimer(timer());
    }

    Names items() {
        Names out;
        for (int i = 0; i < list()->count(); ++i) out.push_back(ui::cp(list()->item(i)->text()));
        return out;
    }
    Names comboItems() {
        Names out;
        for (int i = 0; i < combo()->count(); ++i) out.push_back(ui::cp(combo()->itemText(i)));
        return out;
    }
    bool allTicked() {
        for (int i = 0; i < list()->count(); ++i)
            if (list()->item(i)->checkState() != Qt::Checked) return false;
        return true;
    }

    // Phase 6: the choice of server and computers.
    void expectChoice(const Names& names, int server) {
        EXPECT_EQ(items(), names);
        EXPECT_EQ(comboItems(), names);
        EXPECT_EQ(combo()->currentIndex(), server);
        EXPECT_TRUE(allTicked());
        for (const char* shown : {"Label3", "Label4", "ComboBox1", "CheckListBox1", "ButtonInfo", "SpeedButton2"})
            EXPECT_TRUE(ctl(shown)->isVisible()) << shown;
        EXPECT_FALSE(ctl("LabelA")->isVisible());
        EXPECT_EQ(memo1(), kMemo1Choix);
        EXPECT_TRUE(button("SpeedButton2")->isEnabled());
        EXPECT_FALSE(button("SpeedButton1")->isEnabled());
        EXPECT_TRUE(button("SpeedButton4")->isEnabled());
        EXPECT_FALSE(button("BtnRedem")->isVisible());
        EXPECT_FALSE(timer()->isActive());
    }

    // Phase 7: the list was not found.
    void expectPasswordNeeded(bool analyseOn) {
        ASSERT_FALSE(w.messages().shown().empty());
        const auto& box = w.messages().shown().back();
        EXPECT_EQ(box.text, kNonTrouvee);
        EXPECT_EQ(box.kind, MsgKind::Warning);
        EXPECT_EQ(box.buttons, MsgButtons::Ok);
        EXPECT_TRUE(button("BtnRedem")->isVisible());
        EXPECT_FALSE(button("SpeedButton2")->isVisible());
        EXPECT_EQ(memo1(), kMemo1MotDePasse);
        EXPECT_EQ(button("SpeedButton1")->isEnabled(), analyseOn);
        EXPECT_TRUE(button("SpeedButton4")->isEnabled());
        EXPECT_FALSE(ctl("LabelA")->isVisible());
        EXPECT_FALSE(timer()->isActive());
    }
};

std::string storedList(const std::string& server, const Names& list) {
    std::string text = "[NOM SERVEUR]\r\n" + server +
                       "\r\n[NOM ORDINATEUR]\r\nPOSTE1\r\n[ATTENTE DEMARRAGE]\r\n3\r\n"
                       "[LISTE DES ORDINATEURS DU RESEAU]\r\n";
    for (const auto& n : list) text += n + "\r\n";
    return text;
}

void setProductName(test::TempWorld& w, const std::optional<std::string>& name) {
    platform::RegistryFile file(w.world().registryFile("POSTE1"));
    ASSERT_TRUE(file.update([&](platform::RegistryHive& h) {
        const char* key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
        if (name) {
            h.setValue(key, "ProductName", platform::RegValue::string(*name));
        } else {
            h.deleteValue(key, "ProductName");
        }
    }));
}

TEST(AnalysisWindow, ThreeComputersAnalysedAndAllTicked) {
    Analysis a(threeComputers());
    a.reachAnalyse();
    a.pressAnalyse();

    // Phase 5: analysing.
    EXPECT_TRUE(a.ctl("LabelA")->isVisible());
    EXPECT_EQ(ui::cp(a.ctl<QLabel>("LabelA")->text()), "Analyse en cours, Veuillez patienter ...");
    EXPECT_FALSE(a.button("SpeedButton4")->isEnabled());
    EXPECT_TRUE(a.timer()->isActive());
    EXPECT_EQ(a.timer()->interval(), 2000);
    EXPECT_FALSE(a.ctl("Panel3")->isVisible());
    EXPECT_FALSE(a.list()->isVisible());  // Windows 98: no walk of the neighbourhood
    EXPECT_FALSE(win::FileExists("c:\\listo.dat"));

    a.letTheTimerTick();
    a.expectChoice({"POSTE1", "POSTE2", "POSTE3"}, -1);
    EXPECT_TRUE(a.w.messages().shown().empty());
    EXPECT_FALSE(win::FileExists("c:\\liste.dat"));
    bool started = false;
    for (const auto& line : platform::journalLines("POSTE1"))
        started |= line.ends_with(" EXEC command.com /C net view >>c:\\liste.dat");
    EXPECT_TRUE(started);

    // The user unticks a computer and picks the server; the lists are theirs.
    a.list()->item(1)->setCheckState(Qt::Unchecked);
    a.combo()->setCurrentIndex(2);
    EXPECT_EQ(a.list()->item(1)->checkState(), Qt::Unchecked);
}

TEST(AnalysisWindow, ProductNameDecidesTheWalkOfTheNeighbourhood) {
    struct Case {
        std::optional<std::string> productName;  // nullopt: no such value
        bool walks;
    } cases[] = {
        {"Microsoft Windows ME", true},  {"microsoft WINDOWS me", true},   {std::nullopt, true}, {"", true},
        {"Microsoft Windows 98", false}, {"Microsoft Windows ME ", false},
    };
    for (const auto& c : cases) {
        const std::string what = c.productName ? "'" + *c.productName + "'" : "no product name";
        platform::WorldSpec plan = threeComputers();
        platform::ComputerSpec admin;
        admin.name = "ADMIN1";
        admin.workgroup = "ADMIN";
        plan.computers.push_back(admin);
        Analysis a(plan);
        setProductName(a.w, c.productName);
        a.reachAnalyse();
        a.pressAnalyse();
        // The walk ran before "net view" started: the choice is shown, still empty.
        EXPECT_EQ(a.list()->isVisible(), c.walks) << what;
        EXPECT_EQ(win::ReadFileBytes("c:\\listo.dat"),
                  c.walks ? std::optional<std::string>("POSTE1\r\nPOSTE2\r\nPOSTE3\r\nADMIN1\r\n") : std::nullopt)
            << what;
        if (c.walks) {
            EXPECT_EQ(a.list()->count(), 0) << what;
            EXPECT_EQ(a.combo()->count(), 0) << what;
            EXPECT_TRUE(a.button("SpeedButton2")->isVisible()) << what;
            EXPECT_TRUE(a.button("SpeedButton2")->isEnabled()) << what;
            EXPECT_FALSE(a.button("SpeedButton1")->isEnabled()) << what;
            EXPECT_EQ(a.memo1(), kMemo1Choix) << what;
        }
        EXPECT_FALSE(a.button("SpeedButton4")->isEnabled()) << what;
        EXPECT_TRUE(a.timer()->isActive()) << what;

        a.tick();
        // "net view" sees the running computer's workgroup; the walk adds the rest.
        a.expectChoice(c.walks ? Names{"POSTE1", "POSTE2", "POSTE3", "ADMIN1"} : Names{"POSTE1", "POSTE2", "POSTE3"},
                       -1);
        EXPECT_FALSE(win::FileExists("c:\\listo.dat")) << what;
        EXPECT_TRUE(a.w.messages().shown().empty()) << what;
    }
}

TEST(AnalysisWindow, StoredListQuestion) {
    struct Case {
        const char* what;
        bool network;  // false: "net view" reports an error, the probe fails
        MsgResult answer;
        std::optional<Names> names;  // nullopt: the list is not found
        int server;
    } cases[] = {
        {"probe succeeded, Yes", true, MsgResult::Yes, Names{"POSTE2", "POSTE1", "POSTE2"}, 2},
        {"probe succeeded, No", true, MsgResult::No, Names{"POSTE1", "POSTE2", "POSTE3"}, -1},
        {"probe failed, Yes", false, MsgResult::Yes, Names{"POSTE2", "POSTE1", "POSTE2"}, 2},
        {"probe failed, No", false, MsgResult::No, std::nullopt, -1},
    };
    for (const auto& c : cases) {
        Analysis a(threeComputers(WindowsFlavour::Win98, c.network));
        ASSERT_TRUE(win::WriteFileBytes("c:\\listOrdi.dat", storedList("poste2", {"POSTE2", "POSTE1", "POSTE2"})));
        a.reachAnalyse();
        a.pressAnalyse();
        a.w.messages().queue(c.answer);
        a.tick();
        const auto& shown = a.w.messages().shown();
        ASSERT_GE(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].text, kAncienneListe) << c.what;
        EXPECT_EQ(shown[0].kind, MsgKind::Information) << c.what;
        EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo) << c.what;
        if (c.names) {
            EXPECT_EQ(shown.size(), 1u) << c.what;
            a.expectChoice(*c.names, c.server);
        } else {
            EXPECT_EQ(shown.size(), 2u) << c.what;
            a.expectPasswordNeeded(true);
        }
        // The stored list is never deleted here.
        EXPECT_TRUE(win::FileExists("c:\\listOrdi.dat")) << c.what;
    }
}

TEST(AnalysisWindow, NotFoundThenMotDePasseThenAnalyseAgain) {
    Analysis a(threeComputers(WindowsFlavour::Win98, false));
    a.reachAnalyse();
    a.pressAnalyse();
    a.letTheTimerTick();
    EXPECT_EQ(a.w.messages().shown().size(), 1u);
    a.expectPasswordNeeded(true);
    EXPECT_FALSE(win::FileExists("c:\\liste.dat"));  // its first line was an error

    // "Mot de passe" logs the session off through the quit confirmation; No keeps the program.
    a.w.messages().queue(MsgResult::No);
    QTest::mouseClick(a.button("BtnRedem"), Qt::LeftButton);
    EXPECT_EQ(a.w.messages().shown().back().text, kMsgQuitter);
    EXPECT_FALSE(a.button("BtnRedem")->isVisible());
    EXPECT_EQ(a.memo1(), Names{"Appuyez sur le bouton Analyse."});
    EXPECT_FALSE(a.app->terminated());

    // The network is back: "Analyse" again finds the list.
    a.w.world().desc().network.available = true;
    a.w.world().save();
    a.w.messages().clear();
    a.pressAnalyse();
    a.tick();
    a.expectChoice({"POSTE1", "POSTE2", "POSTE3"}, -1);
    EXPECT_TRUE(a.w.messages().shown().empty());
}

TEST(AnalysisWindow, NoNetworkOnWindowsMe) {
    Analysis a(threeComputers(WindowsFlavour::WinME, false));
    a.reachAnalyse();
    a.pressAnalyse();
    // The walk could not open the network: its box, and no c:\listo.dat.
    ASSERT_EQ(test::boxTexts(a.w), Names{"Erreur1222"});
    EXPECT_EQ(a.w.messages().shown()[0].kind, MsgKind::Plain);
    EXPECT_FALSE(win::FileExists("c:\\listo.dat"));
    a.tick();
    // The walk turned "Analyse" off; the password path leaves it so.
    a.expectPasswordNeeded(false);
}

TEST(AnalysisWindow, SecondAnalysisFindsNoFileOfTheFirst) {
    Analysis a(threeComputers());
    // What an earlier analysis left: its "net view" output and the walk's names.
    ASSERT_TRUE(win::WriteFileBytes("c:\\liste.dat", "\\\\ANCIEN1\r\n"));
    ASSERT_TRUE(win::WriteFileBytes("c:\\listo.dat", "ANCIEN2\r\n"));
    a.reachAnalyse();
    a.pressAnalyse();
    EXPECT_FALSE(win::FileExists("c:\\listo.dat"));
    a.tick();
    a.expectChoice({"POSTE1", "POSTE2", "POSTE3"}, -1);
}

TEST(AnalysisWindow, NoMoreThan255Computers) {
    platform::WorldSpec plan = threeComputers(WindowsFlavour::WinME);
    plan.computers.resize(1);
    for (int i = 0; i < 299; ++i) {
        platform::ComputerSpec c;
        char name[16];
        std::snprintf(name, sizeof name, "PC%03d", i);
        c.name = name;
        c.workgroup = i < 150 ? "ECOLE" : "ADMIN";
        c.drives = {'C'};
        plan.computers.push_back(c);
    }
    Analysis a(plan);
    a.reachAnalyse();
    a.pressAnalyse();
    a.tick();
    EXPECT_EQ(a.list()->count(), 255);
    EXPECT_EQ(a.combo()->count(), 255);
    EXPECT_TRUE(a.allTicked());
    EXPECT_EQ(ui::cp(a.list()->item(254)->text()), "PC253");
}

// Not a test: the speed of the whole analysis on 300 computers in five
// workgroups. bench/analysis_bench.sh runs it.
TEST(AnalysisWindow, DISABLED_Bench300Computers) {
    for (WindowsFlavour flavour : {WindowsFlavour::Win98, WindowsFlavour::WinME}) {
        platform::WorldSpec plan;
        plan.computers.clear();
        for (int i = 0; i < 300; ++i) {
            platform::ComputerSpec c;
            char name[16];
            std::snprintf(name, sizeof name, "PC%03d", i + 1);
            c.name = name;
            c.workgroup = "GROUPE" + std::to_string(i % 5 + 1);
            c.windows = i == 0 ? flavour : WindowsFlavour::Win98;
            c.drives = {'C'};
            plan.computers.push_back(c);
        }
        Analysis a(plan);
        a.reachAnalyse();
        QElapsedTimer clock;
        clock.start();
        a.pressAnalyse();
        const qint64 click = clock.elapsed();
        ASSERT_TRUE(waitForListing());
        const qint64 listing = clock.elapsed();
        const qint64 beforeTick = clock.elapsed();
        a.f->TimerAnalyseTimer(a.timer());
        const qint64 liste = clock.elapsed() - beforeTick;
        ASSERT_TRUE(a.allTicked());
        // The tick comes 2000 ms after the click; what runs after it, or is not done by then, is the cost.
        const qint64 beyond = std::max<qint64>(0, std::max(click, listing) - 2000) + liste;
        const char* windows = flavour == WindowsFlavour::WinME ? "Windows ME" : "Windows 98";
        std::printf(
            "BENCH %s: click handler %lld ms, listing written %lld ms after the click, ListeExist %lld ms, "
            "%d computers ticked; beyond the 2 s tick: %lld ms\n",
            windows, static_cast<long long>(click), static_cast<long long>(listing), static_cast<long long>(liste),
            a.list()->count(), static_cast<long long>(beyond));

        // The same through the real timer: from the click to the ticked list.
        Analysis b(plan);
        b.reachAnalyse();
        clock.restart();
        b.pressAnalyse();
        ASSERT_TRUE(loopUntil([&] { return b.list()->count() > 0 && !b.timer()->isActive(); }));
        std::printf("BENCH %s: click to ticked list through the 2000 ms timer: %lld ms\n", windows,
                    static_cast<long long>(clock.elapsed()));
    }
}

}  // namespace
