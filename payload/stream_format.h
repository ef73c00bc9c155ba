// The "JC" compressed stream: its layout, its token grammar and its
// checksum, stated once for the decoder (payload/stream_decoder.cpp) and
// the encoder (tools/encoder/). Each constant has one name and one
// meaning; the decoder reads tokens by these names and the encoder writes
// and prices them by the same ones.
//
//   offset 0   "JC"              signature, 4A 43
//   offset 2   decoded length    bytes the stream decodes to (checksum only)
//   offset 6   checksum          StreamChecksum of the output; 0: unchecked
//   offset 10  bit stream        32-bit little-endian words, bit 31 first
//
// Tokens, each begun by its prefix (bits in the order they are taken):
//
//   1      literal          a field of literal-width bits, plus the base
//   0 1    match            gamma g: 2 re-uses the last distance; 3 or more
//                           is a long match, g - 3 the distance's high part,
//                           then distance-width low bits; then gamma length
//   0 0 1  code             4 bits c: 1 the byte 0x00; 2..15 one byte from
//                           distance c - 1; 0 an escape, then 1: a raw run,
//                           0: a literal-mode change
//   0 0 0  short            7-bit distance d, 2-bit code k: d > 0 copies
//                           k + 2 bytes from d; d = 0, k = 0 is the end
//                           mark; d = 0, k > 0 sets the distance width
//                           from a field of k + 3 bits
//
// Nothing here allocates or calls a library: the bootstrap (built for
// size, without a C runtime) includes it as well as the host tool.
#ifndef PACKBOOT_PAYLOAD_STREAM_FORMAT_H
#define PACKBOOT_PAYLOAD_STREAM_FORMAT_H

#include <stdint.h>

// ---- header -------------------------------------------------------------

constexpr uint32_t StreamHeaderSize = 10;      // signature, decoded length, checksum
constexpr uint32_t StreamSignature = 0x434A;   // "JC" read as a little-endian 16-bit value
constexpr uint32_t StreamSignatureSize = 2;    // bytes of the signature
constexpr uint32_t StreamLengthOffset = 2;     // offset of the decoded length
constexpr uint32_t StreamChecksumOffset = 6;   // offset of the checksum
constexpr uint32_t StreamWordSize = 4;         // the bit stream is loaded a word at a time

// Whether bytes (at least StreamSignatureSize of them) begin with "JC".
constexpr bool IsStreamSignature(const uint8_t* bytes)
{
    return (bytes[0] | (uint32_t(bytes[1]) << 8)) == StreamSignature;
}

// ---- prefixes ------------------------------------------------------------

// Each token begins with one of these, tested in this order; the value is
// the prefix's bits read as a field of its width.
constexpr uint32_t LiteralPrefix = 0x1, LiteralPrefixBits = 1;  // 1
constexpr uint32_t MatchPrefix = 0x1, MatchPrefixBits = 2;      // 0 1
constexpr uint32_t CodePrefix = 0x1, CodePrefixBits = 3;        // 0 0 1
constexpr uint32_t ShortPrefix = 0x0, ShortPrefixBits = 3;      // 0 0 0, the longest

// ---- literals ------------------------------------------------------------

// A literal is a field of the literal width; a 7-bit one adds the literal
// base (mod 256). A mode change's bit w selects width 7 + w; width 7 then
// reads its base as one more field.
constexpr uint32_t LiteralWidthNarrow = 7;  // with a base
constexpr uint32_t LiteralWidthWide = 8;    // base 0
constexpr uint32_t LiteralBaseBits = 8;     // the base after a change to width 7

// ---- codes after 0 0 1 ------------------------------------------------------

constexpr uint32_t CodeBits = 4;             // the code c
constexpr uint32_t EscapeCode = 0;           // then 1: raw run; 0: literal-mode change
constexpr uint32_t ZeroByteCode = 1;         // the byte 0x00
constexpr uint32_t NearCopyCode = 2;         // codes 2..15: one byte from distance c - 1
constexpr uint32_t NearCopyMaxDistance = 14; // the largest near-copy distance (code 15)

// A raw run: groups of RawRunLength bytes, each byte a field of
// RawByteBits (no literal base), each group followed by a flag bit
// (1: another group follows).
constexpr uint32_t RawRunLength = 256;
constexpr uint32_t RawByteBits = 8;

// ---- after 0 0 0 -------------------------------------------------------------

constexpr uint32_t ShortDistanceBits = 7;  // distance 1..127; 0 is a control token
constexpr uint32_t ShortLengthBits = 2;    // code k: length k + 2
// The field that follows the 0 0 0 prefix, read at once: distance in the
// high bits, length code in the low two. (Not the token's whole cost: that
// adds the prefix, see EndMarkBits.)
constexpr uint32_t ShortFieldBits = ShortDistanceBits + ShortLengthBits;
constexpr uint32_t ShortMinLength = 2;     // code 0
constexpr uint32_t ShortMaxLength = 5;     // code 3
constexpr uint32_t ShortMaxDistance = 127;
// The end mark: the prefix and a field of zeros, twelve 0 bits.
constexpr uint32_t EndMarkBits = ShortPrefixBits + ShortFieldBits;
// A distance-width change (distance 0, code k of 1..3) reads the new width
// from a field of k + WidthFieldBias bits (4, 5 or 6).
constexpr uint32_t WidthFieldBias = 3;

// ---- matches after 0 1 ------------------------------------------------------

constexpr uint32_t GammaMin = 2;             // smallest gamma number (bits 0 0)
constexpr uint32_t DistanceReuseMarker = 2;  // g = 2: copy from the last distance
constexpr uint32_t LongHighBias = 3;         // g = (distance >> width) + 3
constexpr uint32_t StartDistanceWidth = 8;   // the distance width before any change
constexpr uint32_t MinDistanceWidth = 1;     // widths a change may set
constexpr uint32_t MaxDistanceWidth = 31;
constexpr uint32_t StartLastDistance = 1;    // a re-use before any match: distance 1

// A long match's length is its gamma number plus a bonus by its whole
// distance. The edges are the format's own: 639, not 640; 14335, not
// 14336; 127 still takes the near bonus, 128 to 638 none. Short matches,
// near copies and re-uses never take a bonus.
constexpr uint32_t BonusNearBelow = 128;    // 0 .. 127:         +4
constexpr uint32_t BonusNear = 4;
constexpr uint32_t BonusOneFrom = 639;      // 128 .. 638: +0;   639 .. 14334: +1
constexpr uint32_t BonusTwoFrom = 14335;    // 14335 .. 65535:   +2
constexpr uint32_t BonusThreeFrom = 65536;  // 65536 and more:   +3

constexpr uint32_t LengthBonus(uint32_t distance)
{
    return distance < BonusNearBelow ? BonusNear
                                     : uint32_t(distance >= BonusOneFrom) +
                                           uint32_t(distance >= BonusTwoFrom) +
                                           uint32_t(distance >= BonusThreeFrom);
}

// ---- checksum ----------------------------------------------------------------

// The checksum of the header: over the little-endian 32-bit words of the
// first length bytes, each word w does sum += w, then sum ^= rotl(w, 1) + 1.
// When 1 to 3 bytes are left over, the last four bytes (overlapping the
// word before) are taken once more. 0 when length < 4. Reads
// bytes[0 .. length-1] only. The writer stores it, the decoder checks it.
uint32_t StreamChecksum(const uint8_t* bytes, uint32_t length);

#endif
