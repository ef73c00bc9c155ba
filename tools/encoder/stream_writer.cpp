// Token sequence to stream bytes, and the bit counts of tokens. The only
// place that knows the bit layout of each token.
#include "tools/encoder/stream_writer.h"


namespace packboot {

namespace {

// Stores byte by byte, lowest first, so the result depends on neither the host's byte order nor
// the alignment of p: 0x00012345 becomes 45 23 01 00.
void StoreLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

// Only a long match depends on distanceWidth; a width change is priced by the width it carries.
// Literals come back as 0, so a plain sum over this function leaves them out.
uint64_t TokenBits(const Token& token, uint32_t distanceWidth)
{
    switch (token.kind) {
    case TokenKind::Literal:
        return 0;  // depends on the literal mode; counted by the caller
    case TokenKind::ZeroByte:
    case TokenKind::NearCopy:
        return kNearCopyBits;
    case TokenKind::ShortMatch:
        return kShortMatchTokenBits;
    case TokenKind::Repeat:
        return RepeatBits(token.length);
    case TokenKind::LongMatch:
        return LongMatchBits(token.distance, token.length, distanceWidth);
    case TokenKind::RawRun:
        return RawRunBits(token.length / RawRunLength);
    case TokenKind::LiteralMode:
        return LiteralModeBits(token.width);
    case TokenKind::WidthChange:
        return WidthChangeBits(token.width);
    }
    return 0;
}

// Walks the tokens as the decoder would, so a sequence may be counted in consecutive parts as long
// as the same state is passed on.
uint64_t CountTokenBits(std::span<const Token> tokens, StreamState& state)
{
    uint64_t bits = 0;
    for (const Token& t : tokens) {
        // Updating the state before pricing the same token is harmless, because control tokens are
        // priced from their own fields.
        if (t.kind == TokenKind::WidthChange)
            state.width = t.width;
        if (t.kind == TokenKind::LiteralMode) {
            state.literalWidth = t.width;
            state.literalBase = t.width == LiteralWidthNarrow ? t.base : 0;
        }
        bits += t.kind == TokenKind::Literal ? uint64_t(t.length) * LiteralBits(state.literalWidth)
                                             : TokenBits(t, state.width);
    }
    return bits;
}

StreamWriter::StreamWriter(std::span<const uint8_t> input, std::vector<uint8_t>& out)
    : input_(input), out_(out), bits_(out)
{
    out.assign(StreamHeaderSize, 0);
    out[0] = uint8_t(StreamSignature);  // "JC"
    out[1] = uint8_t(StreamSignature >> 8);
    StoreLe32(out.data() + StreamLengthOffset, uint32_t(input.size()));
}

uint64_t StreamWriter::Finish()
{
    bits_.Put(0, EndMarkBits);
    uint64_t written = bits_.bits();
    bits_.Finish();
    // Summed last: a stream the encoder gives up on never reads its input
    // a second time.
    StoreLe32(out_.data() + StreamChecksumOffset,
              StreamChecksum(input_.data(), uint32_t(input_.size())));
    return written;
}

// The three references alias state_, so a mode or width set in one call still holds in the next,
// as it does in the decoder. Parts must therefore be appended in input order.
void StreamWriter::Append(std::span<const Token> tokens)
{
    BitWriter& bits = bits_;
    const std::span<const uint8_t> input = input_;
    size_t pos = pos_;
    uint32_t& width = state_.width;
    uint32_t& literalWidth = state_.literalWidth;
    uint32_t& literalBase = state_.literalBase;
    for (const Token& t : tokens) {
        switch (t.kind) {
        case TokenKind::Literal:
            for (uint32_t i = 0; i < t.length; i++) {
                bits.Put(LiteralPrefix, LiteralPrefixBits);
                // The subtraction wraps modulo 256 and is cut to a byte before widening: base 0xF0
                // and byte 0x05 give 0x15. In narrow mode the result must be below 128 to fit.
                bits.Put(uint32_t(uint8_t(input[pos + i] - literalBase)), literalWidth);
            }
            break;
        case TokenKind::ZeroByte:
            bits.Put(CodePrefix, CodePrefixBits);
            bits.Put(ZeroByteCode, CodeBits);
            break;
        case TokenKind::NearCopy:
            bits.Put(CodePrefix, CodePrefixBits);
            // Distance 1 gives NearCopyCode itself, and each further byte of distance the next
            // code.
            bits.Put(t.distance + (NearCopyCode - 1), CodeBits);
            break;
        case TokenKind::ShortMatch:
            bits.Put(ShortPrefix, ShortPrefixBits);
            // Must not be 0 here: a zero distance announces a width change or the end mark.
            bits.Put(t.distance, ShortDistanceBits);
            bits.Put(t.length - ShortMinLength, ShortLengthBits);
            break;
        case TokenKind::Repeat:
            bits.Put(MatchPrefix, MatchPrefixBits);
            // Stands where a long match has its high part; the bias in LongHigh keeps the two
            // apart.
            bits.PutGamma(DistanceReuseMarker);
            bits.PutGamma(t.length);
            break;
        case TokenKind::LongMatch:
            bits.Put(MatchPrefix, MatchPrefixBits);
            // The distance is split at width: with width 8, distance 1000 has high part 3, plus
            // the bias, and low part 232.
            bits.PutGamma(LongHigh(t.distance, width));
            bits.Put(t.distance & ((uint32_t(1) << width) - 1), width);
            // Gamma numbers start at 2, hence the minimum length of bonus + 2. With a bonus of 1,
            // length 6 is written as 5.
            bits.PutGamma(t.length - LengthBonus(t.distance));
            break;
        case TokenKind::RawRun: {
            bits.Put(CodePrefix, CodePrefixBits);
            bits.Put(EscapeCode, CodeBits);
            bits.Put(1, 1);
            uint32_t blocks = t.length / RawRunLength;
            for (uint32_t b = 0; b < blocks; b++) {
                // Four 8-bit fields at a time, first byte in the top bits.
                const uint8_t* block = input.data() + pos + size_t(b) * RawRunLength;
                for (uint32_t i = 0; i < RawRunLength; i += 4)
                    bits.Put(uint32_t(block[i]) << 24 | uint32_t(block[i + 1]) << 16 |
                                 uint32_t(block[i + 2]) << 8 | block[i + 3],
                             32);
                // The flag says whether another block follows: three blocks write 1, 1, 0. The run
                // must have at least one block, or no flag would end it.
                bits.Put(b + 1 < blocks ? 1 : 0, 1);
            }
            break;
        }
        case TokenKind::LiteralMode:
            bits.Put(CodePrefix, CodePrefixBits);
            bits.Put(EscapeCode, CodeBits);
            bits.Put(0, 1);
            bits.Put(t.width - LiteralWidthNarrow, 1);
            literalWidth = t.width;
            // Base 0 in wide mode lets the literal case subtract without asking for the mode.
            literalBase = t.width == LiteralWidthNarrow ? t.base : 0;
            if (t.width == LiteralWidthNarrow)
                bits.Put(t.base, LiteralBaseBits);
            break;
        case TokenKind::WidthChange: {
            uint32_t fieldBits = WidthFieldBits(t.width);
            bits.Put(ShortPrefix, ShortPrefixBits);
            bits.Put(0, ShortDistanceBits);
            // This code is at least 1, which tells the change from the end mark, where it is 0.
            // Width 20 needs 5 bits, so the code is 2.
            bits.Put(fieldBits - WidthFieldBias, ShortLengthBits);
            bits.Put(t.width, fieldBits);
            // Set only after the token is written; it governs the long matches that follow, in
            // later calls too.
            width = t.width;
            break;
        }
        }
        // Control tokens have length 0 and leave the position alone.
        pos += t.length;
    }
    pos_ = pos;
}

}  // namespace packboot
