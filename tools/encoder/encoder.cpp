// The encoder's driver: cuts the input into segments, finds the parts of
// each segment that no match can make smaller (written as raw runs without
// a search), parses the rest with the level's settings (each pass with the
// costs the previous pass's tokens imply, the smallest result kept), and
// joins the segments' tokens into one stream in input order. Segments run
// on a pool of threads; the token choices themselves live in parser.cpp
// and planner.cpp.
#include "tools/encoder/encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tools/encoder/far_index.h"
#include "tools/encoder/history_chain.h"
#include "tools/encoder/match_finder.h"
#include "tools/encoder/parser.h"
#include "tools/encoder/planner.h"
#include "tools/encoder/stream_writer.h"

namespace packboot {

namespace {

constexpr uint32_t kProbeBytes = 4096;          // bytes judged raw or not together
constexpr uint64_t kSpreadDivisor = 222;        // 2^7.8: a block is spread from 7.8 bits per byte
constexpr uint32_t kRawRepeat = 32;             // a repeat this long keeps a block from raw

// What each level does. Every pass parses the segment with the costs the
// previous pass's tokens imply (literal modes, distance widths).
struct LevelSettings {
    bool greedy;         // longest match instead of the cheapest parse
    uint32_t depth;      // match finder tree nodes visited per position
    uint32_t nice;       // match length taken at once
    uint32_t arrivals;   // parse states kept per position
    uint32_t passes;     // parses of each segment
    uint32_t history;    // bytes before a segment that go into its tree
    uint32_t chain;      // history chain positions tried per position, at most
};

constexpr LevelSettings kLevelTable[] = {
    /* 1 */ {true, 8, 32, 1, 1, 32u << 10, 8},
    /* 2 */ {false, 8, 32, 1, 1, 32u << 10, 8},
    /* 3 */ {false, 12, 48, 1, 1, 64u << 10, 16},
    /* 4 */ {false, 16, 64, 2, 1, 64u << 10, 24},
    /* 5 */ {false, 24, 96, 2, 1, 128u << 10, 48},
    /* 6 */ {false, 32, 96, 2, 2, 128u << 10, 64},
    /* 7 */ {false, 48, 128, 3, 2, 256u << 10, 96},
    /* 8 */ {false, 64, 192, 3, 2, 256u << 10, 128},
    /* 9 */ {false, 128, 273, 4, 2, 256u << 10, 192},
};

const LevelSettings& SettingsFor(const EncoderOptions& options)
{
    return kLevelTable[std::clamp(options.level, kMinLevel, kBestLevel) - kMinLevel];
}

// Memory of one segment's match finder, its match cache when it is parsed
// more than once, and the segment's plan and tokens.
uint64_t SegmentMemory(uint32_t segmentBytes, uint32_t history, uint32_t passes)
{
    uint64_t window = uint64_t(segmentBytes) + history;
    uint64_t hash = 4;
    while (hash < (uint64_t(4) << 22) && hash < window * 4)
        hash *= 2;
    uint64_t finder = window * 12 + hash + (256u << 10);
    uint64_t cache = passes > 1 ? uint64_t(segmentBytes) * MatchCache::kBytesPerPosition : 0;
    return finder + cache + uint64_t(segmentBytes) * 32;
}

// The segment size, a whole number of probe blocks.
uint32_t SegmentBytes(const EncoderOptions& options)
{
    uint32_t blocks = std::clamp<uint32_t>(options.segmentBytes / kProbeBytes, 1, 1u << 16);
    return blocks * kProbeBytes;
}

unsigned ThreadCount(const EncoderOptions& options)
{
    unsigned n = options.threads;
    if (n == 0)
        n = std::max(1u, std::thread::hardware_concurrency());
    return n;
}

// Bytes the encoder holds whatever the threads: the stream, the sparse
// index and the per-block marks.
uint64_t SharedMemory(uint64_t length)
{
    return length + length / 2048 + 64 + FarIndex::MemoryFor(length) + length / kProbeBytes;
}

// Whether the history chain is kept (it is left out only when one thread
// with it does not fit the limit, so the output never depends on the
// machine's cores), and the threads that then fit.
struct Budget {
    bool chain;
    unsigned threads;
};

Budget BudgetFor(uint64_t length, const EncoderOptions& options)
{
    const LevelSettings& ls = SettingsFor(options);
    const uint64_t segment = SegmentBytes(options);
    const uint64_t segments = (length + segment - 1) / segment;
    unsigned threads = unsigned(std::min<uint64_t>(ThreadCount(options), std::max<uint64_t>(1, segments)));
    Budget b{true, threads};
    if (options.memoryLimit == 0)
        return b;
    const uint64_t perThread = SegmentMemory(SegmentBytes(options), ls.history, ls.passes);
    uint64_t shared = SharedMemory(length) + HistoryChain::MemoryFor(length);
    if (shared + perThread > options.memoryLimit) {
        b.chain = false;
        shared = SharedMemory(length);
    }
    while (b.threads > 1 && shared + b.threads * perThread > options.memoryLimit)
        b.threads--;
    return b;
}

// Whether a block's bytes are spread like random ones: no literal mode
// writes them in fewer than 8 bits, and they are left out of the chain.
// The measure is the collision entropy, -log2 of the chance that two bytes
// drawn from the block are equal, at least 7.8 bits: in integers, the sum
// of the squared byte counts at most n * n / kSpreadDivisor. (Whole numbers
// only, so every machine decides alike.)
bool IsSpread(const uint8_t* p, size_t n)
{
    uint32_t counts[256] = {};
    for (size_t i = 0; i < n; i++)
        counts[p[i]]++;
    uint64_t squares = 0;
    for (uint32_t c : counts)
        squares += uint64_t(c) * c;
    return squares * kSpreadDivisor <= uint64_t(n) * n;
}

struct SegmentJob {
    std::span<const uint8_t> input;
    uint32_t begin, end;       // the segment
    const LevelSettings* level;
    ParseSettings parse;
    uint32_t historyBytes;     // bytes before begin that go into its tree
    HistorySources history;    // where its finder looks before those
    const std::vector<uint8_t>* spread;  // per probe block of the input: IsSpread
};

// The complete tokens of one segment, planned as if the decoder's distance
// width were the initial one at its start.
std::vector<Token> EncodeSegment(const SegmentJob& job)
{
    std::span<const uint8_t> in = job.input;
    const uint32_t begin = job.begin, end = job.end;
    // A whole block spread like random bytes that repeats nothing earlier:
    // neither literals nor matches can write it in fewer bits than a raw
    // run, so it is not searched.
    std::vector<uint8_t> raw;  // per probe block of the segment: raw
    bool anyParsed = false;
    for (uint32_t b = begin; b < end; b += kProbeBytes) {
        uint32_t e = std::min(end, b + kProbeBytes);
        raw.push_back(e - b == kProbeBytes && (*job.spread)[b / kProbeBytes] &&
                      !job.history.far->AnyRepeat(b, e, kRawRepeat));
        anyParsed = anyParsed || !raw.back();
    }
    if (!anyParsed)
        return PlaceControls(in, begin, std::vector<Token>{Token{TokenKind::RawRun, 0, 0, end - begin, 0}},
                             PlanSettings{});

    const uint32_t windowStart = begin - std::min(begin, job.historyBytes);
    MatchFinder finder(in, windowStart, end, job.parse.depth, job.parse.niceLength, job.history);
    // The bytes just before the segment go into its tree; blocks spread like
    // random bytes are left to the far index.
    for (uint32_t b = windowStart; b < begin; b += kProbeBytes) {
        if ((*job.spread)[b / kProbeBytes])
            continue;
        for (uint32_t p = b; p < std::min(begin, b + kProbeBytes); p++)
            finder.AddHistory(p);
    }
    const uint32_t passes = job.parse.greedy ? 1 : job.level->passes;
    // The parsed ranges: runs of blocks that are not raw.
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
    // More than one parse: the search is done once, for all of them.
    std::optional<MatchCache> cache;
    if (passes > 1) {
        cache.emplace(begin, end);
        for (auto [from, to] : ranges)
            cache->Fill(finder, from, to);
    }

    CostPlan plan = InitialPlan(in, begin, end, StartDistanceWidth);
    std::vector<Token> best;
    uint64_t bestBits = ~uint64_t(0);
    for (uint32_t pass = 0; pass < passes; pass++) {
        MatchSource source = cache ? MatchSource(*cache) : MatchSource(finder);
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

bool IsCopy(const Token& t)
{
    return t.kind == TokenKind::LongMatch || t.kind == TokenKind::Repeat ||
           t.kind == TokenKind::ShortMatch;
}

// Fits a segment's tokens to the stream written so far. A literal-mode
// change at its front is dropped when that mode is already in force or the
// segment writes no literal; a copy at its front that goes on from the
// held-back copy that ended the segment before (same distance) is joined to
// that one, so a long run crosses segments as one token; a first width
// change to the width in force is dropped; and the initial distance width
// the segment was planned for is restored where it needs it.
void JoinSegment(std::vector<Token>& tokens, const StreamState& state, bool first,
                 std::optional<Token>& held)
{
    if (!first && !tokens.empty() && tokens.front().kind == TokenKind::LiteralMode) {
        const Token& t = tokens.front();
        bool literals = std::any_of(tokens.begin(), tokens.end(),
                                    [](const Token& k) { return k.kind == TokenKind::Literal; });
        if (!literals || (t.width == state.literalWidth && (t.width == 8 || t.base == state.literalBase)))
            tokens.erase(tokens.begin());
    }
    if (held && !tokens.empty() && IsCopy(tokens.front()) && tokens.front().distance == held->distance) {
        held->length += tokens.front().length;
        tokens.erase(tokens.begin());
    }
    // The segment's long matches were planned for the initial width, up to
    // its first width change; a first change to the width already in force
    // changes nothing.
    auto control = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) {
        return t.kind == TokenKind::WidthChange || t.kind == TokenKind::LongMatch;
    });
    if (control == tokens.end())
        return;
    if (control->kind == TokenKind::WidthChange) {
        if (control->width == state.width)
            tokens.erase(control);
    } else if (state.width != StartDistanceWidth) {
        tokens.insert(tokens.begin(),
                      Token{TokenKind::WidthChange, uint8_t(StartDistanceWidth), 0, 0, 0});
    }
}

// Calls the caller's progress function at most four times a second.
class ProgressReport {
public:
    ProgressReport(const EncoderOptions& options, uint64_t total)
        : fn_(options.progress), total_(total) {}

