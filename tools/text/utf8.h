// Reading UTF-8: one character at a time, refusing what is not valid UTF-8
// (a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, a sequence cut short). The JSON writer, the project-file reader
// and the version-block writer all decode with this.
#pragma once

#include <cstddef>
#include <string_view>

namespace packboot {

// One character of UTF-8 text.
struct Utf8Char {
    char32_t point = 0;  // its code point
    size_t length = 0;   // its bytes (1 to 4); 0 when the text there is not valid UTF-8
};

// The character that begins at text[at] (at < text.size()).
constexpr Utf8Char DecodeUtf8(std::string_view text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1};
    const size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return {};
    char32_t point = lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; k++) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return {};
        point = (point << 6) | (next & 0x3F);
    }
    // The least code point each length may carry: anything below is overlong.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return {};
    return {point, length};
}

}  // namespace packboot
