// A sparse index of the whole input for matches beyond a match finder's
// window: every 16th position, keyed by a hash of the 8 bytes there, sorted
// by (hash, position). A match of at least 23 bytes from any earlier place
// holds one indexed position, so it is found at one of its first 16
// positions. In blocks whose bytes are spread like random ones, where only
// long repeats can pay, only every 256th position is indexed: a repeat of
// them is found within its first 256 positions, and such data is indexed
// and tested sixteen times faster. Built once, then only read, so any
// number of threads may ask it at the same time.
//
// Memory: 8 bytes per 16 input bytes at most, about 4 more for where each
// hash bucket starts, and a bit filter of four bytes per 16 input bytes
// that answers almost every miss without touching the index.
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
    static constexpr uint32_t kSpreadStep = 64;  // the step in blocks spread like random ones

    // spread: per block of blockBytes input bytes (a multiple of
    // kSpreadStep), whether its bytes are spread like random ones.
    FarIndex(std::span<const uint8_t> input, const std::vector<uint8_t>& spread, uint32_t blockBytes);

    // The longest match (nearest first among equals) at pos from an indexed
    // position before limitPos, at most maxLength bytes and at least
    // kKeyBytes; length 0 when there is none.
    Match Find(uint32_t pos, uint32_t limitPos, uint32_t maxLength) const;
    // Start reading what Find(pos, ...) looks at: first the filter word and
    // the bucket's start, then (when those have come) the bucket's entries.
    // pos + kKeyBytes must be within the input.
    void Prefetch(uint32_t pos) const
    {
        if (entries_.empty())
            return;
        const uint32_t hash = HashKey(in_.data() + pos);
        __builtin_prefetch(&filter_[FilterWord(hash)]);
        __builtin_prefetch(&starts_[hash >> (32 - bucketBits_)]);
    }
    void PrefetchEntries(uint32_t pos) const
    {
        if (entries_.empty())
            return;
        const uint32_t hash = HashKey(in_.data() + pos);
        const uint64_t mask = FilterMask(hash);
        if ((filter_[FilterWord(hash)] & mask) == mask)
            __builtin_prefetch(entries_.data() + starts_[hash >> (32 - bucketBits_)]);
    }

    // Per block of the spread marks the index was built with: whether a
    // repeat of at least minLength bytes (kKeyBytes or more) from anywhere
    // earlier covers part of it, for the blocks spread like random ones
    // (others are marked too). Only the multiples of kSampleStep in those
    // blocks are asked, a few per block, and a repeat found there is
    // followed both ways to its ends: as kSampleStep is prime to both steps,
    // the positions asked meet every alignment of the indexed ones within
    // kSampleStep * kSpreadStep bytes, so every repeat of that many bytes
    // and minLength more is found (within kSampleStep * kStep bytes and
    // minLength more from a block indexed at every 16th position).
    std::vector<uint8_t> RepeatedBlocks(uint32_t minLength) const;

    static constexpr uint32_t kSampleStep = 67;

    // Bytes the index holds for an input of length bytes.
    static uint64_t MemoryFor(uint64_t length);

private:
    static uint32_t HashKey(const uint8_t* p)
    {
        uint64_t v;
        __builtin_memcpy(&v, p, 8);
        return uint32_t((v * 0x9E3779B97F4A7C15ull) >> 32);
    }
    // Each hash sets three bits of one filter word, from bits the word
    // index does not use.
    size_t FilterWord(uint32_t hash) const { return size_t(uint64_t(hash) >> (38 - filterBits_)); }
    static uint64_t FilterMask(uint32_t hash)
    {
        return uint64_t(1) << (hash & 63) | uint64_t(1) << (hash >> 6 & 63) |
               uint64_t(1) << (hash >> 12 & 63);
    }

    // Calls visit(position) for every indexed position, in order.
    template <typename Visit>
    void ForEachIndexed(Visit visit) const;

    std::span<const uint8_t> in_;
    const std::vector<uint8_t>& spread_;  // per block: indexed at kSpreadStep
    uint32_t blockBytes_;                 // bytes per block of spread_
    std::vector<uint64_t> entries_;   // hash << 32 | position, sorted
    std::vector<uint32_t> starts_;    // per bucket (top hash bits): its first entry; one more at the end
    uint32_t bucketBits_ = 1;         // bits of the hash that pick a bucket
    std::vector<uint64_t> filter_;    // bit filter: three bits set per entry, in one word
    uint32_t filterBits_ = 6;         // log2 of the filter's bits
};

}  // namespace packboot