    void At(uint64_t done)
    {
        if (!fn_)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        fn_(std::min(done, total_), total_);
    }

    void Done()
    {
        if (fn_)
            fn_(total_, total_);
    }

private:
    const std::function<void(uint64_t, uint64_t)>& fn_;
    uint64_t total_;    // input bytes
    std::chrono::steady_clock::time_point last_{};
};

// Runs the segment jobs on threads, at most a few segments ahead of the
// one the caller takes next, and hands their tokens over in order.
class SegmentPool {
public:
    SegmentPool(std::vector<SegmentJob> jobs, unsigned threads)
        : jobs_(std::move(jobs)), results_(jobs_.size()), done_(jobs_.size(), 0),
          ahead_(size_t(threads) * 2)
    {
        for (unsigned t = 0; t < threads; t++)
            workers_.emplace_back([this] { Work(); });
    }

    ~SegmentPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    // The tokens of segment i; segments must be taken in order.
    std::vector<Token> Take(size_t i)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_[i] != 0 || failure_ != nullptr; });
        if (failure_ != nullptr)
            std::rethrow_exception(failure_);
        taken_ = i + 1;
        changed_.notify_all();
        return std::move(results_[i]);
    }

private:
    void Work()
    {
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    return stop_ || next_ >= jobs_.size() || next_ < taken_ + ahead_;
                });
                if (stop_ || next_ >= jobs_.size())
                    return;
                i = next_++;
            }
            std::vector<Token> tokens;
            std::exception_ptr failure;
            try {
                tokens = EncodeSegment(jobs_[i]);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (failure != nullptr && failure_ == nullptr)
                failure_ = failure;
            results_[i] = std::move(tokens);
            done_[i] = 1;
            changed_.notify_all();
        }
    }

    std::vector<SegmentJob> jobs_;
    std::vector<std::vector<Token>> results_;  // per segment, once done
    std::vector<uint8_t> done_;                // per segment: results_ holds it
    size_t ahead_;                             // segments started beyond the one taken
    size_t next_ = 0;                          // next segment to start
    size_t taken_ = 0;                         // segments handed over
    bool stop_ = false;
    std::exception_ptr failure_;               // the first job that threw
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

}  // namespace

