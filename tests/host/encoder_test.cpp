// Encoder tests: every stream the encoder writes must decode to exactly its
// input with the payload decoder and with a second, deliberately plain
// decoder written from the format's rules (tests/support/reference_decoder.h,
// so a fault shared by the encoder and the payload decoder cannot hide);
// the parse's predicted bit
// count must be the stream's real size; the optimal parse must never lose
// to the greedy one; and the tokens that make this format small (repeat,
// 7-bit literals, raw runs, far matches) must actually be used where they pay.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "payload/stream_decoder.h"
#include "tests/support/reference_decoder.h"
#include "tests/support/worked_stream.h"
#include "tools/encoder/encoder.h"
#include "tools/encoder/match_finder.h"

namespace packboot {
namespace {

using test::ReferenceDecode;
using test::ReferenceResult;

// ---- the plain reference decoder ----------------------------------------

// Hunts: a reference decoder that misreads the format the same way the
// encoder does. Known answer: the format's worked example, 19 bytes from a
// 26-byte stream using a 7-bit mode, a short match, a near copy, the zero
// byte, a repeat and a long match with the +4 bonus.
TEST(ReferenceDecoder, DecodesTheWorkedExample)
{
    ReferenceResult r = ReferenceDecode(test::WorkedStream);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.bytes == test::WorkedOutput);
    EXPECT_EQ(r.wordsLoaded, 4u);
    EXPECT_EQ(r.kinds["repeat"], 1u);
    EXPECT_EQ(r.kinds["long"], 1u);
}

// ---- inputs -------------------------------------------------------------

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

std::vector<uint8_t> Text(size_t n)
{
    static const char* words[] = {"the ", "installer ", "writes ", "every ", "payload ",
                                  "into ", "a ", "fresh ", "folder, ", "then ", "waits.\n",
                                  "Files ", "are ", "checked ", "and ", "unpacked "};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n)
        s += words[rng() % 16];
    s.resize(n);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A random block, zeros up to distance, the same block again: the second
// copy can only come from exactly that distance.
std::vector<uint8_t> FarCopy(uint32_t distance, uint32_t blockLength)
{
    std::vector<uint8_t> v = RandomBytes(blockLength, distance);
    v.resize(distance, 0);
    std::vector<uint8_t> again(v.begin(), v.begin() + blockLength);
    v.insert(v.end(), again.begin(), again.end());
    return v;
}

// A random block and a copy of it with every 17th byte changed: each
// interrupted copy resumes at the same distance, where the repeat pays.
std::vector<uint8_t> InterruptedCopy()
{
    std::vector<uint8_t> v = RandomBytes(3000, 11);
    for (size_t i = 0; i < 3000; i++)
        v.push_back(i % 17 == 16 ? uint8_t(v[i] ^ 0x5A) : v[i]);
    return v;
}

std::optional<std::vector<uint8_t>> WineExecutable()
{
    const char* path = "/usr/lib/i386-linux-gnu/wine/i386-windows/notepad.exe";
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return std::nullopt;
    std::vector<uint8_t> v;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        v.push_back(uint8_t(c));
    std::fclose(f);
    return v;
}

struct InputCase {
    std::string name;              // what the input is
    std::vector<uint8_t> bytes;    // the input
    std::string mustUse;           // a token kind the stream must contain, or ""
    uint32_t farDistance = 0;      // a long-match distance the stream must contain, or 0
};

std::vector<InputCase> InputCases()
{
    std::vector<InputCase> cases;
    cases.push_back({"empty", {}, "", 0});
    cases.push_back({"one byte", {0x41}, "literal8", 0});
    cases.push_back({"one zero byte", {0x00}, "zero", 0});
    cases.push_back({"zeros 1 MiB", std::vector<uint8_t>(1 << 20, 0), "", 0});
    std::vector<uint8_t> every(256);
    for (int i = 0; i < 256; i++)
        every[size_t(i)] = uint8_t(i);
    cases.push_back({"every byte value", every, "", 0});
    cases.push_back({"random 40000", RandomBytes(40000, 1), "raw", 0});
    cases.push_back({"text", Text(20000), "literal7", 0});
    cases.push_back({"interrupted copy", InterruptedCopy(), "repeat", 0});
    // High bytes only: 7-bit literals need a base near 0x80.
    std::vector<uint8_t> high = RandomBytes(5000, 3);
    for (auto& b : high)
        b = uint8_t(0xC0 + (b & 0x7F));  // 0xC0..0x3F, wraps past 0xFF
    cases.push_back({"literals wrapping 0xFF", high, "literal7", 0});
    for (uint32_t d : {127u, 128u, 638u, 639u, 14334u, 14335u, 65535u, 65536u})
        cases.push_back({"far copy " + std::to_string(d), FarCopy(d, 40), "", d});
    if (auto exe = WineExecutable())
        cases.push_back({"wine notepad.exe", *exe, "", 0});
    return cases;
}

// ---- tests --------------------------------------------------------------

struct Decoded {
    uint32_t result;
    std::vector<uint8_t> bytes;
};

Decoded PayloadDecode(const std::vector<uint8_t>& stream, size_t capacity)
{
    Decoded d{0, std::vector<uint8_t>(capacity + 1, 0)};
    d.result = DecodeStream(stream.data(), uint32_t(stream.size()), d.bytes.data(),
                            uint32_t(capacity));
    d.bytes.resize(capacity);
    return d;
}

// Hunts: tokens written wrongly for some input class (bits, bonus bands,
// raw runs, literal bases, widths), a stream that depends on a lenient
// decoder, a predicted size that differs from the written one, and tokens
// the parse should have used but did not.
TEST(EncoderInputs, DecodeExactlyWithBothDecoders)
{
    for (const InputCase& c : InputCases()) {
        for (int level : {1, kDefaultLevel, kBestLevel}) {
            SCOPED_TRACE(c.name + " level " + std::to_string(level));
            EncoderOptions options;
            options.level = level;
            EncodedStream s = EncodeStream(c.bytes, options);
            EXPECT_EQ(s.predictedBits, s.writtenBits);
            EXPECT_EQ(s.bytes.size(), 10 + 4 * ((s.writtenBits + 31) / 32));

            ReferenceResult ref = ReferenceDecode(s.bytes);
            ASSERT_TRUE(ref.ok) << ref.error;
            EXPECT_TRUE(ref.bytes == c.bytes);
            EXPECT_EQ(ref.bitsTaken, s.writtenBits);
            // The last word holds the end mark: nothing follows it.
            EXPECT_EQ(10 + 4 * ref.wordsLoaded, s.bytes.size());
            EXPECT_GE(ref.kinds["mode"], 1u);

            Decoded got = PayloadDecode(s.bytes, c.bytes.size());
            EXPECT_EQ(got.result, c.bytes.size());
            EXPECT_TRUE(got.bytes == c.bytes);

            if (!c.mustUse.empty() && level != 1)
                EXPECT_GT(ref.kinds[c.mustUse], 0u) << "token kind " << c.mustUse;
            if (c.farDistance != 0 && level != 1) {
                bool used = false;
                for (uint32_t d : ref.longDistances)
                    used = used || d == c.farDistance;
                EXPECT_TRUE(used) << "no long match from distance " << c.farDistance;
            }
        }
    }
}

// Hunts: an optimal parse that loses to taking the longest match, e.g.
// through a cost model that disagrees with the writer.
TEST(EncoderInputs, OptimalParseNeverLosesToGreedy)
{
    for (const InputCase& c : InputCases()) {
        for (int level : {2, kDefaultLevel, kBestLevel}) {
            SCOPED_TRACE(c.name + " level " + std::to_string(level));
            EncoderOptions optimal;
            optimal.level = level;
            EncoderOptions greedy = optimal;
            greedy.forceGreedy = true;
            EXPECT_LE(EncodeStream(c.bytes, optimal).writtenBits,
                      EncodeStream(c.bytes, greedy).writtenBits);
        }
    }
}

// Hunts: distances beyond 16 MiB cut short (a window, a 24-bit field, a
// width that cannot reach), and a quadratic case on one long run.
TEST(EncoderFarInput, CopyFromBeyondSixteenMiB)
{
    const uint32_t distance = (16u << 20) + 12345;
    std::vector<uint8_t> input = FarCopy(distance, 64);
    EncoderOptions options;
    EncodedStream s = EncodeStream(input, options);
    ReferenceResult ref = ReferenceDecode(s.bytes);
    ASSERT_TRUE(ref.ok) << ref.error;
    EXPECT_TRUE(ref.bytes == input);
    bool used = false;
    for (uint32_t d : ref.longDistances)
        used = used || d == distance;
    EXPECT_TRUE(used);
    // The whole thing is a few dozen tokens, not a stream of literals.
    EXPECT_LT(s.bytes.size(), 200u);
}

// Hunts: output that depends on anything but the input and the level.
TEST(EncoderInputs, SameInputSameBytes)
{
    std::vector<uint8_t> input = InterruptedCopy();
    EncoderOptions options;
    options.level = kBestLevel;
    EXPECT_TRUE(CompressStream(input, options) == CompressStream(input, options));
}

// Hunts: progress reports that never reach the end or run backwards.
TEST(EncoderProgress, ReportsEndOnce)
{
    std::vector<uint8_t> input = Text(100000);
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    EncoderOptions options;
    options.progress = [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); };
    CompressStream(input, options);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(uint64_t(input.size()), uint64_t(input.size())));
    for (size_t i = 1; i < calls.size(); i++)
        EXPECT_LE(calls[i - 1].first, calls[i].first);
}

