#include "tools/text/json.h"

#include <cstdio>
#include <string_view>

#include "tools/text/utf8.h"

namespace packboot {

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = uint8_t(s[i]);
        const size_t length = DecodeUtf8(s, i).length;
        if (length > 1) {
            out.append(s, i, length);
            i += length;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F || length == 0) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
        i++;
    }
    return out + "\"";
}

}  // namespace packboot
