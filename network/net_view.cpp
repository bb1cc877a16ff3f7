/*
 * Recognises an error and a computer name in "net view" output: probeNetViewList tests the first
 * line with one, readNetViewList passes the lines to the other.
 */
#include "network/net_view.h"

#include "platform/text.h"

namespace tvm::network {

bool isNetViewError(std::string_view firstLine) {
    const std::string upper = upperAscii(firstLine);
    return upper.find("ERREUR") != std::string::npos || upper.find("ERROR") != std::string::npos;
}

std::optional<std::string> netViewComputer(std::string_view line) {
    if (line.find("\\\\") == std::string_view::npos) return std::nullopt;
    std::string name = trimControl(line).substr(2);  // the trimmed line still holds the two backslashes
    // Cuts off the remark; a name with no blank after it is kept whole.
    if (size_t blank = name.find(' '); blank != std::string::npos) name.resize(blank);
    return name;
}

}  // namespace tvm::network
