/*
 * Builds JSON by appending to strings. Keys and quoted text pass through JsonString, while values
 * are pasted in unchanged, so callers must pass finished JSON text. JsonWriter grows one document,
 * and its flags decide which separator precedes the next member or item.
 */
#include "tools/text/json.h"

#include <cstdio>

#include "tools/text/utf8.h"

namespace packboot {

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = uint8_t(s[i]);
        const size_t length = DecodeUtf8(s, i).length;
        // Multi-byte characters are copied whole; lengths 1 and 0 are handled below as a single
        // byte.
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

std::string JsonNumber(uint64_t n)
{
    return std::to_string(n);
}

std::string JsonRecord(std::initializer_list<std::pair<std::string_view, std::string>> members)
{
    std::string text = "{";
    for (const auto& [key, value] : members) {
        // Size 1 means only the opening brace is there, so no comma yet.
        text += text.size() == 1 ? "" : ", ";
        text += JsonString(std::string(key)) + ": " + value;
    }
    return text + "}";
}

void JsonWriter::Member(std::string_view key, const std::string& value)
{
    text_ += firstMember_ ? "{\n  " : ",\n  ";
    firstMember_ = false;
    text_ += JsonString(std::string(key)) + ": " + value;
}

void JsonWriter::BeginArray(std::string_view key, Layout layout)
{
    // The bracket goes in as the member's value and stays open until EndArray.
    Member(key, "[");
    firstItem_ = true;
    layout_ = layout;
}

void JsonWriter::Item(const std::string& value)
{
    if (layout_ == Layout::PerLine)
        text_ += firstItem_ ? "\n    " : ",\n    ";
    else
        text_ += firstItem_ ? "" : ", ";
    firstItem_ = false;
    text_ += value;
}

void JsonWriter::EndArray()
{
    // Without items the bracket closes on the same line, giving [].
    text_ += layout_ == Layout::PerLine && !firstItem_ ? "\n  ]" : "]";
}

std::string JsonWriter::Finish() const
{
    return text_ + "\n}\n";
}

}  // namespace packboot
