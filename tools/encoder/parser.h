// Parsers: turn the input into data tokens (literals, one-byte copies,
// matches, raw runs), given what a literal and a long match's distance will
// cost at each position. They do not place control tokens (literal-mode and
// distance-width changes): the planner does that afterwards, on the tokens
// chosen here.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tools/encoder/stream_format.h"

namespace packboot {

struct ParseSettings {
    bool greedy = false;        // longest match at each position instead of the cheapest parse
    uint32_t depth = 16;        // match finder: tree nodes visited per position
    uint32_t niceLength = 64;   // a match this long is taken at once, extended to its end
    uint32_t arrivals = 2;      // optimal parse: (cost, last distance) states kept per position
    uint32_t window = 4096;     // optimal parse: positions decided together
};

// What the next parse should assume, per input position.
struct CostPlan {
    std::vector<uint8_t> literalBits;  // bits a literal costs at each position
    std::vector<uint8_t> width;        // distance width of long matches at each position
};

// A plan with 8-bit literals (9 bits each) and one width everywhere.
CostPlan UniformPlan(size_t length, uint32_t width);

using ProgressFn = std::function<void(uint64_t done)>;

// Data tokens that describe the input exactly, in order.
std::vector<Token> ParseInput(std::span<const uint8_t> input, const ParseSettings& settings,
                              const CostPlan& plan, const ProgressFn& progress);

}  // namespace packboot
