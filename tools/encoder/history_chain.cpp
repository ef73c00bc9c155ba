// One pass over the input links each position to the last one with the
// same hash; see history_chain.h.
#include "tools/encoder/history_chain.h"

#include <algorithm>

namespace packboot {

namespace {

uint32_t Hash4(const uint8_t* p, uint32_t bits)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return (v * 2654435761u) >> (32 - bits);
}

}  // namespace

uint32_t HistoryChain::HashBits(uint64_t length)
{
    // About one bucket per byte, up to 2^24: with fewer, the walks would
    // spend their steps on positions that only share the hash. Beyond
    // 16 MiB of table, at most one bucket per four bytes, so that the
    // table takes no more memory than the input.
    const uint64_t most = std::max<uint64_t>(uint64_t(1) << 22, length / 4);
    uint32_t bits = 12;
    while (bits < 24 && (uint64_t(1) << bits) < length && (uint64_t(2) << bits) <= most)
        bits++;
    return bits;
}

HistoryChain::HistoryChain(std::span<const uint8_t> input, const std::vector<uint8_t>& searched,
                           uint32_t blockBytes)
    : size_(input.size()), searched_(searched), blockBytes_(blockBytes)
{
    // Left uninitialised: only linked positions are written and read.
    prev_.reset(new uint32_t[std::max<size_t>(1, input.size())]);
    // The table is sized for the bytes linked, so that input left out
    // (random-like data) costs no table.
    uint64_t linked = 0;
    for (uint64_t b = 0; b * blockBytes_ < size_; b++)
        linked += searched_[b] ? std::min<uint64_t>(blockBytes_, size_ - b * blockBytes_) : 0;
    if (linked == 0)
        return;
    const uint32_t bits = HashBits(linked);
    std::vector<uint32_t> last(size_t(1) << bits, kNone);
    for (uint64_t b = 0; b * blockBytes_ < size_; b++) {
        if (!searched_[b])
            continue;
        uint64_t end = std::min(size_, (b + 1) * blockBytes_);
        for (uint64_t p = b * blockBytes_; p < end && p + kKeyBytes <= size_; p++) {
            uint32_t h = Hash4(input.data() + p, bits);
            prev_[p] = last[h];
            last[h] = uint32_t(p);
        }
    }
}

}  // namespace packboot
