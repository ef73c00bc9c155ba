// The encoder's driver: picks the level's settings, runs the parse passes
// (each with the costs the previous pass's tokens imply), keeps the smallest
// result and writes it. The token choices themselves live in parser.cpp and
// planner.cpp.
#include "tools/encoder/encoder.h"

#include <algorithm>
#include <chrono>

#include "tools/encoder/parser.h"
#include "tools/encoder/planner.h"
#include "tools/encoder/stream_writer.h"

namespace packboot {

namespace {

// What each level does. Every pass parses the whole input with the costs
// the previous pass's tokens imply (literal modes, distance widths).
struct LevelSettings {
    bool greedy;         // longest match instead of the cheapest parse
    uint32_t depth;      // match finder tree nodes visited per position
    uint32_t nice;       // match length taken at once
    uint32_t arrivals;   // parse states kept per position
    uint32_t passes;     // parses of the whole input
};

constexpr LevelSettings kLevelTable[] = {
    /* 1 */ {true, 8, 32, 1, 1},
    /* 2 */ {false, 8, 32, 1, 1},
    /* 3 */ {false, 12, 48, 1, 1},
    /* 4 */ {false, 16, 64, 2, 1},
    /* 5 */ {false, 24, 96, 2, 1},
    /* 6 */ {false, 32, 96, 2, 2},
    /* 7 */ {false, 48, 128, 3, 2},
    /* 8 */ {false, 64, 192, 3, 2},
    /* 9 */ {false, 128, 273, 4, 3},
};

// Turns parse progress into calls of the caller's progress function at
// most four times a second.
class ProgressReport {
public:
    ProgressReport(const EncoderOptions& options, uint64_t total, uint32_t passes)
        : fn_(options.progress), total_(total), passes_(passes) {}

    ProgressFn ForPass(uint32_t pass)
    {
        if (!fn_)
            return {};
        return [this, pass](uint64_t done) {
            auto now = std::chrono::steady_clock::now();
            if (now - last_ < std::chrono::milliseconds(250))
                return;
            last_ = now;
            fn_(std::min(total_, (pass * total_ + done) / passes_), total_);
        };
    }

    void Done()
    {
        if (fn_)
            fn_(total_, total_);
    }

private:
    const std::function<void(uint64_t, uint64_t)>& fn_;
    uint64_t total_;    // input bytes
    uint32_t passes_;   // passes the level makes
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

EncodedStream EncodeStream(std::span<const uint8_t> input, const EncoderOptions& options)
{
    int level = std::clamp(options.level, kMinLevel, kBestLevel);
    const LevelSettings& ls = kLevelTable[level - kMinLevel];
    ParseSettings ps;
    ps.greedy = ls.greedy || options.forceGreedy;
    ps.depth = ls.depth;
    ps.niceLength = ls.nice;
    ps.arrivals = ls.arrivals;
    const uint32_t passes = ps.greedy ? 1 : ls.passes;
    ProgressReport report(options, input.size(), passes);

    CostPlan plan = InitialPlan(input, kInitialDistanceWidth);
    std::vector<Token> tokens;
    uint64_t bestBits = ~uint64_t(0);
    for (uint32_t pass = 0; pass < passes; pass++) {
        std::vector<Token> data = ParseInput(input, ps, plan, report.ForPass(pass));
        std::vector<Token> full = PlaceControls(input, data, PlanSettings{});
        uint64_t bits = CountStreamBits(full);
        // A later pass is kept only when it is smaller.
        if (bits < bestBits) {
            bestBits = bits;
            tokens = std::move(full);
        }
        if (pass + 1 < passes)
            plan = PlanFromTokens(input, tokens);
    }
    report.Done();

    EncodedStream result;
    result.predictedBits = bestBits;
    result.writtenBits = WriteStream(input, tokens, result.bytes);
    return result;
}

std::vector<uint8_t> CompressStream(std::span<const uint8_t> input, const EncoderOptions& options)
{
    return EncodeStream(input, options).bytes;
}

}  // namespace packboot
