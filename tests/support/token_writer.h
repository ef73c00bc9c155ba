// Test-only writer of "JC" streams, one token at a time, for building
// decoder inputs by hand. Beside the bits it keeps a plain model of the
// bytes a decoder must produce (literals appended, copies made byte by byte
// from the model), so that a test can compare the decoder against it.
//
// It is not an encoder: it finds no matches and makes no choices. The raw
// Bit/Field/Gamma calls write any bits at all, also malformed ones (gamma
// numbers beyond 32 bits, distances before the start), which leave the
// model marked invalid instead of touching it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace packboot::test {

class TokenWriter {
public:
    // ---- raw bits -------------------------------------------------------
    void Bit(uint32_t bit)
    {
        if (bitCount_ % 32 == 0)
            words_.push_back(0);
        if (bit != 0)
            words_.back() |= 0x80000000u >> (bitCount_ % 32);
        bitCount_++;
    }
    // width bits of value, the most significant first.
    void Field(uint64_t value, unsigned width)
    {
        while (width-- != 0)
            Bit(uint32_t(value >> width) & 1);
    }
    // Interleaved Elias gamma: the bits of value below its top 1, each
    // followed by 1 when more follow and 0 after the last. value >= 2.
    void Gamma(uint64_t value)
    {
        int top = 63;
        while (((value >> top) & 1) == 0)
            top--;
        for (int i = top - 1; i >= 0; i--) {
            Bit(uint32_t(value >> i) & 1);
            Bit(i != 0 ? 1 : 0);
        }
    }

    // ---- tokens -----------------------------------------------------------
    // A literal as its raw field value; the byte is (value + base) mod 256.
    void LiteralValue(uint32_t value)
    {
        Bit(1);
        Field(value, literalWidth_);
        Append(uint8_t(value + literalBase_));
    }
    // A literal that writes byte under the current mode (base subtracted).
    void Literal(uint8_t byte) { LiteralValue(uint8_t(byte - literalBase_)); }
    void ModeChange(unsigned width, uint8_t base = 0)
    {
        Field(0b0010000, 7);  // 0 0 1, code 0
        Bit(0);
        Bit(width == 8 ? 1 : 0);
        literalWidth_ = width;
        literalBase_ = 0;
        if (width == 7) {
            Field(base, 8);
            literalBase_ = base;
        }
    }
    void ZeroByte()
    {
        Field(0b0010001, 7);
        Append(0);
    }
    // Code 2..15: one byte from distance code - 1.
    void NearCopy(uint32_t code)
    {
        Field(0b001, 3);
        Field(code, 4);
        CopyModel(code - 1, 1);
    }
    // Distance 1..127, k 0..3: k + 2 bytes.
    void ShortMatch(uint32_t distance, uint32_t k)
    {
        Field(0b000, 3);
        Field(distance, 7);
        Field(k, 2);
        lastDistance_ = distance;
        CopyModel(distance, k + 2);
    }
    void Reuse(uint64_t n)
    {
        Field(0b01, 2);
        Gamma(2);
        Gamma(n);
        CopyModel(lastDistance_, n);
    }
    // A long match to distance under the current distance width; it copies
    // n plus the distance's bonus.
    void LongMatch(uint32_t distance, uint64_t n)
    {
        LongMatchParts((uint64_t(distance) >> distanceWidth_) + 3,
                       distance & ((uint64_t(1) << distanceWidth_) - 1), n);
    }
    // The three parts as they stand: high part g, low bits, length n.
    void LongMatchParts(uint64_t g, uint64_t low, uint64_t n)
    {
        Field(0b01, 2);
        Gamma(g);
        Field(low, distanceWidth_);
        Gamma(n);
        uint64_t distance = ((g - 3) << distanceWidth_) | low;
        lastDistance_ = distance;
        CopyModel(distance, n + Bonus(distance));
    }
    // bytes.size() a multiple of 256: one group each, linked by flag bits.
    void RawRun(const std::vector<uint8_t>& bytes)
    {
        Field(0b0010000, 7);
        Bit(1);
        for (std::size_t i = 0; i < bytes.size(); i++) {
            Field(bytes[i], 8);
            Append(bytes[i]);
            if (i % 256 == 255)
                Bit(i + 1 < bytes.size() ? 1 : 0);
        }
    }
    // k 1..3: the new width in k + 3 bits.
    void WidthChange(uint32_t k, uint32_t width)
    {
        Field(0b000, 3);
        Field(0, 7);
        Field(k, 2);
        Field(width, k + 3);
        distanceWidth_ = width;
    }
    void End() { Field(0, 12); }

    // ---- results ------------------------------------------------------------
    // The whole stream: header, then the words (the last one zero-padded).
    std::vector<uint8_t> Finish(uint32_t decodedLength, uint32_t checksum) const
    {
        std::vector<uint8_t> out = {0x4A, 0x43};
        PutLe32(out, decodedLength);
        PutLe32(out, checksum);
        for (uint32_t word : words_)
            PutLe32(out, word);
        return out;
    }
    // With the model's length as the decoded length and no checksum.
    std::vector<uint8_t> Finish() const { return Finish(uint32_t(expected_.size()), 0); }

    const std::vector<uint8_t>& Expected() const { return expected_; }
    bool ModelValid() const { return modelValid_; }
    uint64_t BitCount() const { return bitCount_; }

    static uint32_t Bonus(uint64_t distance)
    {
        if (distance < 128)
            return 4;
        if (distance < 639)
            return 0;
        if (distance < 14335)
            return 1;
        if (distance < 65536)
            return 2;
        return 3;
    }

private:
    static void PutLe32(std::vector<uint8_t>& out, uint32_t value)
    {
        for (int i = 0; i < 4; i++)
            out.push_back(uint8_t(value >> (8 * i)));
    }
    void Append(uint8_t byte)
    {
        if (modelValid_)
            expected_.push_back(byte);
    }
    void CopyModel(uint64_t distance, uint64_t length)
    {
        if (!modelValid_ || distance == 0 || distance > expected_.size() ||
            length > (uint64_t(1) << 28)) {
            modelValid_ = false;
            return;
        }
        for (uint64_t i = 0; i < length; i++)
            expected_.push_back(expected_[expected_.size() - distance]);
    }

    std::vector<uint32_t> words_;      // the bit stream, bit 31 first
    uint64_t bitCount_ = 0;            // bits written so far
    unsigned literalWidth_ = 8;        // as the decoder starts: 8-bit literals
    uint8_t literalBase_ = 0;          // added to 7-bit literal values
    unsigned distanceWidth_ = 8;       // low bits of a long match
    uint64_t lastDistance_ = 1;        // of the last short or long match
    std::vector<uint8_t> expected_;    // the bytes a decoder must write
    bool modelValid_ = true;           // false once a token was malformed
};

}  // namespace packboot::test
