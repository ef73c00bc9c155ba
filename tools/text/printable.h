// Text from files (resource names, paths, reasons) made safe for a
// terminal: every byte outside printable ASCII becomes \xNN, so a newline
// cannot forge an output line, an escape sequence never reaches the
// terminal, and a NUL does not cut the text.
#pragma once

#include <string>
#include <string_view>

namespace packboot {

inline std::string Printable(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace packboot
