// The folder index kept within a FolderIndexScope must answer as reading the
// folder does: same entries found, same short names, nothing stale after the
// layer or someone outside changed the folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/volume/folder/folder_view.h"
#include "tests/support/temp_world.h"

namespace tvm::win {
namespace {

namespace fs = std::filesystem;
using test::TempWorld;

// What a script sees of the world, line by line.
class Transcript {
public:
    void exists(const std::string& path) { out_ += path + (FileExists(path) ? " file\n" : " absent\n"); }
    void shortPath(const std::string& path) { out_ += path + " -> " + GetShortPathName(path).value_or("?") + "\n"; }
    void listing(const std::string& folder) {
        for (const auto& e : FindFiles(folder + "\\*.*")) out_ += "  " + e.name + " = " + e.shortName + "\n";
    }
    void note(const std::string& s, bool ok) { out_ += s + (ok ? " ok\n" : " failed\n"); }
    const std::string& text() const { return out_; }

private:
    std::string out_;
};

// A file made from outside the layer: no short name stored for it. The
// folder's time is moved on so the change is seen whatever the clock's grain.
void makeOutside(TempWorld& w, const std::string& folder, const std::string& name) {
    const fs::path dir = w.host(folder);
    std::ofstream(dir / name) << "outside";
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

struct Scenario {
    const char* name;
    std::function<void(TempWorld&, Transcript&)> run;
};

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"many names of one basis, then one deleted and its number taken again",
         [](TempWorld&, Transcript& t) {
             ForceDirectories("C:\\Prog");
             for (int i = 0; i < 12; ++i)
                 WriteFileBytes("C:\\Prog\\Programme numero " + std::to_string(i) + ".txt", "x");
             t.note("delete 3", DeleteFile("C:\\Prog\\PROGRAMME NUMERO 3.TXT"));
             t.note("delete 10", DeleteFile("C:\\Prog\\PROGRA~11.TXT"));
             WriteFileBytes("C:\\Prog\\Programme suivant.txt", "y");
             WriteFileBytes("C:\\Prog\\Programme dernier.txt", "y");
             t.exists("C:\\prog\\programme numero 3.txt");
             t.exists("C:\\prog\\programme numero 4.txt");
             t.exists("C:\\prog\\PROGRA~5.TXT");
             t.shortPath("C:\\Prog\\Programme suivant.txt");
             t.shortPath("C:\\Prog\\Programme dernier.txt");
             t.listing("C:\\Prog");
         }},
        {"names replaced one by one as a second installation does, and a number freed for another basis",
         [](TempWorld&, Transcript& t) {
             ForceDirectories("C:\\Rapports");
             const auto annual = [](int i) { return "C:\\Rapports\\Rapport annuel " + std::to_string(i) + ".txt"; };
             // RAPPOR~1..~9, then RAPPO~10 and RAPPO~11.
             for (int i = 0; i < 11; ++i) WriteFileBytes(annual(i), "a");
             // RAPPOS~1..~9, then RAPPO~12: the five-letter names are shared.
             for (int i = 0; i < 10; ++i)
                 WriteFileBytes("C:\\Rapports\\Rapposition " + std::to_string(i) + ".txt", "b");
             for (int i = 0; i < 11; ++i) {
                 t.note("delete", DeleteFile(annual(i)));
                 WriteFileBytes(annual(i), "c");
             }
             t.note("delete RAPPO~10", DeleteFile("C:\\Rapports\\RAPPO~10.TXT"));
             WriteFileBytes("C:\\Rapports\\Rapposition 10.txt", "d");
             t.shortPath("C:\\Rapports\\Rapposition 10.txt");
             t.note("delete RAPPOR~3", DeleteFile("C:\\Rapports\\RAPPOR~3.TXT"));
             WriteFileBytes("C:\\Rapports\\Rapport mensuel.txt", "e");
             t.shortPath("C:\\Rapports\\Rapport mensuel.txt");
             t.listing("C:\\Rapports");
         }},
        {"writes and deletes drawn at random among names of two bases that share their numbered names, and "
         "names put there from outside",
         [](TempWorld& w, Transcript& t) {
             ForceDirectories("C:\\Hasard");
             // Enough names of one basis to reach the five- and four-letter
             // numbered names (~10, ~100), and a second basis that meets
             // them there; some by another extension.
             std::vector<std::string> pool;
             for (int i = 0; i < 110; ++i) pool.push_back("Rapport annuel " + std::to_string(i) + ".txt");
             for (int i = 0; i < 12; ++i) pool.push_back("Rapposition " + std::to_string(i) + ".txt");
             for (int i = 0; i < 6; ++i) pool.push_back("Rapport annuel " + std::to_string(i) + ".doc");
             for (const auto& name : pool) WriteFileBytes("C:\\Hasard\\" + name, "x");
             // Of the same basis, first made from outside (no short name
             // stored), then written and deleted like the others.
             for (int i = 0; i < 20; ++i) pool.push_back("Rapport externe " + std::to_string(i) + ".txt");
             std::mt19937 pick(20261217);
             for (int step = 0; step < 800; ++step) {
                 const std::string name = pool[pick() % pool.size()];
                 const std::string path = "C:\\Hasard\\" + name;
                 const auto what = pick() % 40;
                 if (what < 22) {
                     t.note("write", WriteFileBytes(path, "x"));
                 } else if (what < 34) {
                     t.note("delete", DeleteFile(path));
                 } else if (what < 38) {
                     if (const auto shortPath = GetShortPathName(path))
                         t.note("delete " + *shortPath, DeleteFile(*shortPath));
                 } else if (!FileExists(path)) {
                     makeOutside(w, "C:\\Hasard", name);
                 }
             }
             t.listing("C:\\Hasard");
         }},
        {"entries made from outside get their numbers fixed before a newcomer",
         [](TempWorld& w, Transcript& t) {
             ForceDirectories("C:\\Docs");
             WriteFileBytes("C:\\Docs\\Document long.txt", "a");
             makeOutside(w, "C:\\Docs", "Document ajoute.txt");
             makeOutside(w, "C:\\Docs", "DOCUMENT LONG.txt");
             WriteFileBytes("C:\\Docs\\Document nouveau.txt", "b");
             t.exists("C:\\docs\\document ajoute.TXT");
             t.exists("C:\\Docs\\DOCUME~2.TXT");
             t.note("delete namesake", DeleteFile("C:\\Docs\\Document long.txt"));
             t.listing("C:\\Docs");
         }},
        {"folders removed, renamed and made again",
         [](TempWorld&, Transcript& t) {
             ForceDirectories("C:\\Arbre\\Branche longue\\Feuille");
             WriteFileBytes("C:\\Arbre\\Branche longue\\Feuille\\Fichier long.txt", "f");
             t.note("move", MoveFile("C:\\Arbre\\Branche longue", "C:\\Arbre\\Autre branche"));
             t.exists("C:\\Arbre\\Branche longue\\Feuille\\Fichier long.txt");
             t.exists("C:\\arbre\\autre branche\\feuille\\fichier long.txt");
             t.note("delete", DeleteFile("C:\\Arbre\\Autre branche\\Feuille\\Fichier long.txt"));
             t.note("rmdir", RemoveDirectory("C:\\Arbre\\AUTRE BRANCHE\\feuille"));
             t.note("mkdir", CreateDirectory("C:\\Arbre\\Autre branche\\FEUILLE"));
             WriteFileBytes("C:\\Arbre\\Autre branche\\Feuille\\Fichier long.txt", "g");
             t.shortPath("C:\\Arbre\\Autre branche\\Feuille\\Fichier long.txt");
             t.note("copy", CopyFile("C:\\Arbre\\Autre branche\\Feuille\\Fichier long.txt",
                                     "C:\\Arbre\\Copie du fichier.txt", true));
             t.shortPath("C:\\Arbre\\Copie du fichier.txt");
             t.listing("C:\\Arbre");
         }},
        {"paths through folders named in another case or by their short names, as they move",
         [](TempWorld&, Transcript& t) {
             ForceDirectories("C:\\Dossier long\\Sous dossier");
             t.note("write", WriteFileBytes("C:\\DOSSIER LONG\\sous dossier\\Premier fichier.txt", "a"));
             t.exists("C:\\DOSSIE~1\\SOUSDO~1\\PREMIE~1.TXT");
             t.note("move", MoveFile("C:\\dossier long", "C:\\Autre dossier"));
             t.exists("C:\\DOSSIE~1\\SOUSDO~1\\PREMIE~1.TXT");
             t.exists("C:\\AUTRED~1\\SOUSDO~1\\PREMIE~1.TXT");
             t.note("write", WriteFileBytes("C:\\Dossier long\\Sous dossier\\Second fichier.txt", "b"));
             t.note("force", ForceDirectories("C:\\Dossier long\\Sous dossier"));
             t.note("write", WriteFileBytes("C:\\dossier long\\SOUS DOSSIER\\Second fichier.txt", "b"));
             t.shortPath("C:\\Dossier long\\Sous dossier\\Second fichier.txt");
             t.note("delete", DeleteFile("C:\\AUTRED~1\\SOUSDO~1\\PREMIE~1.TXT"));
             t.note("rmdir", RemoveDirectory("C:\\Autre dossier\\sous dossier"));
             t.exists("C:\\AUTRED~1\\SOUSDO~1\\PREMIE~1.TXT");
             t.note("write", WriteFileBytes("C:\\AUTRED~1\\SOUSDO~1\\PREMIE~1.TXT", "c"));
             t.listing("C:\\Dossier long\\Sous dossier");
             t.listing("C:\\Autre dossier");
         }},
    };
    return all;
}

