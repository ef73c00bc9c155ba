// One piece of the input: consecutive segments parsed in order with one
// match finder, so that every byte of the piece goes into a search tree
// once and only the history before the piece is inserted again. Pieces are
// what the threads share out; where they begin depends on the input's
// length and the level alone, so the output never depends on the threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/encoder/match_finder.h"
#include "tools/encoder/parser.h"
#include "tools/encoder/tokens.h"

namespace packboot {

constexpr uint32_t kProbeBytes = 4096;  // bytes judged raw or not together

struct PieceJob {
    std::span<const uint8_t> input;
    uint32_t begin, end;       // the piece
    uint32_t segmentBytes;     // its segments, the last one maybe shorter
    ParseSettings parse;
    uint32_t passes;           // parses of each segment
    uint32_t historyBytes;     // bytes before the first searched segment that go into the tree
    HistorySources history;    // where the finder looks before its window
    const std::vector<uint8_t>* spread;  // per probe block of the input: bytes spread like random ones
    const std::vector<uint8_t>* repeated;  // per probe block: not spread, or a long repeat covers part of it
};

// Bytes of the piece that are written raw, without a search.
uint64_t RawBytes(const PieceJob& job);

// The complete tokens of each segment of the piece, in input order, each
// planned as if the decoder's distance width were the initial one at the
// segment's start.
std::vector<std::vector<Token>> EncodePiece(const PieceJob& job);

}  // namespace packboot
