// A sparse index of the whole input for matches beyond a match finder's
// window: every 16th position, keyed by a hash of the 8 bytes there, sorted
// by (hash, position). A match of at least 23 bytes from any earlier place
// holds one indexed position, so it is found at one of its first 16
// positions. Built once, then only read, so any number of threads may ask
// it at the same time.
//
// Memory: 8 bytes per 16 input bytes, about 4 more for where each hash
// bucket starts, and a bit filter of four bytes per 16 input bytes that
// answers almost every miss without touching the index.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/encoder/match_finder.h"

namespace packboot {

class FarIndex {
public:
    static constexpr uint32_t kStep = 16;      // one indexed position per kStep bytes
    static constexpr uint32_t kKeyBytes = 8;   // bytes hashed at each indexed position

    explicit FarIndex(std::span<const uint8_t> input);

    // The longest match (nearest first among equals) at pos from an indexed
    // position before limitPos, at most maxLength bytes and at least
    // kKeyBytes; length 0 when there is none.
    Match Find(uint32_t pos, uint32_t limitPos, uint32_t maxLength) const;

    // Whether a match of at least minLength bytes (kStep + kKeyBytes - 1 or
    // more, so that it holds an indexed position) from anywhere earlier
    // starts at one of begin..end-1 or within kStep bytes before.
    bool AnyRepeat(uint32_t begin, uint32_t end, uint32_t minLength) const;

    // Bytes the index holds for an input of length bytes.
    static uint64_t MemoryFor(uint64_t length);

private:
    // Each hash sets three bits of one filter word, from bits the word
    // index does not use.
    size_t FilterWord(uint32_t hash) const { return size_t(uint64_t(hash) >> (38 - filterBits_)); }
    static uint64_t FilterMask(uint32_t hash)
    {
        return uint64_t(1) << (hash & 63) | uint64_t(1) << (hash >> 6 & 63) |
               uint64_t(1) << (hash >> 12 & 63);
    }

    std::span<const uint8_t> in_;
    std::vector<uint64_t> entries_;   // hash << 32 | position, sorted
    std::vector<uint32_t> starts_;    // per bucket (top hash bits): its first entry; one more at the end
    uint32_t bucketBits_ = 1;         // bits of the hash that pick a bucket
    std::vector<uint64_t> filter_;    // bit filter: three bits set per entry, in one word
    uint32_t filterBits_ = 6;         // log2 of the filter's bits
};

}  // namespace packboot
