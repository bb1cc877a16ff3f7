// The walk of the network neighbourhood (EnumReseau): the computers that
// share their drive C as "C", for Windows ME, where "net view" is not enough.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/wnet.h"

namespace tvm::network {

inline constexpr uint32_t kEnumBufferSize = 16384;

// Names in the order found, none twice (exact comparison: "PC1" and "pc1"
// are two names).
class NameList {
public:
    bool add(const std::string& name);  // false when already there
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
    std::unordered_set<std::string> seen_;
};

// Walks `container` (null: the top of the network) depth first in the
// platform's order, adding X for every entry named "\\X\C" (capital C) and
// walking every entry that is a container. A container that cannot be opened
// shows "Erreur" followed by the error code and the walk goes on; an
// enumeration error ends that container's walk quietly.
void EnumReseau(const win::NETRESOURCEA* container, NameList& names, uint32_t firstBufferSize = kEnumBufferSize);

// The whole walk; c:\listo.dat is written, one name a line, when it found a
// name (an error while writing ends the writing quietly). Returns the names.
std::vector<std::string> enumerateNetwork(uint32_t firstBufferSize = kEnumBufferSize);

}  // namespace tvm::network
