// Links every searched position of the input to the previous position whose
// next 4 bytes hash alike: the history a segment's match finder searches
// before its own start, for the whole earlier input. Positions in blocks
// left out (bytes spread like random ones, where the sparse index serves)
// are not linked. Built once, in one pass, then only read, so any number of
// threads may walk it at the same time.
//
// Memory: 4 bytes per input byte (pages of blocks left out are never
// touched), and while it is built a table of up to 64 MiB.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace packboot {

class HistoryChain {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;  // no earlier position
    static constexpr uint32_t kKeyBytes = 4;         // bytes hashed at each position

    // searched: per block of blockBytes input bytes, whether it is linked.
    HistoryChain(std::span<const uint8_t> input, const std::vector<uint8_t>& searched,
                 uint32_t blockBytes);

    // Whether pos is linked (only linked positions may be asked).
    bool Linked(uint32_t pos) const
    {
        return uint64_t(pos) + kKeyBytes <= size_ && searched_[pos / blockBytes_] != 0;
    }
    // Whether the block that holds pos is linked at all, and the bytes per block.
    bool BlockLinked(uint32_t pos) const { return searched_[pos / blockBytes_] != 0; }
    uint32_t blockBytes() const { return blockBytes_; }
    // The previous linked position with the same hash, or kNone.
    uint32_t Previous(uint32_t pos) const { return prev_[pos]; }
    // Starts reading Previous(pos).
    void Prefetch(uint32_t pos) const { __builtin_prefetch(&prev_[pos]); }

    // Its links, and the table of the latest position per hash while it is built.
    static uint64_t MemoryFor(uint64_t length)
    {
        return length * 4 + (uint64_t(4) << HashBits(length));
    }

private:
    static uint32_t HashBits(uint64_t length);  // bits of the hash for an input this long

    uint64_t size_;                        // input bytes
    const std::vector<uint8_t>& searched_; // per block: linked
    uint32_t blockBytes_;                  // bytes per block of searched_
    std::unique_ptr<uint32_t[]> prev_;     // per linked position: previous one, or kNone
};

}  // namespace packboot