// ---- segments, threads, random-like data ---------------------------------

// Text, random bytes, a repeat of those random bytes, zeros and text
// again: every kind of segment and every kind of join between them.
std::vector<uint8_t> Mixed()
{
    std::vector<uint8_t> v = Text(30000);
    std::vector<uint8_t> noise = RandomBytes(24000, 5);
    v.insert(v.end(), noise.begin(), noise.end());
    v.insert(v.end(), noise.begin(), noise.end());
    v.resize(v.size() + 20000, 0);
    std::vector<uint8_t> more = Text(20001);
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

struct ThreadCase {
    std::string name;            // what the input is
    std::vector<uint8_t> bytes;  // the input
    uint32_t segmentBytes;       // segment size the encoder is given
    bool tightMemory;            // memoryLimit at the least the encoder can do with
    uint32_t pieceBytes = 0;     // piece size the encoder is given (0: its own choice)
};

// Hunts: output that depends on the thread count or on which thread
// finishes first (the bytes must be the same for 1, 2, 3, 7, 15 and 16
// threads), and segment joins that lose or corrupt bytes: a literal mode,
// distance width or last distance carried wrongly from one segment into
// the next, a copy joined across a boundary with the wrong length; pieces
// whose shared search tree is handed positions out of order or loses the
// ones before a raw stretch. Small segments and pieces put many joins into
// a small input; the tight memory limit runs without the chain.
TEST(EncoderThreads, SameBytesForEveryThreadCount)
{
    const ThreadCase cases[] = {
        {"text, default segments", Text(140000), EncoderOptions{}.segmentBytes, false},
        {"mixed, 4 KiB segments", Mixed(), 4096, false},
        {"mixed, 16 KiB segments, tight memory", Mixed(), 16384, true},
        {"one byte past a segment", Text(16385), 16384, false},
        {"one byte short of a segment", Text(16383), 16384, false},
        {"mixed, 4 KiB segments in 12 KiB pieces", Mixed(), 4096, false, 12288},
        {"mixed, 8 KiB segments, a piece size no whole number of them", Mixed(), 8192, false, 12288},
        {"text, one byte past a piece", Text(65537), 16384, false, 65536},
    };
    for (const ThreadCase& c : cases) {
        for (int level : {1, kDefaultLevel, kBestLevel}) {
            SCOPED_TRACE(c.name + " level " + std::to_string(level));
            EncoderOptions options;
            options.level = level;
            options.segmentBytes = c.segmentBytes;
            options.pieceBytes = c.pieceBytes;
            if (c.tightMemory) {
                options.memoryLimit = EncoderMinimumMemory(c.bytes.size());
                EXPECT_LE(EncoderMemory(c.bytes.size(), options), options.memoryLimit);
            }
            options.threads = 1;
            EncodedStream one = EncodeStream(c.bytes, options);
            EXPECT_EQ(one.predictedBits, one.writtenBits);
            ReferenceResult ref = ReferenceDecode(one.bytes);
            ASSERT_TRUE(ref.ok) << ref.error;
            EXPECT_TRUE(ref.bytes == c.bytes);
            Decoded got = PayloadDecode(one.bytes, c.bytes.size());
            EXPECT_EQ(got.result, c.bytes.size());
            for (unsigned threads : {2u, 3u, 7u, 15u, 16u}) {
                options.threads = threads;
                EXPECT_TRUE(CompressStream(c.bytes, options) == one.bytes) << threads << " threads";
            }
        }
    }
}

// Hunts: a later parse that gets other matches from the cache than the
// search gave the first one: matches filed under the wrong position (after
// a range left out, such as a raw block), lost, or kept from a position
// never searched. The cache must give exactly what a live finder gives at
// every position, when a position has many matches its longest ones.
TEST(EncoderMatchCache, GivesWhatTheFinderGave)
{
    const std::vector<uint8_t> input = Mixed();
    const uint32_t n = uint32_t(input.size());
    const std::pair<uint32_t, uint32_t> ranges[] = {{0, 5000}, {9000, 60000}, {60001, n}};
    MatchFinder live(input, 0, n, 64, 128, HistorySources{});
    MatchFinder filler(input, 0, n, 64, 128, HistorySources{});
    MatchCache cache(0, n);
    for (auto [from, to] : ranges)
        cache.Fill(filler, from, to);
    std::vector<Match> want(MatchFinder::kMaxMatches), got(MatchFinder::kMaxMatches);
    size_t checked = 0, rich = 0;
    uint32_t at = 0;
    for (auto [from, to] : ranges) {
        for (; at < from; at++)
            ASSERT_EQ(cache.Find(at, got.data()), 0u) << "position " << at << " was never searched";
        for (; at < to; at++) {
            size_t w = live.Find(at, want.data());
            size_t first = w > MatchCache::kMaxKept ? w - MatchCache::kMaxKept : 0;
            size_t g = cache.Find(at, got.data());
            ASSERT_EQ(g, w - first) << "position " << at;
            for (size_t k = 0; k < g; k++) {
                ASSERT_EQ(got[k].length, want[first + k].length) << "position " << at;
                ASSERT_EQ(got[k].distance, want[first + k].distance) << "position " << at;
            }
            checked += g > 0;
            rich += g > 1;
        }
    }
    // The input has matches almost everywhere, several at many positions.
    EXPECT_GT(checked, size_t(n) / 2);
    EXPECT_GT(rich, size_t(n) / 10);
}

// Hunts: random-like data searched and written as literals (9 bits a byte
// at level 1, the stream an eighth larger than the input), and the quick
// test for it taking data that repeats (whole, far back, or with bytes
// changed here and there), or data that is only partly random, for
// incompressible.
TEST(EncoderRandomLike, RawOnlyWhereNothingRepeats)
{
    const std::vector<uint8_t> noise = RandomBytes(160000, 9);
    std::vector<uint8_t> twice = noise;
    twice.insert(twice.end(), noise.begin(), noise.end());
    std::vector<uint8_t> thenText = noise;
    const std::vector<uint8_t> text = Text(160000);
    thenText.insert(thenText.end(), text.begin(), text.end());
    // A copy with one byte in 1,000 changed: each unchanged stretch is
    // shorter than the sampled test for repeats can be sure to meet.
    std::vector<uint8_t> patched = noise;
    for (size_t k = 0; k < noise.size(); k++)
        patched.push_back(k % 1000 == 0 ? uint8_t(noise[k] ^ 0x5A) : noise[k]);
    const std::vector<uint8_t> big = RandomBytes(8u << 20, 11);
    std::vector<uint8_t> bigTwice = big;
    bigTwice.insert(bigTwice.end(), big.begin(), big.end());
    struct Case {
        std::string name;
        const std::vector<uint8_t>& bytes;
        size_t most;  // stream bytes at most
    } cases[] = {
        // Raw runs: 1 bit per 256 bytes, the header and a few tokens.
        {"random", noise, noise.size() + noise.size() / 2048 + 64},
        {"random twice", twice, noise.size() + noise.size() / 8},
        {"random then text", thenText, noise.size() + text.size() / 2},
        // The copy costs little more than its changed bytes.
        {"random, then a patched copy", patched, noise.size() + noise.size() / 40},
        // 8 MiB twice: under 8.2 MiB.
        {"8 MiB of random bytes twice", bigTwice, size_t(82u << 20) / 10},
    };
    for (const Case& c : cases) {
        for (int level : {1, kDefaultLevel, kBestLevel}) {
            SCOPED_TRACE(c.name + " level " + std::to_string(level));
            EncoderOptions options;
            options.level = level;
            std::vector<uint8_t> stream = CompressStream(c.bytes, options);
            EXPECT_LE(stream.size(), c.most);
            Decoded got = PayloadDecode(stream, c.bytes.size());
            EXPECT_EQ(got.result, c.bytes.size());
            EXPECT_TRUE(got.bytes == c.bytes);
        }
    }
}

// Hunts: an encoder told the longest stream of use that gives up on one
// that would have fitted (counting too much for what is still to come,
// such as raw blocks already written), hands back a longer one, or writes
// other bytes when it does not give up; on one thread and on several.
TEST(EncoderBound, GivesUpOnlyPastTheLongestOfUse)
{
    std::vector<uint8_t> noiseThenText = RandomBytes(100000, 3);
    const std::vector<uint8_t> text = Text(30000);
    noiseThenText.insert(noiseThenText.end(), text.begin(), text.end());
    const std::pair<std::string, std::vector<uint8_t>> inputs[] = {
        {"text", Text(100000)}, {"random", RandomBytes(100000, 4)}, {"random then text", noiseThenText}};
    for (const auto& [name, bytes] : inputs) {
        for (unsigned threads : {1u, 3u}) {
            EncoderOptions options;
            options.threads = threads;
            options.pieceBytes = 32768;
            const std::vector<uint8_t> full = CompressStream(bytes, options);
            const struct {
                uint64_t most;
                bool abandoned;
            } bounds[] = {{full.size(), false}, {full.size() - 1, true}, {full.size() + 1, false},
                          {full.size() / 2, true}, {0, false}};
            for (const auto& b : bounds) {
                SCOPED_TRACE(name + ", " + std::to_string(threads) + " threads, at most " +
                             std::to_string(b.most));
                options.mostBytes = b.most;
                EncodedStream got = EncodeStream(bytes, options);
                EXPECT_EQ(got.abandoned, b.abandoned);
                EXPECT_TRUE(got.bytes == (b.abandoned ? std::vector<uint8_t>{} : full));
            }
        }
    }
}

}  // namespace
}  // namespace packboot
