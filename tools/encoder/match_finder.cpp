// Binary-tree match finder; see match_finder.h for what it reports.
#include "tools/encoder/match_finder.h"

#include <algorithm>

namespace packboot {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;  // no position

uint32_t Hash3(const uint8_t* p, uint32_t bits)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - bits);
}

}  // namespace

MatchFinder::MatchFinder(std::span<const uint8_t> input, uint32_t depth, uint32_t niceLength)
    : in_(input), depth_(depth), nice_(niceLength)
{
    // About one bucket per input byte, between 2^10 and 2^22 buckets.
    hashBits_ = 10;
    while (hashBits_ < 22 && (size_t(1) << hashBits_) < input.size())
        hashBits_++;
    head3_.assign(size_t(1) << hashBits_, kNone);
    head2_.assign(size_t(1) << 16, kNone);
    tree_.assign(input.size() * 2, kNone);
}

size_t MatchFinder::Find(uint32_t pos, Match* out) { return Insert(pos, out, true); }

void MatchFinder::Skip(uint32_t pos) { Insert(pos, nullptr, false); }

size_t MatchFinder::Insert(uint32_t pos, Match* out, bool collect)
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

    const uint32_t limit = std::min(avail, nice_);
    uint32_t h = Hash3(data + pos, hashBits_);
    uint32_t cur = head3_[h];
    head3_[h] = pos;
    uint32_t* smaller = &tree_[size_t(pos) * 2];      // where the next smaller node goes
    uint32_t* larger = &tree_[size_t(pos) * 2 + 1];   // where the next larger node goes
    uint32_t lenSmaller = 0, lenLarger = 0;           // bytes known equal on each side
    for (uint32_t steps = depth_;; steps--) {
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
        uint32_t* node = &tree_[size_t(cur) * 2];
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
    return count;
}

}  // namespace packboot
