// Network neighbourhood enumeration with the WNet contract.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/wnet.h"
#include "worldtools/worldgen.h"
#include "tests/support/temp_world.h"

namespace tvm::win {
namespace {

using platform::ComputerSpec;
using platform::WorldSpec;

// One enumerated entry, held as owned strings. The pointers in a NETRESOURCEA lead into the
// enumeration buffer, which the next call may overwrite and a resize may move, so readAll copies
// them here at once.
struct Found {
    std::string remote;
    uint32_t usage;
    uint32_t displayType;
    std::string comment;
    std::string provider;
};

// The indexes lean on the order of the default computers: 1 must be POSTE2 and 2 must be POSTE3,
// since the tests expect those names. SECRETARIAT goes last, which puts ADMIN after ECOLE in the
// expected workgroup list.
WorldSpec network() {
    WorldSpec plan = platform::defaultWorldSpec();
    plan.computers[1].shares = {{"C", 'C'}, {"DONNEES", 'D'}};
    plan.computers[1].drives = {'A', 'C', 'D'};
    plan.computers[1].remark = "Serveur";
    plan.computers[2].switchedOn = false;
    ComputerSpec admin;
    admin.name = "SECRETARIAT";
    admin.workgroup = "ADMIN";
    plan.computers.push_back(admin);
    return plan;
}

// Reads a whole container with a buffer of the given size, growing it as the
// platform asks; returns the entries, or the open error.
std::variant<std::vector<Found>, uint32_t> readAll(const NETRESOURCEA* container, uint32_t bufferSize,
                                                   int* moreDataAnswers = nullptr) {
    HANDLE h = nullptr;
    uint32_t rc = WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, container, &h);
    // A refused open selects the uint32_t side of the variant. Nothing is closed, as no handle was
    // obtained.
    if (rc != 0) return rc;
    std::vector<Found> out;
    std::vector<char> buffer(bufferSize);
    while (true) {
        // Both count and size are rewritten by the call, so they are set afresh on every turn.
        // 0xFFFFFFFF asks for as many entries as fit.
        uint32_t count = 0xFFFFFFFF;
        uint32_t size = static_cast<uint32_t>(buffer.size());
        rc = WNetEnumResourceA(h, &count, buffer.data(), &size);
        // Here size holds the bytes needed for the entry that did not fit. The handle keeps its
        // place, so the retry with the larger buffer gets that same entry and nothing is skipped.
        if (rc == ERROR_MORE_DATA) {
            if (moreDataAnswers) ++*moreDataAnswers;
            EXPECT_GT(size, buffer.size());
            buffer.resize(size);
            continue;
        }
        if (rc != 0) break;
        for (uint32_t i = 0; i < count; ++i) {
            NETRESOURCEA r;
            // The record is copied out of the raw char buffer rather than read through a cast
            // pointer. Its string pointers still lead into that buffer, which the bounds checks
            // below rely on.
            std::memcpy(&r, buffer.data() + i * sizeof r, sizeof r);
            // Strings live in the caller's buffer, after the records.
            EXPECT_GE(r.lpRemoteName, buffer.data() + count * sizeof r);
            EXPECT_LT(r.lpRemoteName, buffer.data() + buffer.size());
            out.push_back({r.lpRemoteName, r.dwUsage, r.dwDisplayType, r.lpComment ? r.lpComment : "",
                           r.lpProvider ? r.lpProvider : ""});
        }
    }
    // The loop leaves on any non-zero code, so this is where an ordinary end is told from a real
    // failure.
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(WNetCloseEnum(h), 0u);
    return out;
}

// The record borrows the name without copying it, so the string must outlive the record; the
// callers pass literals.
NETRESOURCEA containerNamed(const char* remote) {
    NETRESOURCEA r{};
    r.dwUsage = RESOURCEUSAGE_CONTAINER;
    r.lpRemoteName = const_cast<char*>(remote);
    return r;
}

// An open error gives an empty list, so comparing it with expected names fails the test instead of
// throwing from std::get.
std::vector<std::string> remotes(const std::variant<std::vector<Found>, uint32_t>& v) {
    std::vector<std::string> out;
    if (auto* f = std::get_if<std::vector<Found>>(&v))
        for (const auto& e : *f) out.push_back(e.remote);
    return out;
}

// Goes down one level at a time: null for the top, then the network, a workgroup and a computer.
// The names expected at one level serve as the container of the next.
TEST(WNet, WalksNetworkWorkgroupsComputersAndShares) {
    test::TempWorld tw(network());
    auto top = readAll(nullptr, 16384);
    // \xE9 is the single-byte Windows-1252 é. The assertion also guards the next line, which would
    // throw on an error or index an empty list.
    ASSERT_EQ(remotes(top), std::vector<std::string>{"R\xE9seau Microsoft Windows"});
    const Found& net = std::get<0>(top)[0];
    EXPECT_TRUE(net.usage & RESOURCEUSAGE_CONTAINER);
    EXPECT_EQ(net.displayType, RESOURCEDISPLAYTYPE_NETWORK);

    NETRESOURCEA provider = containerNamed("R\xE9seau Microsoft Windows");
    EXPECT_EQ(remotes(readAll(&provider, 16384)), (std::vector<std::string>{"ECOLE", "ADMIN"}));

    NETRESOURCEA ecole = containerNamed("ECOLE");
    auto computers = readAll(&ecole, 16384);
    EXPECT_EQ(remotes(computers), (std::vector<std::string>{"\\\\POSTE1", "\\\\POSTE2"}));  // POSTE3 is off
    // The remark set in network() comes back as the entry's comment.
    EXPECT_EQ(std::get<0>(computers)[1].comment, "Serveur");
    EXPECT_TRUE(std::get<0>(computers)[1].usage & RESOURCEUSAGE_CONTAINER);

    NETRESOURCEA poste2 = containerNamed("\\\\POSTE2");
    auto shares = readAll(&poste2, 16384);
    // Shares are listed, not drives: POSTE2 also has a drive A, but no share was given for it.
    EXPECT_EQ(remotes(shares), (std::vector<std::string>{"\\\\POSTE2\\C", "\\\\POSTE2\\DONNEES"}));
    for (const auto& s : std::get<0>(shares)) {
        EXPECT_FALSE(s.usage & RESOURCEUSAGE_CONTAINER);
        EXPECT_EQ(s.displayType, RESOURCEDISPLAYTYPE_SHARE);
        EXPECT_EQ(s.provider, "R\xE9seau Microsoft Windows");
    }
}

TEST(WNet, SmallBufferAsksForMoreThenGivesEveryEntry) {
    test::TempWorld tw(network());
    NETRESOURCEA ecole = containerNamed("ECOLE");
    auto big = readAll(&ecole, 16384);
    int moreData = 0;
    // Eight bytes cannot hold even one record, so the first call has to ask for more. Later
    // entries may need further growth, hence "at least one" below.
    auto small = readAll(&ecole, 8, &moreData);
    EXPECT_GE(moreData, 1);
    EXPECT_EQ(remotes(small), remotes(big));

    // Exactly one record's worth: one entry per call, still all of them.
    HANDLE h = nullptr;
    ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &ecole, &h), 0u);
    uint32_t count = 0xFFFFFFFF, size = 1;
    std::vector<char> buffer(1);
    ASSERT_EQ(WNetEnumResourceA(h, &count, buffer.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    // After the refusal, size is the exact need of the first entry. Its strings add 9 + 25 + 1 =
    // 35 bytes to the record, terminators included.
    const uint32_t one = size;
    EXPECT_EQ(one, sizeof(NETRESOURCEA) + sizeof("\\\\POSTE1") + sizeof("R\xE9seau Microsoft Windows") + 1);
    buffer.resize(one);
    count = 0xFFFFFFFF;
    // The second computer does not fit, yet the call succeeds with count 1: ERROR_MORE_DATA is for
    // when not even one entry fits.
    ASSERT_EQ(WNetEnumResourceA(h, &count, buffer.data(), &size), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(WNetCloseEnum(h), 0u);
}

TEST(WNet, ContainersThatCannotBeOpened) {
    test::TempWorld tw(network());
    struct Case {
        const char* remote;
        uint32_t expected;
    } cases[] = {
        {"\\\\POSTE3", ERROR_BAD_NETPATH},  // switched off
        {"\\\\POSTE9", ERROR_BAD_NETPATH},  // unknown
        {"NULLEPART", ERROR_BAD_NETPATH},   // no such workgroup
    };
    for (const auto& c : cases) {
        NETRESOURCEA r = containerNamed(c.remote);
        // Starts non-null so that the check below proves a failed open clears the handle.
        HANDLE h = reinterpret_cast<HANDLE>(1);
        EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &r, &h), c.expected) << c.remote;
        EXPECT_EQ(GetLastError(), c.expected) << c.remote;
        EXPECT_EQ(h, nullptr);
    }
    // Filled by hand because containerNamed would set the container bit, and this case is about a
    // resource that is only connectable.
    NETRESOURCEA share{};
    share.dwUsage = RESOURCEUSAGE_CONNECTABLE;
    share.lpRemoteName = const_cast<char*>("\\\\POSTE2\\C");
    HANDLE h = nullptr;
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &share, &h), ERROR_NOT_CONTAINER);
}

