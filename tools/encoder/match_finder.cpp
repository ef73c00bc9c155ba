// Binary-tree match finder over a window; see match_finder.h.
#include "tools/encoder/match_finder.h"

#include <algorithm>

#include "tools/encoder/far_index.h"
#include "tools/encoder/history_chain.h"

namespace packboot {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;    // no position
// Farthest the history chain is walked: positions beyond it are left to the
// far index, so that the work per position stops growing with the input.
constexpr uint32_t kChainReach = 8u << 20;
// Tree nodes visited per position when no tree was asked for but there is
// no chain to search instead.
constexpr uint32_t kChainlessDepth = 8;
// Tree nodes visited per history position.
constexpr uint32_t kHistoryDepth = 32;
// Length from which a match is sure to hold a position of the far index.
constexpr uint32_t kFarReach = FarIndex::kStep + FarIndex::kKeyBytes - 1;
// Positions ahead whose table entries are fetched early.
constexpr uint32_t kAhead = 4;

uint32_t Hash3(const uint8_t* p, uint32_t bits)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - bits);
}

}  // namespace

MatchFinder::MatchFinder(std::span<const uint8_t> input, uint32_t windowStart, uint32_t windowEnd,
                         uint32_t depth, uint32_t niceLength, const HistorySources& history)
    : in_(input), base_(windowStart), depth_(depth), nice_(niceLength), history_(history)
{
    const size_t size = windowEnd - windowStart;
    // About one bucket per window byte, between 2^10 and 2^22 buckets.
    hashBits_ = 10;
    while (hashBits_ < 22 && (size_t(1) << hashBits_) < size)
        hashBits_++;
    head2_.assign(size_t(1) << 16, kNone);
    head3_.assign(size_t(1) << hashBits_, kNone);
    if (depth_ == 0 && history_.chain != nullptr)
        return;  // no tree: the chain serves the window too
    if (depth_ == 0)
        depth_ = kChainlessDepth;
    tree_.assign(size * 2, kNone);
    // The chain runs through the window first; each position's way out of
    // it is the one of the window position it links to.
    if (const HistoryChain* chain = history_.chain) {
        histPrev_.assign(size, kNone);
        const uint32_t block = chain->blockBytes();
        for (uint64_t b = windowStart - windowStart % block; b < windowEnd; b += block) {
            if (!chain->BlockLinked(uint32_t(b)))
                continue;  // whole blocks left out of the chain are passed over at once
            const uint32_t last = uint32_t(std::min<uint64_t>(windowEnd, b + block));
            for (uint32_t p = std::max(uint32_t(b), windowStart); p < last; p++) {
                if (!chain->Linked(p))
                    continue;
                uint32_t c = chain->Previous(p);
                histPrev_[p - base_] = c == kNone || c < base_ ? c : histPrev_[c - base_];
            }
        }
    }
}

size_t MatchFinder::Find(uint32_t pos, Match* out) { return Insert(pos, out, true, depth_); }

void MatchFinder::Skip(uint32_t pos) { Insert(pos, nullptr, false, depth_); }

void MatchFinder::AddHistory(uint32_t pos)
{
    Insert(pos, nullptr, false, std::min(depth_, kHistoryDepth));
}

size_t MatchFinder::FindInHistory(uint32_t pos, uint32_t limit, uint32_t& best, Match* out,
                                  size_t count)
{
    const uint8_t* data = in_.data();
    if (history_.chain != nullptr && best < limit && (tree_.empty() || !histPrev_.empty())) {
        // Each step is a read far back in the input; a walk that has not
        // found a longer match for a while is not likely to.
        uint32_t cand = !tree_.empty()                 ? histPrev_[pos - base_]
                        : history_.chain->Linked(pos) ? history_.chain->Previous(pos)
                                                       : kNone;
        uint32_t patience = history_.chainPatience;
        for (uint32_t steps = history_.chainDepth;
             steps > 0 && patience > 0 && cand != kNone && pos - cand <= kChainReach;
             steps--, patience--) {
            // Only a candidate that agrees at the byte after the best so far can beat it.
            if (data[cand + best] == data[pos + best]) {
                uint32_t len = MatchLength(data + pos, data + cand, limit);
                if (len > best && count < kMaxMatches) {
                    best = len;
                    out[count++] = Match{len, pos - cand};
                    patience = history_.chainPatience + 1;
                    if (len >= limit)
                        break;
                }
            }
            cand = history_.chain->Previous(cand);
        }
    }
    // The index holds every earlier part of the input and finds every match
    // of kFarReach bytes or more, so it is asked only when the rest did not
    // give one that long.
    if (history_.far != nullptr && best < std::min({limit, kFarReach, history_.farBelow}) && count < kMaxMatches) {
        Match m = history_.far->Find(pos, pos, limit);
        if (m.length > best) {
            best = m.length;
            out[count++] = m;
        }
    }
    return count;
}

MatchCache::MatchCache(uint32_t begin, uint32_t end)
    : base_(begin), filled_(0), starts_(size_t(end - begin) + 1, 0)
{
}