uint64_t EncoderMemory(uint64_t length, const EncoderOptions& options)
{
    Budget b = BudgetFor(length, options);
    return SharedMemory(length) + (b.chain ? HistoryChain::MemoryFor(length) : 0) +
           b.threads * SegmentMemory(SegmentBytes(options), SettingsFor(options).history,
                                     SettingsFor(options).passes);
}

uint64_t EncoderMinimumMemory(uint64_t length)
{
    const LevelSettings& best = kLevelTable[kBestLevel - kMinLevel];
    return SharedMemory(length) + SegmentMemory(SegmentBytes(EncoderOptions{}), best.history, best.passes);
}

EncodedStream EncodeStream(std::span<const uint8_t> input, const EncoderOptions& options)
{
    const LevelSettings& ls = SettingsFor(options);
    const Budget budget = BudgetFor(input.size(), options);
    ParseSettings ps;
    ps.greedy = ls.greedy || options.forceGreedy;
    ps.depth = ls.depth;
    ps.niceLength = ls.nice;
    ps.arrivals = ls.arrivals;
    ProgressReport report(options, input.size());

    const FarIndex far(input);
    // Blocks spread like random bytes are left out of the chain: the index
    // finds the long repeats that are all that can pay there.
    std::vector<uint8_t> spread, searched;  // per probe block
    for (uint64_t b = 0; b < input.size(); b += kProbeBytes) {
        size_t n = size_t(std::min<uint64_t>(kProbeBytes, input.size() - b));
        spread.push_back(IsSpread(input.data() + b, n));
        searched.push_back(!spread.back());
    }
    std::optional<HistoryChain> chain;
    if (budget.chain)
        chain.emplace(input, searched, kProbeBytes);
    HistorySources history{chain ? &*chain : nullptr, ls.chain, &far};
    std::vector<SegmentJob> jobs;
    const uint32_t segmentBytes = SegmentBytes(options);
    for (uint64_t b = 0; b < input.size(); b += segmentBytes) {
        uint32_t e = uint32_t(std::min<uint64_t>(input.size(), b + segmentBytes));
        jobs.push_back(SegmentJob{input, uint32_t(b), e, &ls, ps, ls.history, history, &spread});
    }

    EncodedStream result;
    StreamWriter writer(input, result.bytes);
    StreamState counted;
    uint64_t predicted = 0;
    std::optional<Token> held;  // the last copy written, while the next segment may go on with it
    auto write = [&](std::span<const Token> tokens) {
        predicted += CountTokenBits(tokens, counted);
        writer.Append(tokens);
    };
    auto append = [&](std::vector<Token> tokens, size_t i) {
        JoinSegment(tokens, writer.state(), i == 0, held);
        if (held && !tokens.empty()) {
            write(std::span<const Token>(&*held, 1));
            held.reset();
        }
        if (!tokens.empty() && (tokens.back().kind == TokenKind::LongMatch ||
                                tokens.back().kind == TokenKind::Repeat)) {
            held = tokens.back();
            tokens.pop_back();
        }
        write(tokens);
        report.At(i < jobs.size() ? jobs[i].end : 0);
    };
    if (jobs.empty()) {
        // Nothing to describe: the stream still opens with a literal mode.
        append(PlaceControls(input, 0, std::vector<Token>{}, PlanSettings{}), 0);
    } else if (budget.threads <= 1 || jobs.size() == 1) {
        for (size_t i = 0; i < jobs.size(); i++)
            append(EncodeSegment(jobs[i]), i);
    } else {
        SegmentPool pool(jobs, budget.threads);
        for (size_t i = 0; i < jobs.size(); i++)
            append(pool.Take(i), i);
    }
    if (held)
        write(std::span<const Token>(&*held, 1));
    report.Done();
    result.predictedBits = predicted + EndMarkBits;
    result.writtenBits = writer.Finish();
    return result;
}

std::vector<uint8_t> CompressStream(std::span<const uint8_t> input, const EncoderOptions& options)
{
    return EncodeStream(input, options).bytes;
}

}  // namespace packboot
