// The planner places the control tokens around a parse's data tokens:
// literal-mode changes (where literals fit 7 bits plus a base) and
// distance-width changes (where another width makes long matches cheaper),
// each at the cheapest places for exactly those tokens. It also merges
// neighbouring raw runs and derives the costs the next parse should assume.
// It never changes which bytes a token writes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/encoder/parser.h"
#include "tools/encoder/tokens.h"

namespace packboot {

struct PlanSettings {
    uint32_t widthBlock = 128;  // long matches that share one width decision
};

// Data tokens for input from begin on in, complete token sequence out: a
// literal-mode change first, then the data tokens with control tokens
// between them, planned for a decoder whose distance width is the initial
// one at begin.
std::vector<Token> PlaceControls(std::span<const uint8_t> input, uint32_t begin,
                                 std::span<const Token> data, const PlanSettings& settings);

// First-pass costs for input[begin, end): literal modes guessed from the
// bytes themselves, one width.
CostPlan InitialPlan(std::span<const uint8_t> input, uint32_t begin, uint32_t end,
                     uint32_t width);

// Per-position costs that a complete token sequence for input[begin, end)
// implies, for the next parse.
CostPlan PlanFromTokens(std::span<const uint8_t> input, uint32_t begin, uint32_t end,
                        std::span<const Token> tokens);

}  // namespace packboot
