/*
 * Fills a ComputerSelection from the list files on drive C. chooseComputerList probes the "net
 * view" output, lets the user prefer the stored list if there is one, then runs the matching
 * readers. The readers only append, so it clears the lists before the first of them.
 */
#include "network/list_files.h"

#include <algorithm>

#include "network/net_view.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/text_lines.h"

namespace tvm::network {

namespace {

// Runs `each` on every line; a file that cannot be opened or read ends the
// reading quietly. `each` returns false to stop.
template <class F>
void forEachLine(const std::string& path, F each) {
    try {
        win::TextLines lines(path);
        std::string line;
        while (lines.next(line))
            if (!each(line)) return;
    } catch (const InOutError&) {
        // The names taken so far stay.
    }
}

bool listed(const ComputerSelection& lists, const std::string& name) {
    return std::any_of(lists.names.begin(), lists.names.end(),
                       [&](const std::string& n) { return equalsNoCase(n, name); });
}

}  // namespace

void readNetViewList(const std::string& path, ComputerSelection& lists) {
    forEachLine(path, [&](const std::string& line) {
        auto name = netViewComputer(line);
        // A line that yields no computer is skipped; a full list makes append return false, which
        // ends the reading.
        return !name || lists.append(std::move(*name));
    });
}

void mergeEnumeratedList(const std::string& path, ComputerSelection& lists) {
    forEachLine(path, [&](const std::string& line) {
        // Names added from this file count too: with "PC1" and "pc1" in it, which NameList keeps
        // apart, only the first gets in.
        if (line.empty() || listed(lists, line)) return true;
        return lists.append(line);
    });
}

void readStoredList(const std::string& path, ComputerSelection& lists) {
    bool inList = false;
    bool serverNext = false;
    std::string server;
    forEachLine(path, [&](const std::string& line) {
        if (serverNext) {
            server = line;
            serverNext = false;
            return true;
        }
        // Tested before the header check below, so the header line itself is not taken as a name.
        if (inList) {
            if (!lists.append(line)) return false;
            // The server must have been read before the list. The last match wins: for server SRV
            // and the list SRV, PC1, SRV, the index ends at 2.
            if (equalsNoCase(line, server)) lists.server = static_cast<int>(lists.names.size() - 1);
        }
        if (line == "[LISTE DES ORDINATEURS DU RESEAU]") inList = true;
        // The server's line follows its header, when the file goes on.
        if (line == "[NOM SERVEUR]") serverNext = true;
        return true;
    });
}

std::optional<std::string> readFirstLine(const std::string& path) {
    try {
        win::TextLines lines(path);
        std::string line;
        // The result is ignored: only an InOutError gives nullopt, which makes probeNetViewList
        // try again.
        lines.next(line);
        return line;
    } catch (const InOutError&) {
        return std::nullopt;
    }
}

bool probeNetViewList(const ProbeRetry& retry, const FirstLineReader& read) {
    // With 3 attempts the file is read up to three times with two waits between; its existence is
    // checked anew each time.
    for (int attempt = 1;; ++attempt) {
        if (!win::FileExists(kListeDat)) return false;
        if (auto first = read(kListeDat)) {
            if (!isNetViewError(*first)) return true;
            // Removed so that its error text is not later read as a list.
            win::DeleteFile(kListeDat);
            return false;
        }
        if (attempt >= retry.attempts) return false;
        if (retry.wait) retry.wait(retry.interval);
    }
}

ListOutcome chooseComputerList(ComputerSelection& lists, const ProbeRetry& retry, const FirstLineReader& read) {
    using platform::MsgResult;
    const bool probed = probeNetViewList(retry, read);
    if (!probed && !win::FileExists(kListOrdiDat)) return ListOutcome::NotFound;

    bool fresh = true;
    if (win::FileExists(kListOrdiDat)) {
        const bool useStored = platform::MessageDlg(kMsgAncienneListe, platform::MsgKind::Information,
                                                    platform::MsgButtons::YesNo) == MsgResult::Yes;
        if (useStored) {
            // The file is looked up again after the dialog; if it has gone, the lists stay as they
            // were.
            if (win::FileExists(kListOrdiDat)) {
                lists.clear();
                readStoredList(kListOrdiDat, lists);
            }
            fresh = false;
        } else if (!probed) {
            return ListOutcome::NotFound;
        }
    }
    if (fresh) {
        if (win::FileExists(kListeDat)) {
            lists.clear();
            readNetViewList(kListeDat, lists);
            win::DeleteFile(kListeDat);
        }
        if (win::FileExists(kListoDat)) {
            // Comes second, so the spelling and order from "net view" prevail.
            mergeEnumeratedList(kListoDat, lists);
            win::DeleteFile(kListoDat);
        }
    }
    lists.ticked.assign(lists.names.size(), true);
    return ListOutcome::Found;
}

}  // namespace tvm::network
