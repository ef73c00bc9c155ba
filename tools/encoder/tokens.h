// Tokens of the "JC" bit stream as the encoder sees them and their exact
// bit costs, built from the format's constants (payload/stream_format.h,
// which the decoder reads by). Shared by the parsers, the planner and the
// writer so that the cost a parse predicts is, by construction, the cost
// the writer pays. No encoding decisions here.
#pragma once

#include <cstdint>
#include <vector>

#include "payload/stream_format.h"

namespace packboot {

// ---- bit costs ----------------------------------------------------------

// Bits of the gamma number value (>= 2): two per bit after the leading one.
constexpr uint32_t GammaBits(uint32_t value) { return 2 * uint32_t(31 - __builtin_clz(value)); }

constexpr uint32_t LiteralBits(uint32_t width) { return LiteralPrefixBits + width; }
// Values a 7-bit literal holds: base .. base + 127 (mod 256).
constexpr uint32_t kNarrowLiteralValues = uint32_t(1) << LiteralWidthNarrow;
constexpr uint32_t kNearCopyBits = CodePrefixBits + CodeBits;  // zero byte too
// A whole short match: its prefix and its field (the decoder reads the
// field, ShortFieldBits, at once).
constexpr uint32_t kShortMatchTokenBits = ShortPrefixBits + ShortFieldBits;
constexpr uint32_t RepeatBits(uint32_t length)
{
    return MatchPrefixBits + GammaBits(DistanceReuseMarker) + GammaBits(length);
}
// High part of a long match's distance: the gamma number g.
constexpr uint32_t LongHigh(uint32_t distance, uint32_t width)
{
    return (distance >> width) + LongHighBias;
}
constexpr uint32_t LongDistanceBits(uint32_t distance, uint32_t width)
{
    return MatchPrefixBits + GammaBits(LongHigh(distance, width)) + width;
}
// Whole long match, length including the bonus (length >= bonus + 2).
constexpr uint32_t LongMatchBits(uint32_t distance, uint32_t length, uint32_t width)
{
    return LongDistanceBits(distance, width) + GammaBits(length - LengthBonus(distance));
}
constexpr uint32_t LongMinLength(uint32_t distance) { return LengthBonus(distance) + GammaMin; }
// The escape code and the bit after it that tells a raw run (1) from a
// literal-mode change (0).
constexpr uint32_t kEscapeBits = CodePrefixBits + CodeBits + 1;
// Raw run of blocks groups: the escape, then per group its bytes and a flag.
constexpr uint64_t RawRunBits(uint64_t blocks)
{
    return kEscapeBits + blocks * (RawRunLength * RawByteBits + 1);
}
// Literal-mode change: the escape, bit w, and the base for width 7.
constexpr uint32_t LiteralModeBits(uint32_t width)
{
    return kEscapeBits + 1 + (width == LiteralWidthNarrow ? LiteralBaseBits : 0);
}
// Distance-width change: the end mark's twelve bits with a code k of 1 to
// 3, then the width in k + 3 bits: the fewest (at least 4) that hold it.
constexpr uint32_t WidthFieldBits(uint32_t width)
{
    uint32_t bits = WidthFieldBias + 1;
    while ((width >> bits) != 0)
        bits++;
    return bits;
}
constexpr uint32_t WidthChangeBits(uint32_t width)
{
    return ShortPrefixBits + ShortFieldBits + WidthFieldBits(width);
}

// ---- tokens -------------------------------------------------------------

enum class TokenKind : uint8_t {
    Literal,      // length bytes, one literal each, in the current literal mode
    ZeroByte,     // the byte 0x00
    NearCopy,     // one byte from distance 1..14
    ShortMatch,   // length 2..5 from distance 1..127
    Repeat,       // length >= 2 from the last distance
    LongMatch,    // length >= bonus + 2 from any distance
    RawRun,       // length = a multiple of 256 bytes as 8-bit fields
    LiteralMode,  // literal width (7 or 8) and base
    WidthChange,  // new distance width 1..31
};

struct Token;
// Appends token to tokens, joining a literal to a literal run before it.
inline void AppendToken(std::vector<Token>& tokens, const Token& token);

struct Token {
    TokenKind kind;     // what the token is
    uint8_t width;      // LiteralMode: 7 or 8; WidthChange: the new width
    uint8_t base;       // LiteralMode with width 7: the literal base
    uint32_t length;    // bytes of output the token writes (0 for control tokens)
    uint32_t distance;  // copies: distance in bytes; otherwise 0
};

inline void AppendToken(std::vector<Token>& tokens, const Token& token)
{
    if (token.kind == TokenKind::Literal && !tokens.empty() &&
        tokens.back().kind == TokenKind::Literal) {
        tokens.back().length += token.length;
        return;
    }
    tokens.push_back(token);
}

}  // namespace packboot
