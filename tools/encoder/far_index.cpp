// Sparse index of the whole input; see far_index.h.
#include "tools/encoder/far_index.h"

#include <algorithm>

namespace packboot {

namespace {

uint32_t HashKey(const uint8_t* p)
{
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return uint32_t((v * 0x9E3779B97F4A7C15ull) >> 32);
}

}  // namespace

FarIndex::FarIndex(std::span<const uint8_t> input) : in_(input)
{
    const uint64_t n = input.size();
    if (n < kKeyBytes)
        return;
    const uint64_t count = (n - kKeyBytes) / kStep + 1;
    // About one bucket per entry (top hash bits): a counting sort by bucket
    // keeps each bucket's entries in position order, and sorting within the
    // few entries of a bucket puts equal hashes together, nearest last.
    bucketBits_ = 1;
    while (bucketBits_ < 31 && (uint64_t(1) << bucketBits_) < count)
        bucketBits_++;
    auto bucketOf = [&](uint32_t hash) { return hash >> (32 - bucketBits_); };
    starts_.assign((size_t(1) << bucketBits_) + 1, 0);
    for (uint64_t p = 0; p + kKeyBytes <= n; p += kStep)
        starts_[bucketOf(HashKey(input.data() + p)) + 1]++;
    for (size_t b = 1; b < starts_.size(); b++)
        starts_[b] += starts_[b - 1];
    entries_.resize(count);
    std::vector<uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (uint64_t p = 0; p + kKeyBytes <= n; p += kStep) {
        uint32_t h = HashKey(input.data() + p);
        entries_[fill[bucketOf(h)]++] = uint64_t(h) << 32 | p;
    }
    fill = {};
    for (size_t b = 0; b + 1 < starts_.size(); b++)
        if (starts_[b + 1] - starts_[b] > 1)
            std::sort(entries_.begin() + starts_[b], entries_.begin() + starts_[b + 1]);
    // About 32 filter bits per entry: almost every miss is answered there.
    filterBits_ = 6;
    while (filterBits_ < 32 && (uint64_t(1) << filterBits_) < count * 32)
        filterBits_++;
    filter_.assign((size_t(1) << filterBits_) / 64, 0);
    for (uint64_t e : entries_) {
        uint32_t h = uint32_t(e >> 32);
        filter_[FilterWord(h)] |= FilterMask(h);
    }
}

Match FarIndex::Find(uint32_t pos, uint32_t limitPos, uint32_t maxLength) const
{
    Match best{0, 0};
    if (entries_.empty() || uint64_t(pos) + kKeyBytes > in_.size() || maxLength < kKeyBytes)
        return best;
    const uint32_t hash = HashKey(in_.data() + pos);
    const uint64_t mask = FilterMask(hash);
    if ((filter_[FilterWord(hash)] & mask) != mask)
        return best;
    // Entries of this hash before limitPos, nearest first; a few are tried.
    const uint32_t b = hash >> (32 - bucketBits_);
    const uint64_t* first = entries_.data() + starts_[b];
    const uint64_t* end = std::lower_bound(first, entries_.data() + starts_[b + 1],
                                           uint64_t(hash) << 32 | limitPos);
    constexpr int kTries = 4;
    for (int tries = 0; tries < kTries && end != first; tries++) {
        --end;
        if (uint32_t(*end >> 32) != hash)
            break;
        uint32_t from = uint32_t(*end);
        uint32_t len = MatchLength(in_.data() + pos, in_.data() + from, maxLength);
        if (len >= kKeyBytes && len > best.length)
            best = Match{len, pos - from};
    }
    return best;
}

bool FarIndex::AnyRepeat(uint32_t begin, uint32_t end, uint32_t minLength) const
{
    if (entries_.empty())
        return false;
    end = uint32_t(std::min<uint64_t>(end, in_.size() - kKeyBytes + 1));
    // The filter words of a batch of positions are fetched together, so
    // their cache misses overlap.
    constexpr uint32_t kBatch = 64;
    uint32_t hashes[kBatch];
    for (uint32_t p = begin; p < end; p += kBatch) {
        const uint32_t count = std::min(kBatch, end - p);
        for (uint32_t k = 0; k < count; k++) {
            hashes[k] = HashKey(in_.data() + p + k);
            __builtin_prefetch(&filter_[FilterWord(hashes[k])]);
        }
        for (uint32_t k = 0; k < count; k++) {
            const uint64_t mask = FilterMask(hashes[k]);
            if ((filter_[FilterWord(hashes[k])] & mask) == mask &&
                Find(p + k, p + k, minLength).length >= minLength)
                return true;
        }
    }
    return false;
}

uint64_t FarIndex::MemoryFor(uint64_t length) { return length / kStep * 24 + 64; }

}  // namespace packboot