void MatchCache::Fill(MatchFinder& finder, uint32_t from, uint32_t to)
{
    Match found[MatchFinder::kMaxMatches];
    // Positions skipped since the last fill have no matches.
    for (; base_ + filled_ < from; filled_++)
        starts_[filled_ + 1] = uint32_t(matches_.size());
    for (uint32_t pos = from; pos < to; pos++, filled_++) {
        size_t count = finder.Find(pos, found);
        // The longest matches are kept when a position has very many (the
        // cache's bound); a longer match still serves every shorter length.
        size_t first = count > kMaxKept ? count - kMaxKept : 0;
        matches_.insert(matches_.end(), found + first, found + count);
        starts_[filled_ + 1] = uint32_t(matches_.size());
    }
}

size_t MatchCache::Find(uint32_t pos, Match* out) const
{
    const uint32_t k = pos - base_;
    if (k >= filled_)
        return 0;
    const size_t count = starts_[k + 1] - starts_[k];
    std::copy_n(matches_.data() + starts_[k], count, out);
    return count;
}

void MatchFinder::FetchAhead(uint32_t pos, bool collect) const
{
    const uint8_t* data = in_.data();
    __builtin_prefetch(&head3_[Hash3(data + pos + kAhead, hashBits_)]);
    if (!collect)
        return;
    if (history_.far != nullptr) {
        history_.far->Prefetch(pos + kAhead);
        history_.far->PrefetchEntries(pos + kAhead / 2);
    }
    if (histPrev_.empty() || pos + kAhead >= base_ + histPrev_.size())
        return;
    // The first history candidate of a later position, and its link.
    const uint32_t c = histPrev_[pos + kAhead - base_];
    if (c != kNone) {
        __builtin_prefetch(data + c);
        history_.chain->Prefetch(c);
    }
    // A nearer position's first candidate has come by now: its second.
    const uint32_t c1 = histPrev_[pos + kAhead / 2 - base_];
    const uint32_t c2 = c1 != kNone ? history_.chain->Previous(c1) : kNone;
    if (c2 != kNone) {
        __builtin_prefetch(data + c2);
        history_.chain->Prefetch(c2);
    }
}

size_t MatchFinder::Insert(uint32_t pos, Match* out, bool collect, uint32_t depth)
{
    const uint8_t* data = in_.data();
    const uint32_t avail = uint32_t(std::min<size_t>(in_.size() - pos, 0xFFFFFFFFu));
    size_t count = 0;
    uint32_t best = 1;  // longest length stored so far
    if (avail < 2)
        return 0;

    uint32_t pair = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8;
    uint32_t near = head2_[pair];
    head2_[pair] = pos;
    if (collect && near != kNone) {
        uint32_t len = MatchLength(data + pos, data + near, std::min(avail, nice_));
        out[count++] = Match{len, pos - near};
        best = len;
    }
    if (avail < 3)
        return count;

    if (avail >= kAhead + FarIndex::kKeyBytes)
        FetchAhead(pos, collect);
    const uint32_t limit = std::min(avail, nice_);
    uint32_t h = Hash3(data + pos, hashBits_);
    uint32_t cur = head3_[h];
    head3_[h] = pos;
    if (tree_.empty()) {
        // No tree: the latest position of the same 3 bytes, then the chain.
        if (!collect)
            return count;
        if (cur != kNone) {
            uint32_t len = MatchLength(data + pos, data + cur, limit);
            if (len > best) {
                best = len;
                out[count++] = Match{len, pos - cur};
            }
        }
        return FindInHistory(pos, limit, best, out, count);
    }
    uint32_t* smaller = &tree_[size_t(pos - base_) * 2];      // where the next smaller node goes
    uint32_t* larger = &tree_[size_t(pos - base_) * 2 + 1];   // where the next larger node goes
    uint32_t lenSmaller = 0, lenLarger = 0;                   // bytes known equal on each side
    for (uint32_t steps = depth;; steps--) {
        if (cur == kNone || steps == 0) {
            *smaller = *larger = kNone;
            break;
        }
        uint32_t len = std::min(lenSmaller, lenLarger);
        len += MatchLength(data + pos + len, data + cur + len, limit - len);
        if (collect && len > best && count < kMaxMatches) {
            best = len;
            out[count++] = Match{len, pos - cur};
        }
        uint32_t* node = &tree_[size_t(cur - base_) * 2];
        if (len >= limit) {
            // Equal as far as we look: the new node takes over cur's children.
            *smaller = node[0];
            *larger = node[1];
            break;
        }
        if (data[cur + len] < data[pos + len]) {
            *smaller = cur;
            smaller = &node[1];
            cur = *smaller;
            lenSmaller = len;
        } else {
            *larger = cur;
            larger = &node[0];
            cur = *larger;
            lenLarger = len;
        }
    }
    if (collect)
        count = FindInHistory(pos, limit, best, out, count);
    return count;
}

}  // namespace packboot
