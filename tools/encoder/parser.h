// Parsers: turn the input into data tokens (literals, one-byte copies,
// matches, raw runs), given what a literal and a long match's distance will
// cost at each position. They do not place control tokens (literal-mode and
// distance-width changes): the planner does that afterwards, on the tokens
// chosen here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/encoder/match_finder.h"
#include "tools/encoder/tokens.h"

namespace packboot {

struct ParseSettings {
    bool greedy = false;        // longest match at each position instead of the cheapest parse
    uint32_t depth = 16;        // match finder: tree nodes visited per position
    uint32_t niceLength = 64;   // a match this long is taken at once, extended to its end
    uint32_t arrivals = 2;      // optimal parse: (cost, last distance) states kept per position
    uint32_t window = 4096;     // optimal parse: positions decided together
};

// What the next parse should assume, per input position from base on.
struct CostPlan {
    uint32_t base = 0;                 // input position of the first entry
    std::vector<uint8_t> literalBits;  // bits a literal costs at each position
    std::vector<uint8_t> width;        // distance width of long matches at each position

    uint32_t LiteralBitsAt(uint32_t pos) const { return literalBits[pos - base]; }
    uint32_t WidthAt(uint32_t pos) const { return width[pos - base]; }
};

// The last distance of a parse that starts where the decoder's last
// distance is not known: no distance re-use until a match sets one.
constexpr uint32_t kUnknownDistance = 0xFFFFFFFFu;

class MatchFinder;
class MatchCache;

// Where a parse takes its matches: a finder that searches as the parse goes,
// or the matches a finder gave for every position earlier.
class MatchSource {
public:
    explicit MatchSource(MatchFinder& finder) : finder_(&finder) {}
    explicit MatchSource(const MatchCache& cache) : cache_(&cache) {}

    size_t Find(uint32_t pos, Match* out);
    void Skip(uint32_t pos);

private:
    MatchFinder* finder_ = nullptr;
    const MatchCache* cache_ = nullptr;
};

// Appends data tokens that describe input[begin, end) exactly, in order.
// A finder's window must hold begin..end, visited here in order.
// lastDist: the decoder's last distance at begin, and at end on return.
void ParseRange(std::span<const uint8_t> input, uint32_t begin, uint32_t end,
                MatchSource& matches, const ParseSettings& settings, const CostPlan& plan,
                uint32_t& lastDist, std::vector<Token>& tokens);

}  // namespace packboot
