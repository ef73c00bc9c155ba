// JSON output of the inspecting commands (list --json, verify --json).
//
// JsonString quotes one text. JsonWriter lays out a whole document in the
// one shape those commands print: an object with one member per line,
// indented by two spaces; arrays of records one item per line, indented by
// four; short arrays on one line; an empty array as []. It does not check
// that keys are unique or that the calls nest: its callers are few and
// fixed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace packboot {

// A JSON string. Valid UTF-8 is kept; quotes, backslashes and control
// characters are escaped, and so is every byte that is not part of valid
// UTF-8, as the code point of the same value (0xFF becomes \u00ff), so the
// output is always valid JSON.
std::string JsonString(const std::string& s);

// The JSON texts of a number and of a truth value.
std::string JsonNumber(uint64_t n);
inline std::string JsonBool(bool b) { return b ? "true" : "false"; }

// A record on one line: {"name": "LOGO", "size": 512}. Each value is
// already JSON text (JsonString, JsonNumber, ...).
std::string JsonRecord(std::initializer_list<std::pair<std::string_view, std::string>> members);

class JsonWriter {
public:
    // How an array lays out its items.
    enum class Layout {
        OneLine,   // ["a", "b"]
        PerLine,   // one item per line, indented by four
    };

    // A member of the document: "key": value (value is JSON text).
    void Member(std::string_view key, const std::string& value);
    // A member whose value is an array; Item adds to it, EndArray closes it.
    void BeginArray(std::string_view key, Layout layout);
    void Item(const std::string& value);
    void EndArray();
    // The whole document, with its closing brace and a newline.
    std::string Finish() const;

private:
    std::string text_;           // the document so far
    bool firstMember_ = true;    // no member written yet
    bool firstItem_ = true;      // the open array has no item yet
    Layout layout_ = Layout::OneLine;  // of the open array
};

}  // namespace packboot
