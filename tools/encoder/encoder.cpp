// The encoder's driver: marks the blocks that no match can make smaller
// (written as raw runs without a search), cuts the input into pieces of
// segments (piece.cpp parses them with the level's settings, each pass
// with the costs the previous pass's tokens imply, the smallest result
// kept), and joins the segments' tokens into one stream in input order.
// Pieces run on a pool of threads; the token choices themselves live in
// parser.cpp and planner.cpp.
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
#include "tools/encoder/piece.h"
#include "tools/encoder/planner.h"
#include "tools/encoder/stream_writer.h"

namespace packboot {

namespace {

constexpr uint64_t kSpreadDivisor = 222;        // 2^7.8: a block is spread from 7.8 bits per byte
constexpr uint32_t kRawRepeat = 32;             // a repeat this long keeps a block from raw

// What each level does. Every pass parses the segment with the costs the
// previous pass's tokens imply (literal modes, distance widths).
struct LevelSettings {
    bool greedy;         // longest match instead of the cheapest parse
    uint32_t depth;      // match finder tree nodes visited per position (0: no tree, the chain only)
    uint32_t nice;       // match length taken at once
    uint32_t arrivals;   // parse states kept per position
    uint32_t passes;     // parses of each segment
    uint32_t history;    // bytes before a piece that go into its tree
    uint32_t fullHistory; // the same for a piece of the level's full size, whose own bytes fill the tree
    uint32_t chain;      // history chain positions tried per position, at most
    uint32_t patience;   // history chain steps tried after the last longer match
    uint32_t farBelow;   // the far index is asked while the best match is shorter
    uint32_t piece;      // bytes per piece, at most: smaller trees are searched faster
};

constexpr uint32_t KiB = 1u << 10;
constexpr LevelSettings kLevelTable[] = {
    /* 1 */ {true, 0, 32, 1, 1, 0, 0, 32, 16, 16, 1024 * KiB},
    /* 2 */ {false, 8, 32, 1, 1, 32 * KiB, 0, 8, 8, 16, 256 * KiB},
    /* 3 */ {false, 12, 48, 1, 1, 64 * KiB, 32 * KiB, 16, 8, 16, 512 * KiB},
    /* 4 */ {false, 16, 64, 2, 1, 64 * KiB, 32 * KiB, 24, 8, 16, 512 * KiB},
    /* 5 */ {false, 24, 96, 2, 1, 128 * KiB, 32 * KiB, 48, 8, 16, 512 * KiB},
    /* 6 */ {false, 32, 96, 2, 2, 128 * KiB, 64 * KiB, 64, 16, 16, 1024 * KiB},
    /* 7 */ {false, 48, 128, 3, 2, 256 * KiB, 64 * KiB, 96, 16, 16, 1024 * KiB},
    /* 8 */ {false, 64, 192, 3, 2, 256 * KiB, 64 * KiB, 128, 16, 16, 1024 * KiB},
    /* 9 */ {false, 48, 192, 4, 2, 256 * KiB, 64 * KiB, 96, 12, 16, 1024 * KiB},
};

const LevelSettings& SettingsFor(const EncoderOptions& options)
{
    return kLevelTable[std::clamp(options.level, kMinLevel, kBestLevel) - kMinLevel];
}

// Pieces: about kPieceCount of them, so that small inputs still give every
// thread work, from one segment to the level's piece size. Small pieces
// take the level's full history into their trees; pieces of the full size
// a shorter one, so that the history inserted again at each piece's start
// stays small beside the piece.
constexpr uint64_t kPieceCount = 16;

// Memory of one piece's match finder, the match cache of a segment parsed
// more than once, a segment's plan and passes, and the piece's tokens (at
// most one per byte).
uint64_t PieceMemory(uint32_t pieceBytes, uint32_t segmentBytes, uint32_t history, uint32_t passes)
{
    uint64_t window = uint64_t(pieceBytes) + history;
    uint64_t hash = 4;
    while (hash < (uint64_t(4) << 22) && hash < window * 4)
        hash *= 2;
    uint64_t finder = window * 12 + hash + (256u << 10);
    uint64_t cache = passes > 1 ? uint64_t(segmentBytes) * MatchCache::kBytesPerPosition : 0;
    return finder + cache + uint64_t(segmentBytes) * 32 + uint64_t(pieceBytes) * sizeof(Token);
}

// The segment size, a whole number of probe blocks.
uint32_t SegmentBytes(const EncoderOptions& options)
{
    uint32_t blocks = std::clamp<uint32_t>(options.segmentBytes / kProbeBytes, 1, 1u << 16);
    return blocks * kProbeBytes;
}

// The piece size for an input of length bytes: a whole number of segments,
// from the length alone (or the options' own).
uint32_t PieceBytes(uint64_t length, const EncoderOptions& options)
{
    const uint64_t segment = SegmentBytes(options);
    const uint32_t most = SettingsFor(options).piece;
    uint64_t want = options.pieceBytes != 0 ? options.pieceBytes : (length + kPieceCount - 1) / kPieceCount;
    uint64_t segments = std::clamp<uint64_t>((want + segment - 1) / segment, 1,
                                             std::max<uint64_t>(1, most / segment));
    return uint32_t(segments * segment);
}

uint32_t HistoryBytes(const LevelSettings& ls, uint32_t pieceBytes)
{
    return pieceBytes >= ls.piece ? ls.fullHistory : ls.history;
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

// The piece size and whether the history chain is kept, both chosen for
// one thread so that the output never depends on the machine's cores (a
// limit one thread with the default pieces does not fit gives pieces of
// one segment, then no chain), and the threads that then fit.
struct Budget {
    uint32_t pieceBytes;
    bool chain;
    unsigned threads;
};

uint64_t PerThread(const Budget& b, const EncoderOptions& options)
{
    const LevelSettings& ls = SettingsFor(options);
    return PieceMemory(b.pieceBytes, SegmentBytes(options), HistoryBytes(ls, b.pieceBytes), ls.passes);
}

Budget BudgetFor(uint64_t length, const EncoderOptions& options)
{
    Budget b{PieceBytes(length, options), true, 1};
    const uint64_t pieces = (length + b.pieceBytes - 1) / b.pieceBytes;
    b.threads = unsigned(std::min<uint64_t>(ThreadCount(options), std::max<uint64_t>(1, pieces)));
    if (options.memoryLimit == 0)
        return b;
    uint64_t shared = SharedMemory(length) + HistoryChain::MemoryFor(length);
    if (shared + PerThread(b, options) > options.memoryLimit)
        b.pieceBytes = SegmentBytes(options);
    if (shared + PerThread(b, options) > options.memoryLimit) {
        b.chain = false;
        shared = SharedMemory(length);
    }
    const uint64_t perThread = PerThread(b, options);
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

// What the encoder knows of the whole input before it parses: per probe
// block whether its bytes are spread like random ones (left out of the
// chain: the far index finds the long repeats that are all that can pay
// there) and whether a long repeat covers it, the history chain and the
// far index. Made in place, as the chain and the index refer to the marks.
struct InputMarks {
    InputMarks() = default;
    InputMarks(const InputMarks&) = delete;
    InputMarks& operator=(const InputMarks&) = delete;

    std::vector<uint8_t> spread, searched, repeated;  // per probe block
    std::optional<HistoryChain> chain;
    std::optional<FarIndex> far;
};

void MarkInput(std::span<const uint8_t> input, bool withChain, InputMarks& marks)
{
    for (uint64_t b = 0; b < input.size(); b += kProbeBytes) {
        size_t n = size_t(std::min<uint64_t>(kProbeBytes, input.size() - b));
        marks.spread.push_back(IsSpread(input.data() + b, n));
        marks.searched.push_back(!marks.spread.back());
    }
    // The chain first: its table is gone before the index is built.
    if (withChain)
        marks.chain.emplace(input, marks.searched, kProbeBytes);
    marks.far.emplace(input, marks.spread, kProbeBytes);
    marks.repeated = marks.far->RepeatedBlocks(kRawRepeat);
}

// The pieces of the input, and per piece the bytes of its raw blocks.
std::vector<PieceJob> PieceJobs(std::span<const uint8_t> input, const EncoderOptions& options,
                                uint32_t pieceBytes, const ParseSettings& ps, const HistorySources& history,
                                const InputMarks& marks, std::vector<uint64_t>& rawBytes)
{
    const LevelSettings& ls = SettingsFor(options);
    std::vector<PieceJob> jobs;
    for (uint64_t b = 0; b < input.size(); b += pieceBytes) {
        uint32_t e = uint32_t(std::min<uint64_t>(input.size(), b + pieceBytes));
        jobs.push_back(PieceJob{input, uint32_t(b), e, SegmentBytes(options), ps, ls.passes,
                                HistoryBytes(ls, pieceBytes), history, &marks.spread, &marks.repeated});
        rawBytes.push_back(RawBytes(jobs.back()));
    }
    return jobs;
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

// Runs the piece jobs on threads, at most one piece per thread ahead of
// the one the caller takes next, and hands their tokens over in order.
class PiecePool {
public:
    PiecePool(std::vector<PieceJob> jobs, unsigned threads)
        : jobs_(std::move(jobs)), results_(jobs_.size()), done_(jobs_.size(), 0),
          ahead_(threads)
    {
        for (unsigned t = 0; t < threads; t++)
            workers_.emplace_back([this] { Work(); });
    }

    ~PiecePool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    // The tokens of piece i's segments; pieces must be taken in order.
    std::vector<std::vector<Token>> Take(size_t i)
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
            std::vector<std::vector<Token>> tokens;
            std::exception_ptr failure;
            try {
                tokens = EncodePiece(jobs_[i]);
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

    std::vector<PieceJob> jobs_;
    std::vector<std::vector<std::vector<Token>>> results_;  // per piece, once done
    std::vector<uint8_t> done_;                // per piece: results_ holds it
    size_t ahead_;                             // pieces started beyond the one taken
    size_t next_ = 0;                          // next piece to start
    size_t taken_ = 0;                         // pieces handed over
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
           b.threads * PerThread(b, options);
}

uint64_t EncoderMinimumMemory(uint64_t length)
{
    const LevelSettings& best = kLevelTable[kBestLevel - kMinLevel];
    const uint32_t segment = SegmentBytes(EncoderOptions{});
    return SharedMemory(length) + PieceMemory(segment, segment, HistoryBytes(best, segment), best.passes);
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

    InputMarks marks;
    MarkInput(input, budget.chain, marks);
    HistorySources history{marks.chain ? &*marks.chain : nullptr, ls.chain, ls.patience, ls.farBelow,
                           &*marks.far};
    std::vector<uint64_t> rawBytes;  // per piece: bytes of its blocks that are written raw
    const std::vector<PieceJob> jobs = PieceJobs(input, options, budget.pieceBytes, ps, history, marks, rawBytes);
    // Raw blocks take a byte each in the stream: the bytes of those still
    // to come and the bits written so far are the least the stream can be.
    uint64_t rawAhead = 0;
    for (uint64_t r : rawBytes)
        rawAhead += r;

    EncodedStream result;
    StreamWriter writer(input, result.bytes);
    StreamState counted;
    uint64_t predicted = 0;
    std::optional<Token> held;  // the last copy written, while the next segment may go on with it
    auto write = [&](std::span<const Token> tokens) {
        predicted += CountTokenBits(tokens, counted);
        result.abandoned = result.abandoned || (options.mostBytes != 0 &&
                                                StreamHeaderSize + predicted / 8 + rawAhead > options.mostBytes);
        if (!result.abandoned)
            writer.Append(tokens);
    };
    bool first = true;
    auto append = [&](std::vector<Token> tokens) {
        JoinSegment(tokens, writer.state(), first, held);
        first = false;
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
    };
    auto appendPiece = [&](std::vector<std::vector<Token>> segments, size_t i) {
        rawAhead -= rawBytes[i];
        for (std::vector<Token>& tokens : segments)
            append(std::move(tokens));
        report.At(jobs[i].end);
    };
    result.abandoned = options.mostBytes != 0 && StreamHeaderSize + rawAhead > options.mostBytes;
    if (result.abandoned) {
    } else if (jobs.empty()) {
        // Nothing to describe: the stream still opens with a literal mode.
        append(PlaceControls(input, 0, std::vector<Token>{}, PlanSettings{}));
    } else if (budget.threads <= 1 || jobs.size() == 1) {
        for (size_t i = 0; i < jobs.size() && !result.abandoned; i++)
            appendPiece(EncodePiece(jobs[i]), i);
    } else {
        PiecePool pool(jobs, budget.threads);
        for (size_t i = 0; i < jobs.size() && !result.abandoned; i++)
            appendPiece(pool.Take(i), i);
    }
    if (held)
        write(std::span<const Token>(&*held, 1));
    report.Done();
    result.predictedBits = predicted + EndMarkBits;
    if (!result.abandoned) {
        result.writtenBits = writer.Finish();
        result.abandoned = options.mostBytes != 0 && result.bytes.size() > options.mostBytes;
    }
    if (result.abandoned)
        result.bytes = {};
    return result;
}

std::vector<uint8_t> CompressStream(std::span<const uint8_t> input, const EncoderOptions& options)
{
    return EncodeStream(input, options).bytes;
}

}  // namespace packboot
