// Feeds arbitrary bytes to RegistryHive::parse as a registry.reg file. A
// text refused with WorldError is fine; a text accepted must come back the
// same through serialize(): parsed again it gives the same keys, the same
// values of the same types, and serializes to the same bytes. Anything else
// (another exception, a crash, a difference) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/world/hive.h"

namespace {

using tvm::platform::RegistryHive;

[[noreturn]] void finding(const char* what, const std::string& key) {
    std::fprintf(stderr, "registry round trip: %s (key \"%s\")\n", what, key.c_str());
    std::abort();
}

// Every key below `key` of `a` is in `b` with the same values, in the same order.
void sameTree(const RegistryHive& a, const RegistryHive& b, const std::string& key) {
    if (!b.keyExists(key)) finding("key lost", key);
    const std::vector<std::string> names = a.valueNames(key);
    if (names != b.valueNames(key)) finding("value names differ", key);
    for (const std::string& n : names)
        if (a.value(key, n) != b.value(key, n)) finding("value differs", key);
    const std::vector<std::string> subs = a.subKeys(key);
    if (subs != b.subKeys(key)) finding("subkeys differ", key);
    for (const std::string& s : subs) sameTree(a, b, key.empty() ? s : key + "\\" + s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RegistryHive hive;
    try {
        hive = RegistryHive::parse(text);
    } catch (const tvm::WorldError&) {
        return 0;  // a malformed file is refused with its line
    }
    const std::string saved = hive.serialize();
    RegistryHive again;
    try {
        again = RegistryHive::parse(saved);
    } catch (const tvm::WorldError& e) {
        std::fprintf(stderr, "registry round trip: own output refused: %s\n", e.what());
        std::abort();
    }
    sameTree(hive, again, "");
    if (again.serialize() != saved) finding("serialized text differs", "");
    return 0;
}
