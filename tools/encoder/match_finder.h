// Match finder over the whole input: a binary tree of earlier positions per
// 3-byte hash bucket (sorted by the bytes that follow), plus a table of the
// latest position of each 2-byte pair for the shortest matches. Every
// distance up to the current position is reachable; the work per position
// is capped by a search depth and a "nice" length, so long runs and
// repetitive data stay linear. It does not choose tokens.
//
// Memory: 8 bytes per input byte (two tree links) plus fixed tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace packboot {

struct Match {
    uint32_t length;    // bytes that match, >= 2
    uint32_t distance;  // bytes back from the current position, >= 1
};

class MatchFinder {
public:
    // depth: tree nodes visited per position at most; niceLength: a match
    // this long ends the search (the caller extends it if it wants more).
    MatchFinder(std::span<const uint8_t> input, uint32_t depth, uint32_t niceLength);

    // Positions must be visited in increasing order, each exactly once,
    // through Find or Skip. Find stores matches with strictly increasing
    // lengths (each with the nearest distance seen for that length) into
    // out and returns their number (at most kMaxMatches).
    size_t Find(uint32_t pos, Match* out);
    void Skip(uint32_t pos);

    static constexpr size_t kMaxMatches = 300;  // room a caller gives Find

    uint32_t niceLength() const { return nice_; }

private:
    size_t Insert(uint32_t pos, Match* out, bool collect);

    std::span<const uint8_t> in_;      // the whole input
    uint32_t depth_;                   // tree nodes visited per position
    uint32_t nice_;                    // length that ends a search
    uint32_t hashBits_;                // bits of the 3-byte hash
    std::vector<uint32_t> head3_;      // per 3-byte hash: root position, or kNone
    std::vector<uint32_t> head2_;      // per 2-byte pair: latest position, or kNone
    std::vector<uint32_t> tree_;       // per position: smaller and larger child
};

// Bytes that match between a and b, at most limit.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit)
{
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        __builtin_memcpy(&x, a + n, 8);
        __builtin_memcpy(&y, b + n, 8);
        if (x != y)
            return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        n++;
    return n;
}

}  // namespace packboot
