// Writes a token sequence as a complete "JC" stream: header (signature,
// decoded length, checksum), the tokens, the end mark, zero padding to the
// word. It trusts the tokens to describe the input exactly (the parsers
// guarantee that; the tests check it through independent decoders) and
// makes no choices of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/encoder/bit_writer.h"
#include "tools/encoder/tokens.h"

namespace packboot {

// Exact bits of one token in the bit stream.
uint64_t TokenBits(const Token& token, uint32_t distanceWidth);

// What the decoder holds between tokens that changes what a token costs.
struct StreamState {
    uint32_t width = StartDistanceWidth;  // distance width of long matches
    uint32_t literalWidth = LiteralWidthWide;  // 7 or 8
    uint32_t literalBase = 0;                // base of 7-bit literals
};

// Bits of tokens written from state on (no end mark); advances state.
uint64_t CountTokenBits(std::span<const Token> tokens, StreamState& state);

// Writes one stream into out (replacing its contents) in pieces: the
// header first, then the tokens of consecutive parts of the input, then
// the end mark; the header's checksum is filled in by Finish.
class StreamWriter {
public:
    StreamWriter(std::span<const uint8_t> input, std::vector<uint8_t>& out);

    // Tokens that describe the next bytes of the input.
    void Append(std::span<const Token> tokens);
    // End mark and padding; returns the bits written, end mark included,
    // padding excluded.
    uint64_t Finish();

    const StreamState& state() const { return state_; }

private:
    std::span<const uint8_t> input_;
    std::vector<uint8_t>& out_;
    BitWriter bits_;
    StreamState state_;
    size_t pos_ = 0;  // input bytes described so far
};

}  // namespace packboot
