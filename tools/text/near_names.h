// Near misses of a name: the edit distance that counts a letter changed,
// added, left out, or two neighbours swapped as one slip each (ASCII case
// ignored), and the one name of a list a slip of the user's most likely
// meant. Used for "did you mean" on options, commands and version keys.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace packboot {

// Slips between a and b, ASCII case ignored: each letter changed, added or
// left out counts one, and so does a pair of neighbours swapped ("biuld"
// and "build" are one apart). The optimal string alignment distance: a
// swapped pair is not edited again.
size_t SlipDistance(std::string_view a, std::string_view b);

// How many slips a name of this length may carry and still be taken for
// another: one up to four letters, two from five on (more would pair
// unrelated short words).
size_t SlipAllowance(std::string_view name);

// The candidate given most likely misspells: the nearest within the
// allowance (the first of equals), else one that given extends by a
// "-word" or "word" ending ("output-file" for "output", "installer" for
// "install"); an empty view when given is a candidate exactly or near none.
std::string_view NearestName(std::string_view given, std::span<const std::string_view> candidates);

}  // namespace packboot
