// Text from files (resource names, paths, reasons) made safe for a
// terminal: a byte that could forge an output line, reach the terminal as
// an escape sequence or cut the text becomes \xNN. Where the terminal reads
// UTF-8 (utf8), valid UTF-8 beyond ASCII is shown as it is, so "Müller"
// reads as itself; control characters (C0, DEL, C1), the line and
// paragraph separators, the bidirectional controls that reorder what
// follows them, and bytes that are not valid UTF-8 stay escaped, each of
// their bytes. Without utf8 every byte outside printable ASCII is escaped.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/text/ascii_case.h"
#include "tools/text/utf8.h"

namespace packboot {

namespace printable_detail {

// A character shown as it is on a UTF-8 terminal.
constexpr bool ShownAsIs(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return false;  // C0, DEL, C1
    if (c == 0x2028 || c == 0x2029)
        return false;  // line and paragraph separators
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
        c == 0x061C)
        return false;  // bidirectional embeddings, overrides, isolates and marks
    return true;
}

}  // namespace printable_detail

inline std::string Printable(std::string_view text, bool utf8 = false)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            i++;
            continue;
        }
        const Utf8Char u = utf8 && c >= 0x80 ? DecodeUtf8(text, i) : Utf8Char{};
        if (u.length != 0 && printable_detail::ShownAsIs(u.point)) {
            out.append(text.substr(i, u.length));
            i += u.length;
            continue;
        }
        const size_t length = u.length != 0 ? u.length : 1;
        for (size_t k = 0; k < length; k++) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
        i += length;
    }
    return out;
}

// Whether the locale the environment names reads UTF-8: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty decides, by its
// character set ("de_DE.UTF-8", "C.utf8"); none set is the C locale.
inline bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang)
{
    const char* name = nullptr;
    for (const char* candidate : {lcAll, lcCtype, lang})
        if (name == nullptr && candidate != nullptr && *candidate != '\0')
            name = candidate;
    if (name == nullptr)
        return false;
    std::string_view locale(name);
    const size_t dot = locale.find('.');
    if (dot == std::string_view::npos)
        return false;
    std::string_view charset = locale.substr(dot + 1);
    charset = charset.substr(0, charset.find('@'));
    std::string folded;
    for (char c : charset)
        if (c != '-')
            folded += LowerAscii(c);
    return folded == "utf8";
}

// LocaleIsUtf8 for this process's environment.
inline bool EnvironmentLocaleIsUtf8()
{
    return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace packboot
