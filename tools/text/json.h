// JSON output of the inspecting commands (list --json, verify --json).
//
// JsonString quotes one text. JsonWriter lays out a whole document in the
// one shape those commands have always printed: an object per line of key
// and value, two spaces per level, arrays of objects one per line, arrays
// of plain values on one line, empty arrays as []. The writer does not
// check that keys are unique or that the calls nest; its callers are few
// and fixed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packboot {

// A JSON string. Valid UTF-8 is kept; quotes, backslashes and control
// characters are escaped, and so is every byte that is not part of valid
// UTF-8, as the code point of the same value (0xFF becomes \u00ff), so the
// output is always valid JSON.
std::string JsonString(const std::string& s);

}  // namespace packboot