std::string play(const Scenario& s, bool indexed) {
    TempWorld w;
    Transcript t;
    std::optional<FolderIndexScope> scope;
    if (indexed) scope.emplace();
    s.run(w, t);
    return t.text();
}

TEST(FolderIndexTest, AnswersAsReadingTheFolderDoes) {
    for (const auto& s : scenarios()) {
        SCOPED_TRACE(s.name);
        const std::string plain = play(s, false);
        EXPECT_EQ(play(s, true), plain);
        EXPECT_NE(plain.find(" = "), std::string::npos);  // the listing was not empty
    }
}

TEST(FolderIndexTest, NothingStaleAfterChangesFromOutside) {
    TempWorld w;
    FolderIndexScope scope;
    ASSERT_TRUE(ForceDirectories("C:\\Dossier"));
    ASSERT_TRUE(WriteFileBytes("C:\\Dossier\\Nom assez long.txt", "a"));
    EXPECT_FALSE(FileExists("C:\\Dossier\\AUTRE NOM LONG.TXT"));  // the folder is indexed now

    makeOutside(w, "C:\\Dossier", "Autre nom long.txt");
    EXPECT_TRUE(FileExists("C:\\Dossier\\AUTRE NOM LONG.TXT"));

    // Removed from outside: no longer found without case, and its number is free.
    fs::remove(w.host("C:\\Dossier\\Nom assez long.txt"));
    makeOutside(w, "C:\\Dossier", "x.txt");
    EXPECT_FALSE(FileExists("C:\\Dossier\\NOM ASSEZ LONG.TXT"));
    EXPECT_FALSE(FileExists("C:\\Dossier\\NOMASS~1.TXT"));
    ASSERT_TRUE(WriteFileBytes("C:\\Dossier\\Nom assez long bis.txt", "b"));
    EXPECT_EQ(GetShortPathName("C:\\Dossier\\Nom assez long bis.txt"), "C:\\DOSSIER\\NOMASS~1.TXT");
}

