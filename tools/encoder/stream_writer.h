// Writes a token sequence as a complete "JC" stream: header (signature,
// decoded length, checksum), the tokens, the end mark, zero padding to the
// word. It trusts the tokens to describe the input exactly (the parsers
// guarantee that; the tests check it through independent decoders) and
// makes no choices of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/encoder/stream_format.h"

namespace packboot {

// The stream's checksum over the first length bytes: 32-bit words summed
// and mixed, the last partial word taken overlapping; 0 below 4 bytes.
uint32_t ComputeStreamChecksum(std::span<const uint8_t> bytes);

// Exact bits of one token in the bit stream.
uint64_t TokenBits(const Token& token, uint32_t distanceWidth);

// Total bits of tokens plus the end mark (no padding).
uint64_t CountStreamBits(std::span<const Token> tokens);

// Writes the stream into out (replacing its contents); returns the bits
// written, end mark included, padding excluded.
uint64_t WriteStream(std::span<const uint8_t> input, std::span<const Token> tokens,
                     std::vector<uint8_t>& out);

}  // namespace packboot
