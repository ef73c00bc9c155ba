// Near misses of a name (tools/text/near_names.h): the slip distance on
// known pairs, and which candidate a misspelling is taken for.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "tools/text/near_names.h"

namespace packboot {
namespace {

struct DistanceCase {
    std::string_view a, b;
    size_t slips;
};

// Hunts: a swap counted as two slips (no transpositions), case counted as a
// slip, an added or missing letter at either end miscounted, empty names.
TEST(SlipDistance, KnownPairs)
{
    const DistanceCase cases[] = {
        {"build", "build", 0},          {"build", "BUILD", 0},
        {"biuld", "build", 1},          {"ProdcutName", "ProductName", 1},
        {"FileVersoin", "FileVersion", 1}, {"pack", "packs", 1},
        {"install", "installer", 2},    {"xbuild", "build", 1},
        {"buil", "build", 1},           {"", "list", 4},
        {"ab", "ba", 1},                {"abc", "ca", 3},
        {"verfiy", "verify", 1},        {"lsit", "list", 1},
    };
    for (const DistanceCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(SlipDistance(c.a, c.b), c.slips);
        EXPECT_EQ(SlipDistance(c.b, c.a), c.slips);
    }
}

struct NearestCase {
    std::string_view given, expected;
};

// Hunts: no suggestion for a swap or an added word, a suggestion for a
// name that is a candidate or for an unrelated word, the shorter of two
// names a longer misspelling extends.
TEST(NearestName, Suggestions)
{
    constexpr std::array<std::string_view, 8> options = {
        "install", "uninstall", "pack", "output", "out", "level", "icon", "version-text"};
    const NearestCase cases[] = {
        {"installer", "install"}, {"packs", "pack"},     {"output-file", "output"},
        {"levle", "level"},       {"icno", "icon"},      {"version-txet", "version-text"},
        {"pack", ""},             {"signature", ""},     {"x", ""},
        {"uninstal", "uninstall"},
    };
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(std::string(c.given));
        EXPECT_EQ(NearestName(c.given, options), c.expected);
    }
}

}  // namespace
}  // namespace packboot