// Within a scope a name the index knows free is not asked of the host: a
// file made from outside right after one the layer made or removed there is
// still found, by its own name and without case.
TEST(FolderIndexTest, AFileMadeFromOutsideAfterTheLayersOwnChangeIsFound) {
    const struct {
        const char* name;
        std::function<bool()> act;
    } acts[] = {
        {"a file made", [] { return WriteFileBytes("C:\\Dossier\\Nouveau fichier.txt", "n"); }},
        {"a file removed", [] { return DeleteFile("C:\\Dossier\\Premier fichier.txt"); }},
    };
    for (const auto& act : acts) {
        SCOPED_TRACE(act.name);
        TempWorld w;
        FolderIndexScope scope;
        ASSERT_TRUE(ForceDirectories("C:\\Dossier"));
        ASSERT_TRUE(WriteFileBytes("C:\\Dossier\\Premier fichier.txt", "a"));
        EXPECT_FALSE(FileExists("C:\\Dossier\\Du dehors.txt"));  // the folder is indexed now
        ASSERT_TRUE(act.act());
        makeOutside(w, "C:\\Dossier", "Du dehors.txt");
        EXPECT_TRUE(FileExists("C:\\Dossier\\Du dehors.txt"));
        EXPECT_TRUE(FileExists("C:\\Dossier\\DU DEHORS.TXT"));
        EXPECT_EQ(GetShortPathName("C:\\Dossier\\Du dehors.txt"), "C:\\DOSSIER\\DUDEHO~1.TXT");
    }
}