TEST(WNet, NoNetworkAtTheTop) {
    WorldSpec plan = network();
    plan.networkAvailable = false;
    test::TempWorld tw(plan);
    HANDLE h = nullptr;
    // The missing network is reported by the open itself, not by a later enumeration call.
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &h), ERROR_NO_NETWORK);
    EXPECT_EQ(GetLastError(), ERROR_NO_NETWORK);
}

TEST(WNet, HandlesAreChecked) {
    test::TempWorld tw(network());
    HANDLE h = nullptr;
    ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &h), 0u);
    EXPECT_EQ(WNetCloseEnum(h), 0u);
    uint32_t count = 0xFFFFFFFF, size = 64;
    char buffer[64];
    // h still holds the old pointer value after the close, so the closed handle must be recognised
    // both when enumerating and when closing again.
    EXPECT_EQ(WNetEnumResourceA(h, &count, buffer, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WNetCloseEnum(h), ERROR_INVALID_HANDLE);
    // A readable, non-null address that no open returned: a null test alone would not catch it.
    int local = 0;
    EXPECT_EQ(WNetCloseEnum(&local), ERROR_INVALID_HANDLE);
}

TEST(WNet, OverlayRefusesContainersAndAddsEntries) {
    test::TempWorld tw(network());
    NETRESOURCEA ecole = containerNamed("ECOLE");
    NETRESOURCEA poste2 = containerNamed("\\\\POSTE2");
    NETRESOURCEA nas = containerNamed("\\\\NAS\\C");
    {
        // The first list maps a container to the error its open returns. The second maps a
        // container to added entries, each with a name, a container flag and a comment.
        ScopedNeighbourhoodOverlay overlay({{{"\\\\POSTE2", ERROR_ACCESS_DENIED}},
                                            {{"ECOLE", {{"\\\\NAS\\C", true, std::string(20000, 'x')}}},
                                             {"\\\\NAS\\C", {{"\\\\DEEP\\C", false, ""}}}}});
        auto open = readAll(&poste2, 16384);
        ASSERT_TRUE(std::holds_alternative<uint32_t>(open));
        EXPECT_EQ(std::get<uint32_t>(open), ERROR_ACCESS_DENIED);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

        // Added after the container's own entries; too large for the first buffer.
        int moreData = 0;
        // The two computers fit in 16384 bytes but the 20000-character comment does not, so the
        // buffer grows exactly once.
        auto school = readAll(&ecole, 16384, &moreData);
        EXPECT_EQ(remotes(school), (std::vector<std::string>{"\\\\POSTE1", "\\\\POSTE2", "\\\\NAS\\C"}));
        EXPECT_EQ(moreData, 1);
        const Found& added = std::get<0>(school)[2];
        EXPECT_TRUE(added.usage & RESOURCEUSAGE_CONTAINER);
        EXPECT_EQ(added.comment.size(), 20000u);

        // A share that is a container opens on what the overlay puts below it.
        auto below = readAll(&nas, 16384);
        EXPECT_EQ(remotes(below), std::vector<std::string>{"\\\\DEEP\\C"});
        EXPECT_FALSE(std::get<0>(below)[0].usage & RESOURCEUSAGE_CONTAINER);
    }
    // Put back when the scope ends.
    EXPECT_EQ(remotes(readAll(&poste2, 16384)), (std::vector<std::string>{"\\\\POSTE2\\C", "\\\\POSTE2\\DONNEES"}));
    EXPECT_EQ(remotes(readAll(&ecole, 16384)), (std::vector<std::string>{"\\\\POSTE1", "\\\\POSTE2"}));
    // Without the overlay the same name is no longer a container, even though the record passed in
    // still carries the container bit.
    EXPECT_EQ(std::get<uint32_t>(readAll(&nas, 16384)), ERROR_NOT_CONTAINER);
}

TEST(WNet, UsageFilterKeepsOnlyContainers) {
    test::TempWorld tw(network());
    NETRESOURCEA poste2 = containerNamed("\\\\POSTE2");
    HANDLE h = nullptr;
    // The filter is given at open, which still succeeds. Both entries of POSTE2 are plain shares,
    // so the first enumeration call already reports the end.
    ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEUSAGE_CONTAINER, &poste2, &h), 0u);
    uint32_t count = 0xFFFFFFFF, size = 1024;
    std::vector<char> buffer(size);
    EXPECT_EQ(WNetEnumResourceA(h, &count, buffer.data(), &size), ERROR_NO_MORE_ITEMS);
    WNetCloseEnum(h);
}

}  // namespace
}  // namespace tvm::win
