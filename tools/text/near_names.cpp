// Near misses of a name (near_names.h).
#include "tools/text/near_names.h"

#include <algorithm>
#include <vector>

#include "tools/text/ascii_case.h"

namespace packboot {

size_t SlipDistance(std::string_view a, std::string_view b)
{
    // rows[i][j]: slips between the first i letters of a and the first j of
    // b; three rows suffice, as a swap looks back two.
    const size_t width = b.size() + 1;
    std::vector<size_t> before(width), last(width), row(width);
    for (size_t j = 0; j < width; j++)
        last[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        row[0] = i;
        for (size_t j = 1; j < width; j++) {
            const bool same = UpperAscii(a[i - 1]) == UpperAscii(b[j - 1]);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && UpperAscii(a[i - 1]) == UpperAscii(b[j - 2]) &&
                UpperAscii(a[i - 2]) == UpperAscii(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

size_t SlipAllowance(std::string_view name) { return name.size() <= 4 ? 1 : 2; }

namespace {

// given is candidate with a word added at its end: "output-file" extends
// "output", "installer" extends "install" (at least three letters kept).
bool Extends(std::string_view given, std::string_view candidate)
{
    if (candidate.size() < 3 || given.size() <= candidate.size())
        return false;
    for (size_t i = 0; i < candidate.size(); i++)
        if (UpperAscii(given[i]) != UpperAscii(candidate[i]))
            return false;
    return true;
}

}  // namespace

std::string_view NearestName(std::string_view given, std::span<const std::string_view> candidates)
{
    std::string_view best;
    size_t bestSlips = SlipAllowance(given) + 1;
    for (std::string_view candidate : candidates) {
        if (candidate == given)
            return {};
        const size_t slips = SlipDistance(given, candidate);
        if (slips < bestSlips) {
            best = candidate;
            bestSlips = slips;
        }
    }
    if (!best.empty())
        return best;
    // The longest candidate given extends: "output-file" means "output"
    // rather than "out".
    for (std::string_view candidate : candidates)
        if (Extends(given, candidate) && candidate.size() > best.size())
            best = candidate;
    return best;
}

}  // namespace packboot
