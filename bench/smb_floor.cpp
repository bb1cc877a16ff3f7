// smb_floor: the floor of the network pre-installation's writes over SMB.
// Reads the network.ini of a world whose servers run ("tvmworld serve"),
// and writes into the first share of every served computer what the
// pre-installation writes there, in the same order, through libsmbclient
// with one client context per server, set up as the platform sets up its
// own, and every URL spelt as network.ini spells the share: each server is
// connected to once, and nothing is asked but open, write and close.
//
//   smb_floor WORLD RUNNING [[+]FILE...]
//
// First the list of computers, listOrdi.dat, into every served computer
// (RUNNING as the server, every computer of network.ini listed, as when all
// are ticked); then each FILE (a host file, written under its own name) into
// every served computer but RUNNING, file after file; a FILE written +FILE
// goes to RUNNING as well (the pre-installation refuses to copy clavy.sys
// onto itself there, but writes closeServer.dat through its own share from
// closeServer.ask). Prints one line:
//   FLOOR computers=N served=M files=F seconds=S per_computer_ms=X
// where the time runs from the first context to the last close, and
// per_computer_ms divides it by every computer of network.ini, as the
// pre-installation's own figure does.
//
// A benchmark baseline (bench/smb_floor_bench.sh), not part of the product:
// it stops at the first thing that fails.
#include <fcntl.h>
#include <libsmbclient.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "smb_floor: %s\n", what.c_str());
    std::exit(1);
}

struct Computer {
    std::string name;
    std::string address;  // HOST:PORT; empty when not served
    std::string share;    // the first share, as network.ini names it
    SMBCCTX* ctx = nullptr;
};

std::string trim(const std::string& s) {
    const size_t from = s.find_first_not_of(" \t\r");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t\r") + 1 - from);
}

// The computers of network.ini, in its order.
std::vector<Computer> readNetwork(const std::string& world) {
    std::ifstream in(world + "/network.ini");
    if (!in) die(world + "/network.ini: " + std::strerror(errno));
    std::vector<Computer> out;
    bool inComputer = false;
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            inComputer = line.rfind("[computer ", 0) == 0 && line.back() == ']';
            if (inComputer) out.push_back({line.substr(10, line.size() - 11), "", "", nullptr});
            continue;
        }
        const size_t eq = line.find('=');
        if (!inComputer || eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "smb") out.back().address = value;
        if (key == "share" && out.back().share.empty()) out.back().share = value.substr(0, value.find(':'));
    }
    return out;
}

void guestAuth(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupLength, char* user, int userLength,
               char* password, int passwordLength) {
    if (workgroupLength > 0) workgroup[0] = '\0';
    if (userLength > 0) user[0] = '\0';
    if (passwordLength > 0) password[0] = '\0';
}

// A context with the platform's settings: library defaults only, guest,
// no Kerberos, names without regard to case, 4 seconds to answer.
SMBCCTX* newContext() {
    SMBCCTX* c = smbc_new_context();
    if (!c) die("smbc_new_context");
    smbc_setConfiguration(c, "/dev/null");
    smbc_setDebug(c, 0);
    smbc_setOptionDebugToStderr(c, 1);
    smbc_setOptionUseKerberos(c, 0);
    smbc_setOptionFallbackAfterKerberos(c, 1);
    smbc_setOptionUseCCache(c, 0);
    smbc_setOptionNoAutoAnonymousLogin(c, 0);
    smbc_setOptionCaseSensitive(c, 0);
    smbc_setTimeout(c, 4000);
    smbc_setFunctionAuthDataWithContext(c, guestAuth);
    if (!smbc_init_context(c)) die("smbc_init_context");
    return c;
}

void put(Computer& c, const std::string& name, const std::string& bytes) {
    if (!c.ctx) c.ctx = newContext();
    const std::string url = "smb://" + c.address + "/" + c.share + "/" + name;
    SMBCFILE* f = smbc_getFunctionOpen(c.ctx)(c.ctx, url.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!f) die(url + ": " + std::strerror(errno));
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t w = smbc_getFunctionWrite(c.ctx)(c.ctx, f, bytes.data() + at, bytes.size() - at);
        if (w <= 0) die(url + ": write: " + std::strerror(errno));
        at += static_cast<size_t>(w);
    }
    if (smbc_getFunctionClose(c.ctx)(c.ctx, f) != 0) die(url + ": close: " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: smb_floor WORLD RUNNING [FILE...]\n");
        return 2;
    }
    std::vector<Computer> computers = readNetwork(argv[1]);
    const std::string running = argv[2];
    struct File {
        std::string name, bytes;
        bool toRunning = false;
    };
    std::vector<File> files;
    for (int i = 3; i < argc; ++i) {
        std::string path = argv[i];
        const bool toRunning = path.rfind('+', 0) == 0;
        if (toRunning) path.erase(0, 1);
        std::ifstream in(path, std::ios::binary);
        if (!in) die(path + ": " + std::strerror(errno));
        files.push_back({path.substr(path.rfind('/') + 1),
                         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), toRunning});
    }
    std::string list = "[NOM SERVEUR]\r\n" + running + "\r\n[NOM ORDINATEUR]\r\n";
    std::string names;
    for (const auto& c : computers) names += c.name + "\r\n";

    const auto start = std::chrono::steady_clock::now();
    size_t served = 0, written = 0;
    for (auto& c : computers) {
        if (c.address.empty() || c.share.empty()) continue;
        ++served;
        put(c, "listOrdi.dat",
            list + c.name + "\r\n[ATTENTE DEMARRAGE]\r\n3\r\n[LISTE DES ORDINATEURS DU RESEAU]\r\n" + names);
        ++written;
    }
    for (const auto& f : files) {
        for (auto& c : computers) {
            if (c.address.empty() || c.share.empty() || (c.name == running && !f.toRunning)) continue;
            put(c, f.name, f.bytes);
            ++written;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& c : computers)
        if (c.ctx) smbc_free_context(c.ctx, 1);
    std::printf("FLOOR computers=%zu served=%zu files=%zu seconds=%.4f per_computer_ms=%.2f\n", computers.size(),
                served, written, seconds,
                computers.empty() ? 0.0 : 1000.0 * seconds / static_cast<double>(computers.size()));
    return 0;
}
