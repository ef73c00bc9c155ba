// Match finder for one window of the input: a binary tree of the window's
// earlier positions per 3-byte hash bucket (sorted by the bytes that
// follow), plus a table of the latest position of each 2-byte pair for the
// shortest matches. Matches from before the window come from a walk of the
// HistoryChain (up to 8 MiB back) and from the FarIndex, when given. The
// work per position is capped by search depths, that reach and a "nice"
// length, so long runs, repetitive data and large inputs stay linear. It
// does not choose tokens.
//
// Memory: 12 bytes per window byte (two tree links, the history entry)
// plus tables of about 4 bytes per window byte; without a tree, the tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace packboot {

class FarIndex;
class HistoryChain;

// Where a match finder looks before its window.
struct HistorySources {
    const HistoryChain* chain = nullptr;  // earlier positions with the same 4-byte hash
    uint32_t chainDepth = 0;              // chain positions tried per Find
    uint32_t chainPatience = 16;          // chain steps tried after the last longer match
    uint32_t farBelow = ~0u;              // the far index is asked while the best is shorter
    const FarIndex* far = nullptr;        // long matches from anywhere earlier
};

struct Match {
    uint32_t length;    // bytes that match, >= 2
    uint32_t distance;  // bytes back from the current position, >= 1
};

class MatchFinder {
public:
    // The window is input[windowStart, windowEnd): positions inside it are
    // visited and found; bytes after windowEnd still count for match lengths.
    // depth: tree nodes visited per position at most, 0 for no tree (the
    // history chain, when given, then serves the window too: a cheaper
    // search of fewer candidates); niceLength: a match this long ends the
    // search (the caller extends it if it wants more).
    MatchFinder(std::span<const uint8_t> input, uint32_t windowStart, uint32_t windowEnd,
                uint32_t depth, uint32_t niceLength, const HistorySources& history);

    // Positions must be visited in increasing order, each at most once,
    // through Find, Skip or AddHistory. Find stores matches with strictly increasing
    // lengths (each with the nearest distance seen for that length) into
    // out and returns their number (at most kMaxMatches).
    size_t Find(uint32_t pos, Match* out);
    void Skip(uint32_t pos);
    // Inserts a position that is only history for the positions to come,
    // with a shallower search than Find.
    void AddHistory(uint32_t pos);

    static constexpr size_t kMaxMatches = 300;  // room a caller gives Find

    uint32_t niceLength() const { return nice_; }

private:
    size_t Insert(uint32_t pos, Match* out, bool collect, uint32_t depth);
    // Starts the reads that the search of the positions a few bytes after
    // pos will miss the cache on (they come in order): its 3-byte bucket
    // and, when collect, the far index's entries and the first history
    // candidates. Called only where the input goes on far enough for them.
    void FetchAhead(uint32_t pos, bool collect) const;
    size_t FindInHistory(uint32_t pos, uint32_t limit, uint32_t& best, Match* out, size_t count);

    std::span<const uint8_t> in_;      // the whole input
    uint32_t base_;                    // first position of the window
    uint32_t depth_;                   // tree nodes visited per position
    uint32_t nice_;                    // length that ends a search
    uint32_t hashBits_;                // bits of the 3-byte hash
    HistorySources history_;           // where to look before the window
    std::vector<uint32_t> histPrev_;   // per window position: latest chained one before the window
    std::vector<uint32_t> head3_;      // per 3-byte hash: root position, or kNone
    std::vector<uint32_t> head2_;      // per 2-byte pair: latest position, or kNone
    std::vector<uint32_t> tree_;       // per window position: smaller and larger child
};

// The matches a finder gave at every position of a range, so that more
// parses of the same positions need no search. A finder's matches at a
// position do not depend on whether the positions before were found or
// skipped (both insert them alike), so every parse sees what a live
// finder would give it.
class MatchCache {
public:
    // Positions begin..end-1 may be filled, in increasing order.
    MatchCache(uint32_t begin, uint32_t end);

    // Finds the matches of positions from..to-1 with finder (the next
    // positions it visits) and keeps them. Positions not filled have none.
    void Fill(MatchFinder& finder, uint32_t from, uint32_t to);

    // The matches kept for pos, as MatchFinder::Find gives them.
    size_t Find(uint32_t pos, Match* out) const;

    static constexpr size_t kMaxKept = 32;  // matches kept per position, at most
    // Bytes the cache needs per position of its range, at most.
    static constexpr uint64_t kBytesPerPosition = 4 + sizeof(Match) * kMaxKept;

private:
    uint32_t base_;                 // first position of the range
    uint32_t filled_;               // positions filled so far, from base_
    std::vector<uint32_t> starts_;  // per position and one more: its first match in matches_
    std::vector<Match> matches_;    // all kept matches, in position order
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
