// Sparse index of the whole input; see far_index.h.
#include "tools/encoder/far_index.h"

#include <algorithm>

namespace packboot {

namespace {

constexpr uint64_t kPatchGap = 16;  // changed bytes a followed repeat may go on after

}  // namespace

template <typename Visit>
void FarIndex::ForEachIndexed(Visit visit) const
{
    const uint64_t n = in_.size();
    for (uint64_t b = 0; b < n; b += blockBytes_) {
        const uint32_t step = spread_[b / blockBytes_] ? kSpreadStep : kStep;
        const uint64_t end = std::min<uint64_t>(n - kKeyBytes + 1, b + blockBytes_);
        for (uint64_t p = b; p < end; p += step)
            visit(uint32_t(p));
    }
}

FarIndex::FarIndex(std::span<const uint8_t> input, const std::vector<uint8_t>& spread,
                   uint32_t blockBytes)
    : in_(input), spread_(spread), blockBytes_(blockBytes)
{
    const uint64_t n = input.size();
    if (n < kKeyBytes)
        return;
    uint64_t count = 0;
    ForEachIndexed([&](uint32_t) { count++; });
    // About one bucket per entry (top hash bits): a counting sort by bucket
    // keeps each bucket's entries in position order, and sorting within the
    // few entries of a bucket puts equal hashes together, nearest last.
    bucketBits_ = 1;
    while (bucketBits_ < 31 && (uint64_t(1) << bucketBits_) < count)
        bucketBits_++;
    auto bucketOf = [&](uint32_t hash) { return hash >> (32 - bucketBits_); };
    starts_.assign((size_t(1) << bucketBits_) + 1, 0);
    ForEachIndexed([&](uint32_t p) { starts_[bucketOf(HashKey(input.data() + p)) + 1]++; });
    for (size_t b = 1; b < starts_.size(); b++)
        starts_[b] += starts_[b - 1];
    entries_.resize(count);
    std::vector<uint32_t> fill(starts_.begin(), starts_.end() - 1);
    ForEachIndexed([&](uint32_t p) {
        uint32_t h = HashKey(input.data() + p);
        entries_[fill[bucketOf(h)]++] = uint64_t(h) << 32 | p;
    });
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

std::vector<uint8_t> FarIndex::RepeatedBlocks(uint32_t minLength) const
{
    std::vector<uint8_t> repeated(spread_.size(), 0);
    const uint64_t n = in_.size();
    if (entries_.empty())
        return repeated;
    const uint8_t* data = in_.data();
    for (size_t block = 0; block < spread_.size(); block++) {
        const uint64_t blockEnd = std::min<uint64_t>(n, (block + 1) * uint64_t(blockBytes_));
        if (!spread_[block] || repeated[block]) {
            repeated[block] = 1;
            continue;
        }
        uint64_t q = (block * uint64_t(blockBytes_) + kSampleStep - 1) / kSampleStep * kSampleStep;
        for (; q < blockEnd && q + kKeyBytes <= n; q += kSampleStep) {
            const uint64_t mask = FilterMask(HashKey(data + q));
            if ((filter_[FilterWord(HashKey(data + q))] & mask) != mask)
                continue;
            const Match m = Find(uint32_t(q), uint32_t(q), minLength);
            if (m.length < minLength)
                continue;
            // The whole repeat: back to where it differs, on to its end, and
            // on past a few changed bytes where it goes on (a patched copy).
            const uint32_t d = m.distance;
            auto rest = [&](uint64_t at) {
                return MatchLength(data + at, data + at - d, uint32_t(std::min<uint64_t>(n - at, 0xFFFFFFFFu)));
            };
            uint64_t from = q, to = q + rest(q);
            while (from > d && data[from - 1] == data[from - 1 - d])
                from--;
            for (uint64_t gap = 1; gap <= kPatchGap && to + gap < n;) {
                if (MatchLength(data + to + gap, data + to + gap - d,
                                uint32_t(std::min<uint64_t>(n - to - gap, minLength))) < minLength) {
                    gap++;
                    continue;
                }
                to += gap + rest(to + gap);
                gap = 1;
            }
            for (uint64_t b = from / blockBytes_; b * blockBytes_ < to; b++)
                repeated[b] = 1;
            break;
        }
    }
    return repeated;
}

uint64_t FarIndex::MemoryFor(uint64_t length) { return length / kStep * 24 + 64; }

}  // namespace packboot
