// The segments of one piece: which probe blocks are raw, the match finder
// they share, and each segment's passes of the parse; see piece.h.
#include "tools/encoder/piece.h"

#include <algorithm>
#include <optional>

#include "tools/encoder/far_index.h"
#include "tools/encoder/planner.h"
#include "tools/encoder/stream_writer.h"

namespace packboot {

namespace {

// Per probe block of input[begin, end): whether it is written raw, without
// a search. A whole block spread like random bytes that no long repeat
// covers: neither literals nor matches can write it in fewer bits than a
// raw run.
std::vector<uint8_t> RawBlocks(const PieceJob& job, uint32_t begin, uint32_t end)
{
    std::vector<uint8_t> raw;
    for (uint32_t b = begin; b < end; b += kProbeBytes) {
        uint32_t e = std::min(end, b + kProbeBytes);
        raw.push_back(e - b == kProbeBytes && !(*job.repeated)[b / kProbeBytes]);
    }
    return raw;
}

// The finder of the piece, made when its first searched segment (at begin)
// comes: its window runs from the history before begin to the piece's end,
// and the history goes into its tree, but for blocks spread like random
// bytes, which are left to the far index.
void StartFinder(const PieceJob& job, uint32_t begin, std::optional<MatchFinder>& finder)
{
    const uint32_t windowStart = begin - std::min(begin, job.historyBytes);
    finder.emplace(job.input, windowStart, job.end, job.parse.depth, job.parse.niceLength,
                   job.history);
    for (uint32_t b = windowStart; b < begin; b += kProbeBytes) {
        if ((*job.spread)[b / kProbeBytes])
            continue;
        for (uint32_t p = b; p < std::min(begin, b + kProbeBytes); p++)
            finder->AddHistory(p);
    }
}

// The runs of probe blocks of a segment that are not raw.
std::vector<std::pair<uint32_t, uint32_t>> ParsedRanges(const std::vector<uint8_t>& raw,
                                                        uint32_t begin, uint32_t end)
{
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (size_t k = 0; k < raw.size();) {
        size_t j = k;
        while (j < raw.size() && raw[j] == raw[k])
            j++;
        if (!raw[k])
            ranges.emplace_back(begin + uint32_t(k) * kProbeBytes,
                                std::min<uint32_t>(end, begin + uint32_t(j) * kProbeBytes));
        k = j;
    }
    return ranges;
}

// The complete tokens of one segment of the piece, its positions visited
// with the piece's finder.
std::vector<Token> EncodeSegment(const PieceJob& job, uint32_t begin, uint32_t end,
                                 std::optional<MatchFinder>& finder)
{
    std::span<const uint8_t> in = job.input;
    const std::vector<uint8_t> raw = RawBlocks(job, begin, end);
    if (std::all_of(raw.begin(), raw.end(), [](uint8_t r) { return r != 0; }))
        return PlaceControls(in, begin, std::vector<Token>{Token{TokenKind::RawRun, 0, 0, end - begin, 0}},
                             PlanSettings{});
    if (!finder)
        StartFinder(job, begin, finder);
    const uint32_t passes = job.parse.greedy ? 1 : job.passes;
    const std::vector<std::pair<uint32_t, uint32_t>> ranges = ParsedRanges(raw, begin, end);
    // More than one parse: the search is done once, for all of them.
    std::optional<MatchCache> cache;
    if (passes > 1) {
        cache.emplace(begin, end);
        for (auto [from, to] : ranges)
            cache->Fill(*finder, from, to);
    }

    CostPlan plan = InitialPlan(in, begin, end, StartDistanceWidth);
    std::vector<Token> best;
    uint64_t bestBits = ~uint64_t(0);
    for (uint32_t pass = 0; pass < passes; pass++) {
        MatchSource source = cache ? MatchSource(*cache) : MatchSource(*finder);
        std::vector<Token> data;
        uint32_t lastDist = begin == 0 ? 1 : kUnknownDistance;
        uint32_t at = begin;
        for (auto [from, to] : ranges) {
            if (from > at)
                data.push_back(Token{TokenKind::RawRun, 0, 0, from - at, 0});
            ParseRange(in, from, to, source, job.parse, plan, lastDist, data);
            at = to;
        }
        if (end > at)
            data.push_back(Token{TokenKind::RawRun, 0, 0, end - at, 0});
        std::vector<Token> full = PlaceControls(in, begin, data, PlanSettings{});
        StreamState state;
        uint64_t bits = CountTokenBits(full, state);
        // A later pass is kept only when it is smaller.
        if (bits < bestBits) {
            bestBits = bits;
            best = std::move(full);
        }
        if (pass + 1 < passes)
            plan = PlanFromTokens(in, begin, end, best);
    }
    return best;
}

}  // namespace

uint64_t RawBytes(const PieceJob& job)
{
    uint64_t bytes = 0;
    for (uint32_t b = job.begin; b < job.end; b += job.segmentBytes) {
        const std::vector<uint8_t> raw = RawBlocks(job, b, std::min(job.end, b + job.segmentBytes));
        bytes += uint64_t(std::count(raw.begin(), raw.end(), 1)) * kProbeBytes;
    }
    return bytes;
}

std::vector<std::vector<Token>> EncodePiece(const PieceJob& job)
{
    std::vector<std::vector<Token>> segments;
    std::optional<MatchFinder> finder;
    for (uint32_t b = job.begin; b < job.end; b += job.segmentBytes)
        segments.push_back(EncodeSegment(job, b, std::min(job.end, b + job.segmentBytes), finder));
    return segments;
}

}  // namespace packboot
