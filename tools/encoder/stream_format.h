// Tokens of the "JC" bit stream as the encoder sees them, their exact bit
// costs, and the named constants of the format. Shared by the parsers, the
// planner and the writer so that the cost a parse predicts is, by
// construction, the cost the writer pays. No encoding decisions here.
#pragma once

#include <cstdint>
#include <vector>

namespace packboot {

// ---- format constants -------------------------------------------------

constexpr uint32_t kStreamHeaderBytes = 10;   // "JC", decoded length, checksum
constexpr uint32_t kInitialDistanceWidth = 8; // decoder's width before any change
constexpr uint32_t kMinDistanceWidth = 1;     // widths a long match may use
constexpr uint32_t kMaxDistanceWidth = 31;
constexpr uint32_t kNearCopyMaxDistance = 14; // near copy: code c = distance + 1
constexpr uint32_t kShortMaxDistance = 127;   // short match: 7-bit distance, not 0
constexpr uint32_t kShortMinLength = 2;       // short match: 2-bit code k, length k + 2
constexpr uint32_t kShortMaxLength = 5;
constexpr uint32_t kGammaMin = 2;             // smallest gamma number
constexpr uint32_t kRawBlockBytes = 256;      // bytes per raw-run block
constexpr uint32_t kRepeatMarker = 2;         // gamma g = 2 after "0 1": distance re-use
constexpr uint32_t kLongHighBias = 3;         // long match: g = (d >> width) + 3

// Prefix bits and their lengths, taken in this order by the decoder.
constexpr uint32_t kLiteralPrefix = 0x1, kLiteralPrefixBits = 1;  // 1
constexpr uint32_t kMatchPrefix = 0x1, kMatchPrefixBits = 2;      // 0 1
constexpr uint32_t kCodePrefix = 0x1, kCodePrefixBits = 3;        // 0 0 1, then 4-bit code
constexpr uint32_t kShortPrefix = 0x0, kShortPrefixBits = 3;      // 0 0 0, then 7 + 2 bits
constexpr uint32_t kCodeBits = 4;           // code after "0 0 1"
constexpr uint32_t kZeroByteCode = 1;       // code 1: the byte 0x00
constexpr uint32_t kEscapeCode = 0;         // code 0: raw run or literal-mode change
constexpr uint32_t kShortDistanceBits = 7;
constexpr uint32_t kShortLengthBits = 2;
constexpr uint32_t kEndMarkBits = 12;       // "0 0 0", distance 0, k = 0

// Length bonus of a long match by its distance band.
constexpr uint32_t LengthBonus(uint32_t distance)
{
    if (distance < 128) return 4;
    if (distance < 639) return 0;
    if (distance < 14335) return 1;
    if (distance < 65536) return 2;
    return 3;
}

// ---- bit costs ----------------------------------------------------------

// Bits of the gamma number value (>= 2): two per bit after the leading one.
constexpr uint32_t GammaBits(uint32_t value) { return 2 * uint32_t(31 - __builtin_clz(value)); }

constexpr uint32_t LiteralBits(uint32_t width) { return kLiteralPrefixBits + width; }
constexpr uint32_t kNearCopyBits = kCodePrefixBits + kCodeBits;  // zero byte too
constexpr uint32_t kShortMatchBits = kShortPrefixBits + kShortDistanceBits + kShortLengthBits;
constexpr uint32_t RepeatBits(uint32_t length)
{
    return kMatchPrefixBits + GammaBits(kRepeatMarker) + GammaBits(length);
}
// High part of a long match's distance: the gamma number g.
constexpr uint32_t LongHigh(uint32_t distance, uint32_t width)
{
    return (distance >> width) + kLongHighBias;
}
constexpr uint32_t LongDistanceBits(uint32_t distance, uint32_t width)
{
    return kMatchPrefixBits + GammaBits(LongHigh(distance, width)) + width;
}
// Whole long match, length including the bonus (length >= bonus + 2).
constexpr uint32_t LongMatchBits(uint32_t distance, uint32_t length, uint32_t width)
{
    return LongDistanceBits(distance, width) + GammaBits(length - LengthBonus(distance));
}
constexpr uint32_t LongMinLength(uint32_t distance) { return LengthBonus(distance) + kGammaMin; }
// Raw run of blocks * 256 bytes: escape, bit 1, then per block 256 bytes and a flag.
constexpr uint64_t RawRunBits(uint64_t blocks)
{
    return kCodePrefixBits + kCodeBits + 1 + blocks * (kRawBlockBytes * 8 + 1);
}
// Literal-mode change: escape, bit 0, bit w, and the base for width 7.
constexpr uint32_t LiteralModeBits(uint32_t width)
{
    return kCodePrefixBits + kCodeBits + 2 + (width == 7 ? 8 : 0);
}
// Distance-width change: "0 0 0", distance 0, k, then the width in k + 3 bits.
constexpr uint32_t WidthFieldBits(uint32_t width) { return width < 16 ? 4 : (width < 32 ? 5 : 6); }
constexpr uint32_t WidthChangeBits(uint32_t width)
{
    return kShortPrefixBits + kShortDistanceBits + kShortLengthBits + WidthFieldBits(width);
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
