// user.DOSATTRIB records (see dos_attrib.h).
#include "platform/volume/folder/dos_attrib.h"

#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>

namespace tvm::win::detail {

namespace {

constexpr uint16_t kVersion = 5;
constexpr uint32_t kAttribValid = 0x1;
constexpr uint32_t kCreateTimeValid = 0x10;
constexpr size_t kRecordSize = 24;
constexpr size_t kMaxRecord = 256;

// The caller must have checked that at + 4 bytes exist. Going through unsigned char keeps a byte
// such as 0x80 from being sign-extended over the higher bytes.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

uint16_t get16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 (static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8));
}

void put32(std::string& s, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where the fixed part starts: after the leading text and its NUL.
std::optional<size_t> textEnd(const std::string& record) {
    const size_t nul = record.find('\0');
    if (nul == std::string::npos) return std::nullopt;
    return nul + 1;
}

// The fixed part of a version-5 record: offset of its valid-fields word.
std::optional<size_t> version5At(const std::string& record) {
    auto at = textEnd(record);
    if (!at) return std::nullopt;
    // Rounds up to 2, then below past both version words to a multiple of 4. An empty text gives
    // 1, 2, then 8; the text 0x20 gives 5, 6, then 12, so no offset in a previous record can be
    // assumed.
    size_t p = (*at + 1) & ~size_t{1};
    if (p + 4 > record.size()) return std::nullopt;
    if (get16(record, p) != kVersion || get16(record, p + 2) != kVersion) return std::nullopt;
    p = (p + 4 + 3) & ~size_t{3};
    // Room for the valid fields, the attributes and the creation time, so callers may read up to p
    // + 15 unchecked.
    if (p + 16 > record.size()) return std::nullopt;
    return p;
}

}  // namespace

std::optional<uint32_t> decodeDosAttrib(const std::string& record) {
    if (auto p = version5At(record)) {
        // A version-5 record without valid attributes ends here; its text part is not tried.
        if (!(get32(record, *p) & kAttribValid)) return std::nullopt;
        return get32(record, *p + 4);
    }
    // The text part of older records: "0x" and hex digits.
    auto end = textEnd(record);
    // An end of 3 is a bare 0x without digits. For 0x20 the end is 5, leaving 5 - 3 = 2 digits.
    if (!end || record.compare(0, 2, "0x") != 0 || *end <= 3) return std::nullopt;
    const std::string text = record.substr(2, *end - 3);
    char* stop = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &stop, 16);
    if (stop == text.c_str() || *stop != '\0') return std::nullopt;
    return static_cast<uint32_t>(v);
}

std::string encodeDosAttrib(uint32_t attributes, const std::string& previous) {
    std::string r(kRecordSize, '\0');
    r[2] = static_cast<char>(kVersion);
    r[4] = static_cast<char>(kVersion);
    uint32_t valid = kAttribValid;
    // The old time is found relative to its own record's offset and lands at 16, even when a
    // leading text had pushed it further.
    if (auto p = version5At(previous); p && (get32(previous, *p) & kCreateTimeValid)) {
        valid |= kCreateTimeValid;
        r.replace(16, 8, previous, *p + 8, 8);
    }
    put32(r, 8, valid);
    put32(r, 12, attributes);
    return r;
}

namespace {

std::string readRecord(const char* hostPath) {
    char buf[kMaxRecord];
    const ssize_t n = ::getxattr(hostPath, kDosAttribXattr, buf, sizeof buf);
    // A missing attribute, a failed read and a value over kMaxRecord bytes all come back as an
    // empty record.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::optional<uint32_t> readDosAttrib(const char* hostPath) {
    const std::string record = readRecord(hostPath);
    if (record.empty()) return std::nullopt;
    return decodeDosAttrib(record);
}

bool writeDosAttrib(const char* hostPath, uint32_t attributes) {
    // The old record is read first because setxattr replaces the whole value; flags 0 lets it
    // create or replace.
    const std::string r = encodeDosAttrib(attributes, readRecord(hostPath));
    return ::setxattr(hostPath, kDosAttribXattr, r.data(), r.size(), 0) == 0;
}

}  // namespace tvm::win::detail