TEST(FolderIndexTest, NamesakesStillProtectedWithinAScope) {
    TempWorld w;
    FolderIndexScope scope;
    ASSERT_TRUE(ForceDirectories("C:\\Casse"));
    ASSERT_TRUE(WriteFileBytes("C:\\Casse\\Lettre.txt", "layer"));
    EXPECT_TRUE(FileExists("C:\\Casse\\LETTRE.TXT"));
    makeOutside(w, "C:\\Casse", "LETTRE.TXT");
    // Two entries for one Windows name: the delete is refused, the write goes
    // into the one picked (first in byte order) and leaves the other alone.
    EXPECT_FALSE(DeleteFile("C:\\Casse\\lettre.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(WriteFileBytes("C:\\Casse\\lettre.txt", "new"));
    std::ifstream in(w.host("C:\\Casse") / "Lettre.txt");
    std::string layer((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(layer, "layer");
}

// A folder whose listing takes several reads from the kernel is read whole,
// with and without an index: a name without its case is found wherever it
// lies in the listing.
TEST(FolderIndexTest, AFolderOfManyLongNamesIsReadWhole) {
    TempWorld w;
    ASSERT_TRUE(ForceDirectories("C:\\Grand"));
    const fs::path dir = w.host("C:\\Grand");
    auto nameOf = [](int i) {
        return "Fichier au nom assez long pour remplir vite la liste n" + std::to_string(i) + ".txt";
    };
    for (int i = 0; i < 600; ++i) std::ofstream(dir / nameOf(i)) << i;
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        std::optional<FolderIndexScope> scope;
        if (indexed) scope.emplace();
        for (const int i : {0, 1, 299, 598, 599}) {
            std::string upper = nameOf(i);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_TRUE(FileExists("C:\\Grand\\" + upper)) << i;
        }
        EXPECT_FALSE(FileExists("C:\\Grand\\" + nameOf(600)));
        EXPECT_EQ(FindFiles("C:\\Grand\\*.txt").size(), 600u);
    }
}

// The index keys a folder by the text fs::path's parent_path() gives for an
// entry in it: the layer's split must cut every host path the same way,
// including those it does not make itself.
TEST(FolderIndexTest, HostPathsAreCutAsFilesystemPathsCutThem) {
    for (const char* host : {"/w/computers/POSTE1/drives/C/a.txt", "/w/C/Dossier très long/fichier.dat", "/a", "/",
                             "relative/name", "name", "/w/C/dir/", "/w//C//x", "/w/C/.", "/w/C/..", "//x", ""}) {
        SCOPED_TRACE(host);
        const fs::path p(host);
        const detail::HostSplit at = detail::splitHost(p);
        EXPECT_EQ(at.folder, p.parent_path().native());
        EXPECT_EQ(at.name, p.filename().native());
    }
}

}  // namespace
}  // namespace tvm::win
