#include "platform/text.h"

#include <cstdint>
#include <cstring>

namespace tvm {

namespace {

// Code points of CP1252 bytes 0x80..0x9F. The five bytes CP1252 leaves
// undefined keep their C1 control value, as Windows' own tables do.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// One UTF-8 sequence at s[i]; returns its length, 0 when malformed
// (overlong forms and surrogates count as malformed).
size_t decodeUtf8(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

char toCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int k = 0; k < 32; ++k)
        if (kHigh[k] == cp) return static_cast<char>(0x80 + k);
    return '?';
}

}  // namespace

std::string cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    appendCp1252AsUtf8(out, cp1252);
    return out;
}

void appendCp1252AsUtf8(std::string& out, std::string_view cp1252) {
    // ASCII, nearly all of what passes here, is copied as it is up to the
    // first other byte; from there, room for three bytes a character is
    // made and the string cut to what was written.
    size_t ascii = 0;
    for (uint64_t w = 0; ascii + 8 <= cp1252.size(); ascii += 8) {
        std::memcpy(&w, cp1252.data() + ascii, 8);
        if (w & 0x8080808080808080u) break;
    }
    while (ascii < cp1252.size() && static_cast<unsigned char>(cp1252[ascii]) < 0x80) ++ascii;
    out.append(cp1252.data(), ascii);
    cp1252.remove_prefix(ascii);
    if (cp1252.empty()) return;
    const size_t start = out.size();
    out.resize(start + cp1252.size() * 3);
    char* p = out.data() + start;
    for (const char c : cp1252) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            *p++ = c;
            continue;
        }
        const char32_t cp = b < 0xA0 ? kHigh[b - 0x80] : b;
        if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
        } else {
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    out.resize(static_cast<size_t>(p - out.data()));
}

std::string utf8ToCp1252(std::string_view utf8) {
    // Never longer than the UTF-8: one byte for each sequence or stray byte.
    std::string out(utf8.size(), '\0');
    char* p = out.data();
    size_t i = 0;
    while (i < utf8.size()) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            *p++ = utf8[i++];
            continue;
        }
        char32_t cp = 0;
        const size_t len = decodeUtf8(utf8, i, cp);
        if (len == 0) {
            *p++ = utf8[i];  // not UTF-8: keep the byte as a CP1252 byte
            ++i;
            continue;
        }
        *p++ = toCp1252(cp);
        i += len;
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

std::string trimControl(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace tvm
