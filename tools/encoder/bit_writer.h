// Bit writer for the "JC" bit stream: bits go into 32-bit words from bit 31
// down to bit 0, and each finished word is stored little-endian. The writer
// counts every bit it takes, so the stream's length is known exactly:
// 4 bytes per started word. It knows nothing about tokens.
#pragma once

#include <cstdint>
#include <vector>

namespace packboot {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Appends the low count bits of value (count 0..32), most significant first.
    void Put(uint32_t value, unsigned count)
    {
        bits_ += count;
        while (count > 0) {
            unsigned room = 32 - used_;
            unsigned take = count < room ? count : room;
            uint32_t part = uint32_t((uint64_t(value) >> (count - take)) & ((uint64_t(1) << take) - 1));
            word_ |= uint64_t(part) << (room - take);
            used_ += take;
            count -= take;
            if (used_ == 32)
                FlushWord();
        }
    }

    // Interleaved Elias gamma number (value >= 2): after the leading 1, each
    // further bit of value is followed by a continue bit, 1 except the last.
    void PutGamma(uint32_t value)
    {
        int top = 31 - __builtin_clz(value);
        for (int bit = top - 1; bit >= 0; bit--) {
            Put((value >> bit) & 1, 1);
            Put(bit > 0 ? 1 : 0, 1);
        }
    }

    // Pads the last started word with zero bits and stores it.
    void Finish()
    {
        if (used_ > 0)
            FlushWord();
    }

    uint64_t bits() const { return bits_; }  // bits put so far

private:
    void FlushWord()
    {
        uint32_t w = uint32_t(word_);
        out_.push_back(uint8_t(w));
        out_.push_back(uint8_t(w >> 8));
        out_.push_back(uint8_t(w >> 16));
        out_.push_back(uint8_t(w >> 24));
        word_ = 0;
        used_ = 0;
    }

    std::vector<uint8_t>& out_;
    uint64_t word_ = 0;   // the word being filled, bits from 31 down
    unsigned used_ = 0;   // bits of word_ already filled, 0..31
    uint64_t bits_ = 0;   // bits put in total
};

}  // namespace packboot
