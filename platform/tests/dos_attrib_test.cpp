// user.DOSATTRIB records: the layout an SMB server writes, read and written back.
#include "platform/volume/folder/dos_attrib.h"

#include <gtest/gtest.h>

#include <string>

namespace tvm::win::detail {
namespace {

// Builds a record byte by byte so that its zero bytes stay in the string, where one made from a
// plain C literal would end at the first zero.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// As a server leaves it after "setmode A.TXT +rh": R H A, with a creation time.
const std::string kServerRecord = bytes({0x00, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00,
                                         0x23, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});

TEST(DosAttrib, RecordsAreReadAsTheServerWritesThem) {
    struct Case {
        const char* what;
        std::string record;
        // nullopt means the record must be refused, which differs from attributes that are 0.
        std::optional<uint32_t> attributes;
    };
    // The flags at offset 8 decide: 0x11 has bit 0 set and gives the 0x23 at offset 12, while 0x10
    // lacks it and the same 0x23 is refused. Cutting at 14 bytes ends inside that four-byte field.
    const Case cases[] = {
        {"version 5 with creation time", kServerRecord, 0x23},
        {"older record, text part", std::string("0x20\0", 5) + std::string(20, '\0'), 0x20},
        {"attributes not valid", bytes({0, 0, 5, 0, 5, 0, 0, 0, 0x10, 0, 0, 0, 0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         std::nullopt},
        {"cut short", kServerRecord.substr(0, 14), std::nullopt},
        {"no text end", std::string("0x20"), std::nullopt},
        {"empty", std::string(), std::nullopt},
        {"unknown version, no text", bytes({0, 0, 9, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0x23, 0, 0, 0}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeDosAttrib(c.record), c.attributes) << c.what;
}

TEST(DosAttrib, WritingKeepsTheCreationTime) {
    // With no earlier record, the flags are 1 and the eight time bytes stay zero.
    const std::string fresh = encodeDosAttrib(0x21, "");
    EXPECT_EQ(fresh, bytes({0, 0, 5, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(decodeDosAttrib(fresh), 0x21u);
    const std::string kept = encodeDosAttrib(0x02, kServerRecord);
    EXPECT_EQ(decodeDosAttrib(kept), 0x02u);
    // The flags must stay 0x11 along with the time bytes from offset 16; only the attributes
    // change, from 0x23 to 0x02.
    EXPECT_EQ(kept.substr(8, 4), bytes({0x11, 0, 0, 0}));
    EXPECT_EQ(kept.substr(16), kServerRecord.substr(16));
}

}  // namespace
}  // namespace tvm::win::detail
