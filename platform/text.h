// CP1252 byte strings are the currency of the whole program: the files, the
// registry and the window texts of a Windows 9x machine are single-byte ANSI.
// Conversion to UTF-8 happens only at the edges (Qt display, host file names).
#pragma once

#include <string>
#include <string_view>

namespace tvm {

// CP1252 -> UTF-8. Bytes that CP1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control of the same value, as Windows does.
std::string cp1252ToUtf8(std::string_view cp1252);
// The same, appended to `out`.
void appendCp1252AsUtf8(std::string& out, std::string_view cp1252);

// UTF-8 -> CP1252. A character CP1252 cannot hold becomes '?'; malformed
// UTF-8 bytes are taken as CP1252 bytes unchanged.
std::string utf8ToCp1252(std::string_view utf8);

// ASCII-only case folding: Windows 9x compares names this way for the
// installer's purposes ("a" to "z" only, accented letters untouched).
std::string upperAscii(std::string_view s);
std::string lowerAscii(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);

// Delphi's Trim: removes leading and trailing bytes of code 32 or below.
std::string trimControl(std::string_view s);

}  // namespace tvm
