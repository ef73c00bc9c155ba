// Tests of the "JC" stream decoder and its checksum: known answers, one
// table of well-formed token streams, one of malformed streams (each a
// class of fault a decoder must survive), strict prefixes, and random token
// streams against the token writer's model. Platform-free: the host tree
// runs it under ASan/UBSan, the Windows tree against the size-built decoder.
// Source buffers are heap copies of exactly the length passed, so a read
// past it is an ASan finding; destinations sit between guard bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "payload/stream_decoder.h"
#include "tests/support/token_writer.h"
#include "tests/support/worked_stream.h"

namespace {

using packboot::test::TokenWriter;
using packboot::test::WorkedOutput;
using packboot::test::WorkedStream;
using Bytes = std::vector<uint8_t>;

constexpr size_t GuardSize = 32;
constexpr uint8_t GuardByte = 0xA5;

struct Decoded {
    uint32_t result = 0;
    StreamStatus status = StreamDecoded;
    Bytes bytes;               // the destination after the call, capacity bytes
    bool guardsIntact = true;  // nothing written around the destination
};

// Decodes the first sourceLength bytes of stream, copied to a heap block of
// exactly that size, into a destination of capacity bytes filled with fill
// (callers zero-fill; other fills show what the decoder wrote).
Decoded DecodeGuarded(const Bytes& stream, uint32_t capacity, size_t sourceLength,
                      uint8_t fill = 0)
{
    std::unique_ptr<uint8_t[]> source(new uint8_t[sourceLength]);
    if (sourceLength != 0)
        std::memcpy(source.get(), stream.data(), sourceLength);
    Bytes area(GuardSize + capacity + GuardSize, GuardByte);
    std::memset(area.data() + GuardSize, fill, capacity);
    Decoded d;
    d.result = DecodeStreamStatus(source.get(), uint32_t(sourceLength), area.data() + GuardSize,
                                  capacity, &d.status);
    d.bytes.assign(area.begin() + GuardSize, area.begin() + GuardSize + capacity);
    for (size_t i = 0; i < GuardSize; i++)
        if (area[i] != GuardByte || area[GuardSize + capacity + i] != GuardByte)
            d.guardsIntact = false;
    return d;
}

Decoded DecodeGuarded(const Bytes& stream, uint32_t capacity)
{
    return DecodeGuarded(stream, capacity, stream.size());
}

Bytes RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(generator());
    return bytes;
}

// Adds literals (9 bits each in 8-bit mode) until `leave` more bits end a word.
void PadToWord(TokenWriter& w, unsigned leave)
{
    while ((w.BitCount() + leave) % 32 != 0)
        w.Literal('p');
}

void SetChecksum(Bytes& stream, uint32_t checksum)
{
    for (int i = 0; i < 4; i++)
        stream[StreamChecksumOffset + i] = uint8_t(checksum >> (8 * i));
}

// ---------------------------------------------------------------------------
// Checksum. Values: the format's own check values ("abcd", "abcde"); the
// others worked out by hand from the definition with a separate script.
// Hunts a missing overlapped last word, a tail read past the length, and a
// lost carry in the rotate-plus-one.
TEST(StreamChecksumInput, GivesKnownAnswers)
{
    struct Case {
        std::string bytes;
        uint32_t sum;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 0},
        {"abc", 0},
        {"abcd", 0xACA5A6A2},
        {"abcde", 0xD8C2CCC1},      // second step over "bcde"
        {"abcdefgh", 0xC5C3C1CC},   // two whole words, no overlap
        {"abcdefghi", 0xFDFCE7FF},  // overlap of three bytes
        {std::string(4, '\xFF'), 0xFFFFFFFF},  // rotl + 1 wraps to 0
        {std::string(4, '\0'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.bytes.size());
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(StreamChecksum(exact.get(), uint32_t(c.bytes.size())), c.sum);
    }
}

// ---------------------------------------------------------------------------
// The worked example and its checksum field: a mismatch must fail but keep
// the decoded bytes, checksum 0 must skip the check. Hunts a decoder that
// verifies a zero checksum, or clears the output on a mismatch.
TEST(WorkedStreamInput, DecodesAndChecksItsChecksum)
{
    struct Case {
        const char* name;
        int changedByte;  // index into the checksum field, -1: none
        bool zeroChecksum;
        uint32_t result;
    };
    const Case cases[] = {
        {"as given", -1, false, 19},
        {"checksum byte 0 changed", 0, false, 0},
        {"checksum byte 1 changed", 1, false, 0},
        {"checksum byte 2 changed", 2, false, 0},
        {"checksum byte 3 changed", 3, false, 0},
        {"checksum 0", -1, true, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = WorkedStream;
        if (c.changedByte >= 0)
            stream[StreamChecksumOffset + c.changedByte] ^= 0x01;
        if (c.zeroChecksum)
            SetChecksum(stream, 0);
        Decoded d = DecodeGuarded(stream, 19);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.status, c.result != 0 ? StreamDecoded : StreamBadChecksum);
        EXPECT_EQ(d.bytes, WorkedOutput);
        EXPECT_TRUE(d.guardsIntact);
    }
    // The thin entry point gives the same result.
    Bytes out(19);
    EXPECT_EQ(DecodeStream(WorkedStream.data(), 26, out.data(), 19), 19u);
    EXPECT_EQ(out, WorkedOutput);
}

// ---------------------------------------------------------------------------
// Well-formed token streams. Each is decoded twice, with checksum 0 and
// with the right checksum, into exactly the expected number of bytes, from
// a source of exactly its length: a token that reads one bit too many or
// too few, or a decoder that looks at the word after the end mark, fails.
struct TokenCase {
    const char* name;
    std::function<void(TokenWriter&)> build;  // without the end mark
    Bytes expected;  // empty: the writer's model (long histories)
};

const Bytes History = RandomBytes(512, 7);

std::vector<TokenCase> TokenCases()
{
    return {
        {"end mark first decodes to nothing", [](TokenWriter&) {}, {}},
        {"literal before any mode change is 8-bit with base 0",
         [](TokenWriter& w) {
             w.LiteralValue(0xC3);
             w.LiteralValue(0x00);
         },
         {0xC3, 0x00}},
        {"distance re-use before any match copies from distance 1",
         [](TokenWriter& w) {
             w.ModeChange(8);
             w.Literal('x');
             w.Literal('y');
             w.Reuse(3);
         },
         {'x', 'y', 'y', 'y', 'y'}},
        {"near copy keeps the last distance of the short match",
         [](TokenWriter& w) {
             w.ModeChange(8);
             for (char c : std::string("abc"))
                 w.Literal(uint8_t(c));
             w.ShortMatch(3, 0);  // "ab", last distance 3
             w.NearCopy(2);       // "b" from distance 1
             w.Reuse(2);          // from distance 3, not 1
         },
         {'a', 'b', 'c', 'a', 'b', 'b', 'a', 'b'}},
        {"near copy codes reach distance 14",
         [](TokenWriter& w) {
             w.ModeChange(8);
             for (uint8_t b = 1; b <= 14; b++)
                 w.Literal(b);
             w.NearCopy(15);
             w.NearCopy(15);
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1, 2}},
        {"7-bit literal adds the base modulo 256",
         [](TokenWriter& w) {
             w.ModeChange(7, 0xF0);
             w.LiteralValue(0x20);
             w.LiteralValue(0x7F);
             w.LiteralValue(0x00);
         },
         {0x10, 0x6F, 0xF0}},
        {"mode change to width 8 resets the base",
         [](TokenWriter& w) {
             w.ModeChange(7, 0x60);
             w.LiteralValue(0x01);
             w.ModeChange(8);
             w.LiteralValue(0x01);
             w.LiteralValue(0xFF);
         },
         {0x61, 0x01, 0xFF}},
        {"zero byte ignores the literal base",
         [](TokenWriter& w) {
             w.ModeChange(7, 0x40);
             w.ZeroByte();
             w.LiteralValue(0);
         },
         {0x00, 0x40}},
        {"short match lengths 2 to 5 overlap their distance",
         [](TokenWriter& w) {
             w.ModeChange(8);
             w.Literal('a');
             w.ShortMatch(1, 3);  // aaaaa
             w.Literal('b');
             w.ShortMatch(2, 0);  // ab
         },
         {'a', 'a', 'a', 'a', 'a', 'a', 'b', 'a', 'b'}},
        {"copies of lengths 2 to 17 at distances 1 to 9 overlap exactly",
         [](TokenWriter& w) {
             w.ModeChange(8);
             for (char c : std::string("abcdefghi"))
                 w.Literal(uint8_t(c));
             for (uint32_t distance = 1; distance <= 9; distance++) {
                 w.ShortMatch(distance, 0);
                 for (uint32_t length = 2; length <= 17; length++) {
                     w.Reuse(length);
                     w.Literal(uint8_t('0' + length));  // breaks up the repeats
                 }
             }
         },
         {}},
        {"long match at distance width 8 with g 3 is its low bits",
         [](TokenWriter& w) {
             w.ModeChange(8);
             for (char c : std::string("klmnop"))
                 w.Literal(uint8_t(c));
             w.LongMatchParts(3, 5, 2);  // distance 5, 2 + 4 bytes
         },
         {'k', 'l', 'm', 'n', 'o', 'p', 'l', 'm', 'n', 'o', 'p', 'l'}},
        {"distance re-use after a long match keeps its distance",
         [](TokenWriter& w) {
             w.ModeChange(8);
             for (char c : std::string("uvw"))
                 w.Literal(uint8_t(c));
             w.LongMatchParts(3, 3, 2);  // distance 3, 6 bytes
             w.NearCopy(3);              // distance 2
             w.Reuse(2);                 // distance 3 again
         },
         {'u', 'v', 'w', 'u', 'v', 'w', 'u', 'v', 'w', 'v', 'v', 'w'}},
        {"width change with k 1 reads 4 bits and holds for later matches",
         [](TokenWriter& w) {
             w.RawRun(Bytes(History.begin(), History.begin() + 256));
             w.WidthChange(1, 4);
             w.LongMatch(37, 2);
             w.LongMatch(200, 3);
         },
         {}},
        {"width change with k 2 reads 5 bits and holds for later matches",
         [](TokenWriter& w) {
             w.RawRun(History);
             w.WidthChange(2, 9);
             w.LongMatch(300, 2);
             w.LongMatch(511, 2);
             w.ShortMatch(100, 1);
             w.LongMatch(3, 2);
         },
         {}},
        {"width change with k 3 reads 6 bits, width 31 crosses words",
         [](TokenWriter& w) {
             w.RawRun(History);
             w.WidthChange(3, 31);
             w.LongMatch(100, 2);
             w.LongMatch(511, 5);
             w.WidthChange(1, 1);
             w.LongMatch(2, 2);
         },
         {}},
        {"raw run of two groups takes no literal base",
         [](TokenWriter& w) {
             w.ModeChange(7, 0x10);
             w.RawRun(History);
             w.LiteralValue(0x01);
         },
         {}},
        {"word of 32 zero bits mid-stream does not end decoding",
         [](TokenWriter& w) {
             w.ModeChange(8);
             w.Literal('z');
             w.RawRun(Bytes(256, 0));
             w.Literal('z');
         },
         {}},
        {"end mark ending exactly at the last bit of a word",
         [](TokenWriter& w) {
             w.ModeChange(8);
             w.Literal('e');
             PadToWord(w, 12);
         },
         {}},
    };
}

TEST(TokenStreamInput, DecodesToTheWrittenBytes)
{
    for (const TokenCase& c : TokenCases()) {
        SCOPED_TRACE(c.name);
        TokenWriter w;
        c.build(w);
        w.End();
        ASSERT_TRUE(w.ModelValid());
        const Bytes& expected = c.expected.empty() ? w.Expected() : c.expected;
        if (!c.expected.empty()) {
            ASSERT_EQ(w.Expected(), c.expected);  // the writer agrees with the table
        }
        for (bool withChecksum : {false, true}) {
            SCOPED_TRACE(withChecksum ? "with checksum" : "checksum 0");
            Bytes stream = w.Finish(uint32_t(expected.size()), 0);
            if (withChecksum)
                SetChecksum(stream, StreamChecksum(expected.data(), uint32_t(expected.size())));
            Decoded d = DecodeGuarded(stream, uint32_t(expected.size()));
            EXPECT_EQ(d.result, expected.size());
            EXPECT_EQ(d.status, expected.empty() ? StreamEmpty : StreamDecoded);
            EXPECT_EQ(d.bytes, expected);
            EXPECT_TRUE(d.guardsIntact);
        }
    }
}

// The cases above really have the shape their names claim.
TEST(TokenStreamInput, CasesHaveTheirShape)
{
    for (const TokenCase& c : TokenCases()) {
        TokenWriter w;
        c.build(w);
        w.End();
        Bytes stream = w.Finish();
        std::string name = c.name;
        if (name.find("32 zero bits") != std::string::npos) {
            bool zeroWord = false;
            for (size_t i = StreamHeaderSize; i + 8 <= stream.size(); i += 4)
                zeroWord |= stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 &&
                            stream[i + 3] == 0;
            EXPECT_TRUE(zeroWord) << name;
        }
        if (name.find("exactly at the last bit") != std::string::npos) {
            EXPECT_EQ(w.BitCount() % 32, 0u) << name;
        }
    }
}

// Bytes after the word that holds the end mark are ignored, however they
// look. Hunts a decoder that reads on after the end mark.
TEST(TokenStreamInput, IgnoresBytesAfterTheEndWord)
{
    TokenWriter w;
    w.ModeChange(8);
    w.Literal('q');
    w.End();
    for (const Bytes& tail : {Bytes{0xFF}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes(9, 0x55)}) {
        SCOPED_TRACE(testing::Message() << tail.size() << " bytes after");
        Bytes stream = w.Finish(1, 0);
        stream.insert(stream.end(), tail.begin(), tail.end());
        Decoded d = DecodeGuarded(stream, 1);
        EXPECT_EQ(d.result, 1u);
        EXPECT_EQ(d.bytes, Bytes{'q'});
    }
}

// ---------------------------------------------------------------------------
// Long matches: the parts g and L give the distance, and the distance picks
// the bonus. The distances and bonuses are written out here, not computed.
// Hunts band edges at 640/14336, a bonus for 127 forgotten, a shift by the
// wrong width.
TEST(LongMatchInput, TakesTheBonusOfItsDistance)
{
    struct Case {
        uint32_t g;
        uint32_t low;
        uint32_t distance;
        uint32_t bonus;
    };
    const Case cases[] = {
        {3, 9, 9, 4},          {3, 127, 127, 4},    {3, 128, 128, 0},
        {4, 0, 256, 0},        {5, 126, 638, 0},    {5, 127, 639, 1},
        {58, 254, 14334, 1},   {58, 255, 14335, 2}, {258, 255, 65535, 2},
        {259, 0, 65536, 3},
    };
    const Bytes history = RandomBytes(65536 + 256, 11);  // 257 raw groups
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance);
        TokenWriter w;
        w.RawRun(history);
        w.LongMatchParts(c.g, c.low, 2);
        w.End();
        Bytes expected = history;
        for (uint32_t i = 0; i < 2 + c.bonus; i++)
            expected.push_back(history[history.size() - c.distance + i]);
        Decoded d = DecodeGuarded(w.Finish(uint32_t(expected.size()), 0),
                                  uint32_t(expected.size()));
        EXPECT_EQ(d.result, expected.size());
        EXPECT_TRUE(d.bytes == expected);
        EXPECT_TRUE(d.guardsIntact);
    }
}

// ---------------------------------------------------------------------------
// The decoded length in the header only selects the checksummed bytes; the
// end mark ends decoding and the result counts the bytes written. Hunts a
// decoder that stops at the decoded length or checks only the bytes it wrote.
TEST(HeaderLengthInput, SelectsTheChecksummedBytesOnly)
{
    struct Case {
        const char* name;
        uint32_t decodedLength;
        uint32_t capacity;
    };
    const Case cases[] = {
        {"shorter than the output", 5, 8},
        {"equal to the output", 8, 8},
        {"longer, over the zero fill", 11, 12},
    };
    TokenWriter w;
    w.ModeChange(8);
    for (char c : std::string("checksum"))
        w.Literal(uint8_t(c));
    w.End();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes filled(c.capacity, 0);
        std::memcpy(filled.data(), "checksum", 8);
        Bytes stream = w.Finish(c.decodedLength, StreamChecksum(filled.data(), c.decodedLength));
        Decoded d = DecodeGuarded(stream, c.capacity);
        EXPECT_EQ(d.result, 8u);
        EXPECT_EQ(d.bytes, filled);
    }
}

// ---------------------------------------------------------------------------
// Malformed streams, one per class of fault. Each must give 0 with its
// status, write nothing around the destination, and leave exactly the bytes
// of the tokens before the failing one: the failing token writes nothing (a
// raw run keeps the bytes it had read). Run over a zero-filled destination
// and over one filled with 0xEE, so that a stray write of 0 shows as well.
struct Malformed {
    Bytes stream;
    Bytes written;  // what the destination must start with; the rest is fill
};

struct MalformedCase {
    const char* name;
    std::function<Malformed()> make;
    uint32_t capacity;
    StreamStatus status;
};

using Build = std::function<void(TokenWriter&)>;

// The well-formed lead-in, what it writes, then the bad tail.
Malformed Built(const Build& lead, const Build& bad, uint32_t decodedLength = 0)
{
    TokenWriter w;
    lead(w);
    Bytes written = w.Expected();
    bad(w);
    return {w.Finish(decodedLength, 0), written};
}

const uint64_t Beyond32 = uint64_t(1) << 32;

void Abc(TokenWriter& w)
{
    w.ModeChange(8);
    w.Literal('a');
    w.Literal('b');
    w.Literal('c');
}

// Abc, then literals until `leave` bits end the word: what follows those
// bits is missing from the source.
Build AbcLeaving(unsigned leave)
{
    return [leave](TokenWriter& w) {
        Abc(w);
        PadToWord(w, leave);
    };
}

std::vector<MalformedCase> MalformedCases()
{
    return {
        {"fewer than 10 bytes",
         [] { return Malformed{{0x4A, 0x43, 0, 0, 0, 0, 0, 0, 0}, {}}; }, 8, StreamTooShort},
        {"signature not JC",
         [] {
             Malformed m = Built(Abc, [](TokenWriter& w) { w.End(); }, 3);
             m.stream[1] = 'D';
             return Malformed{m.stream, {}};
         },
         8, StreamBadSignature},
        {"decoded length above the capacity",
         [] {
             Malformed m = Built(Abc, [](TokenWriter& w) { w.End(); }, 4);
             return Malformed{m.stream, {}};
         },
         3, StreamLengthOverCapacity},
        {"source ends at a word boundary without an end mark",
         [] { return Built(AbcLeaving(0), [](TokenWriter&) {}); }, 64, StreamTruncated},
        {"missing literal bits that would write the base",
         [] {
             return Built(
                 [](TokenWriter& w) {
                     AbcLeaving(18)(w);
                     w.ModeChange(7, 0x40);  // 17 bits
                 },
                 [](TokenWriter& w) { w.Bit(1); });
         },
         64, StreamTruncated},
        {"missing length bits of a short match",
         [] {
             return Built(AbcLeaving(10), [](TokenWriter& w) {
                 w.Field(0b000, 3);
                 w.Field(3, 7);  // distance 3, k missing
             });
         },
         64, StreamTruncated},
        {"missing bits that would form a long match of distance 0",
         [] {
             return Built(AbcLeaving(4), [](TokenWriter& w) {
                 w.Field(0b01, 2);  // g = 3, then nothing
                 w.Gamma(3);
             });
         },
         64, StreamTruncated},
        {"missing bits that would set width 0",
         [] {
             return Built(AbcLeaving(12), [](TokenWriter& w) {
                 w.Field(0, 10);  // 0 0 0, distance 0
                 w.Field(1, 2);   // k = 1: a 4-bit width, all missing
             });
         },
         64, StreamTruncated},
        {"raw run group cut short keeps the bytes it had",
         [] {
             Malformed m = Built(AbcLeaving(8 + 32), [](TokenWriter& w) {
                 w.Field(0b00100001, 8);  // raw run
                 w.Field(0x11111111, 32);
             });
             m.written.insert(m.written.end(), 4, 0x11);
             return m;
         },
         300, StreamTruncated},
        {"literal past the capacity",
         [] { return Built(Abc, [](TokenWriter& w) { w.Literal('d'); w.End(); }); }, 3,
         StreamOverCapacity},
        {"zero byte past the capacity",
         [] { return Built(Abc, [](TokenWriter& w) { w.ZeroByte(); w.End(); }); }, 3,
         StreamOverCapacity},
        {"near copy past the capacity",
         [] { return Built(Abc, [](TokenWriter& w) { w.NearCopy(2); w.End(); }); }, 3,
         StreamOverCapacity},
        {"short match past the capacity",
         [] { return Built(Abc, [](TokenWriter& w) { w.ShortMatch(1, 3); w.End(); }); }, 7,
         StreamOverCapacity},
        {"long match whose bonus takes it past the capacity",
         [] { return Built(Abc, [](TokenWriter& w) { w.LongMatchParts(3, 3, 2); w.End(); }); },
         8, StreamOverCapacity},
        {"long match length wrapping with its bonus",
         [] {
             return Built(Abc, [](TokenWriter& w) {
                 w.LongMatchParts(3, 1, 0xFFFFFFFE);  // + 4 wraps to 2
                 w.End();
             });
         },
         64, StreamOverCapacity},
        {"re-use length of 0xFFFFFFFF fits a gamma but not the buffer",
         [] { return Built(Abc, [](TokenWriter& w) { w.Reuse(0xFFFFFFFF); w.End(); }); }, 64,
         StreamOverCapacity},
        {"raw run group past the capacity",
         [] {
             Malformed m = Built([](TokenWriter&) {},
                                 [](TokenWriter& w) { w.RawRun(History); w.End(); });
             m.written.assign(History.begin(), History.begin() + 256);  // the first group
             return m;
         },
         300, StreamOverCapacity},
        {"distance re-use with nothing written",
         [] { return Built([](TokenWriter&) {}, [](TokenWriter& w) { w.Reuse(2); w.End(); }); },
         8, StreamBadDistance},
        {"near copy from before the start",
         [] { return Built(Abc, [](TokenWriter& w) { w.NearCopy(5); w.End(); }); }, 8,
         StreamBadDistance},
        {"short match from before the start",
         [] { return Built(Abc, [](TokenWriter& w) { w.ShortMatch(4, 0); w.End(); }); }, 8,
         StreamBadDistance},
        {"long match of distance 0",
         [] { return Built(Abc, [](TokenWriter& w) { w.LongMatchParts(3, 0, 2); w.End(); }); },
         8, StreamBadDistance},
        {"long match whose high part wraps 32 bits to a near distance",
         [] {
             return Built(Abc, [](TokenWriter& w) {
                 w.LongMatchParts(3 + (uint64_t(1) << 24), 1, 2);  // 2^32 + 1
                 w.End();
             });
         },
         64, StreamBadDistance},
        {"long match at width 31 beyond the output",
         [] {
             return Built(Abc, [](TokenWriter& w) {
                 w.WidthChange(3, 31);
                 w.LongMatchParts(5, 1, 2);  // 2^32 + 1
                 w.End();
             });
         },
         64, StreamBadDistance},
        {"distance width 0",
         [] { return Built(Abc, [](TokenWriter& w) { w.WidthChange(1, 0); w.End(); }); }, 8,
         StreamBadWidth},
        {"distance width 32",
         [] { return Built(Abc, [](TokenWriter& w) { w.WidthChange(3, 32); w.End(); }); }, 8,
         StreamBadWidth},
        {"distance width 63",
         [] { return Built(Abc, [](TokenWriter& w) { w.WidthChange(3, 63); w.End(); }); }, 8,
         StreamBadWidth},
        {"high part gamma beyond 32 bits",
         [] {
             return Built(Abc, [](TokenWriter& w) {
                 w.Field(0b01, 2);
                 w.Gamma(Beyond32 + 3);
                 w.Field(0, 8);
                 w.Gamma(2);
                 w.End();
             });
         },
         8, StreamGammaOverflow},
        {"long match length gamma beyond 32 bits",
         [] {
             return Built(Abc, [](TokenWriter& w) { w.LongMatchParts(3, 1, Beyond32); w.End(); });
         },
         8, StreamGammaOverflow},
        {"re-use length gamma beyond 32 bits",
         [] { return Built(Abc, [](TokenWriter& w) { w.Reuse(Beyond32 + 1); w.End(); }); }, 8,
         StreamGammaOverflow},
        {"stored checksum differs",
         [] {
             Malformed m = Built(Abc, [](TokenWriter& w) { w.End(); }, 3);
             m.stream[StreamLengthOffset] = 4;  // "abc" and one byte of fill
             SetChecksum(m.stream, StreamChecksum((const uint8_t*)"abc", 4) + 1);
             return m;
         },
         4, StreamBadChecksum},
        {"checksum set but fewer than 4 bytes decoded",
         [] {
             Malformed m = Built(Abc, [](TokenWriter& w) { w.End(); }, 3);
             SetChecksum(m.stream, 1);
             return m;
         },
         3, StreamBadChecksum},
    };
}

TEST(MalformedStreamInput, FailsWithinItsBuffers)
{
    for (const MalformedCase& c : MalformedCases()) {
        SCOPED_TRACE(c.name);
        Malformed m = c.make();
        for (uint8_t fill : {0x00, 0xEE}) {
            SCOPED_TRACE(testing::Message() << "fill " << int(fill));
            Decoded d = DecodeGuarded(m.stream, c.capacity, m.stream.size(), fill);
            EXPECT_EQ(d.result, 0u);
            EXPECT_EQ(d.status, c.status);
            EXPECT_TRUE(d.guardsIntact);
            Bytes expected(c.capacity, fill);
            ASSERT_LE(m.written.size(), expected.size());
            std::copy(m.written.begin(), m.written.end(), expected.begin());
            EXPECT_EQ(d.bytes, expected);
        }
    }
}

// Absent buffers are refused before anything is read or written.
TEST(MalformedStreamInput, RefusesAbsentBuffers)
{
    uint8_t out[19] = {0};
    StreamStatus status = StreamDecoded;
    EXPECT_EQ(DecodeStreamStatus(nullptr, 26, out, 19, &status), 0u);
    EXPECT_EQ(status, StreamAbsent);
    EXPECT_EQ(DecodeStreamStatus(WorkedStream.data(), 26, nullptr, 19, &status), 0u);
    EXPECT_EQ(status, StreamAbsent);
    EXPECT_EQ(DecodeStream(nullptr, 0, nullptr, 0), 0u);
}

// ---------------------------------------------------------------------------
// Raw runs of two groups starting at each of the 32 bit offsets of a word
// (zero bytes before them, 7 bits each, set the offset), decoded whole and
// cut off after each byte inside them. Cut short, the decoder must report
// the truncation and keep exactly the raw bytes whose eight bits it had
// (and the literal after the run when its bits were all there).
// Over a fill of 0xEE, so that what it wrote shows. Hunts the raw run's
// way of taking four bytes at once: the wrong bits for some number of
// untaken bits (none, or 1 to 31), a word taken past the source, and a
// byte written whose bits were missing, or one dropped that was whole.
TEST(RawRunInput, KeepsEveryWholeByteAtEveryBitOffset)
{
    constexpr uint8_t Fill = 0xEE;
    for (uint32_t offset = 0; offset < 32; offset++) {
        SCOPED_TRACE(testing::Message() << "raw bytes from bit " << offset << " of a word");
        TokenWriter w;
        w.Literal('r');
        while ((w.BitCount() + 8) % 32 != offset)  // 8: the raw run's escape
            w.ZeroByte();
        uint64_t before = w.Expected().size();
        uint64_t rawStart = w.BitCount() + 8;      // the first raw byte's first bit
        w.RawRun(RandomBytes(512, 40 + offset));
        uint64_t lastStart = w.BitCount();         // the literal after the run
        w.Literal('z');
        w.End();
        const Bytes expected = w.Expected();
        const Bytes stream = w.Finish();
        const uint32_t capacity = uint32_t(expected.size());

        Decoded whole = DecodeGuarded(stream, capacity, stream.size(), Fill);
        ASSERT_EQ(whole.status, StreamDecoded);
        ASSERT_EQ(whole.result, capacity);
        ASSERT_EQ(whole.bytes, expected);

        for (size_t cut = StreamHeaderSize + 4 * ((rawStart + 31) / 32); cut < stream.size();
             cut++) {
            // The bytes of a word that is not whole are not there either.
            const size_t words = (cut - StreamHeaderSize) / 4;
            SCOPED_TRACE(testing::Message() << "source cut after " << cut << " bytes");
            // Raw byte i takes bits rawStart + 8i .. + 7, and one flag bit
            // lies between the groups.
            uint64_t kept = 0;
            while (kept < 512 && rawStart + 8 * kept + (kept >= 256 ? 1 : 0) + 8 <= 32 * words)
                kept++;
            if (lastStart + 9 <= 32 * words)
                kept++;  // the literal was whole too
            Bytes want(capacity, Fill);
            std::copy(expected.begin(), expected.begin() + before + kept, want.begin());
            Decoded part = DecodeGuarded(stream, capacity, cut, Fill);
            ASSERT_EQ(part.result, 0u);
            ASSERT_EQ(part.status, StreamTruncated);
            size_t same = 0;
            while (same < want.size() && part.bytes[same] == want[same])
                same++;
            ASSERT_EQ(same, want.size()) << "the destination differs from byte " << same
                                         << " on, " << kept << " bytes were whole";
            ASSERT_TRUE(part.guardsIntact);
        }
    }
}

// ---------------------------------------------------------------------------
// Every strict prefix of a well-formed stream must fail, reading nothing
// past its end (exact heap blocks under ASan). Hunts a decoder that treats
// the end of the source as an end mark, or loads a word it does not have.
TEST(StreamPrefixInput, EveryStrictPrefixFails)
{
    std::vector<std::pair<std::string, Bytes>> streams = {{"worked example", WorkedStream}};
    for (const TokenCase& c : TokenCases()) {
        TokenWriter w;
        c.build(w);
        w.End();
        if (!w.Expected().empty())
            streams.push_back({c.name, w.Finish()});
    }
    for (const auto& [name, stream] : streams) {
        SCOPED_TRACE(name);
        uint32_t capacity = uint32_t(StreamHeaderSize + 8 * stream.size());  // ample room
        for (size_t length = 0; length < stream.size(); length++) {
            Decoded d = DecodeGuarded(stream, capacity, length);
            ASSERT_EQ(d.result, 0u) << "prefix of " << length << " bytes";
            ASSERT_EQ(d.status, length < StreamHeaderSize ? StreamTooShort : StreamTruncated)
                << "prefix of " << length << " bytes";
            ASSERT_TRUE(d.guardsIntact);
        }
    }
}

// ---------------------------------------------------------------------------
// Random well-formed token streams against the writer's model: every token
// kind at every bit offset of a word, so fields and gamma numbers straddle
// word boundaries in all positions. Fixed seed.
TEST(RandomTokenStreamInput, MatchesTheWriterModel)
{
    std::mt19937 random(20261218);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int stream = 0; stream < 300; stream++) {
        SCOPED_TRACE(testing::Message() << "stream " << stream);
        TokenWriter w;
        unsigned literalWidth = 8;
        uint32_t width = 8;
        bool matched = false;  // a short or long match set the last distance
        uint32_t lastDistance = 1;
        int tokens = 1 + int(below(120));
        for (int t = 0; t < tokens; t++) {
            uint32_t size = uint32_t(w.Expected().size());
            switch (below(10)) {
            case 0:
                literalWidth = below(2) != 0 ? 8 : 7;
                w.ModeChange(literalWidth, uint8_t(random()));
                break;
            case 1:
            case 2:
                w.LiteralValue(below(1u << literalWidth));
                break;
            case 3:
                w.ZeroByte();
                break;
            case 4:
                if (size >= 1)
                    w.NearCopy(2 + below(size < 14 ? size : 14));
                break;
            case 5:
                if (size >= 1) {
                    lastDistance = 1 + below(size < 127 ? size : 127);
                    w.ShortMatch(lastDistance, below(4));
                    matched = true;
                }
                break;
            case 6:
                if (size >= 1) {
                    lastDistance = 1 + below(size);
                    w.LongMatch(lastDistance, 2 + below(below(2) != 0 ? 8 : 700));
                    matched = true;
                }
                break;
            case 7:
                if (size >= (matched ? lastDistance : 1))
                    w.Reuse(2 + below(40));
                break;
            case 8: {
                uint32_t k = 1 + below(3);
                width = 1 + below((1u << (k + 3)) - 1 < 31 ? (1u << (k + 3)) - 1 : 31);
                w.WidthChange(k, width);
                break;
            }
            case 9:
                if (below(4) == 0)
                    w.RawRun(RandomBytes(256 * (1 + below(2)), random()));
                break;
            }
        }
        w.End();
        ASSERT_TRUE(w.ModelValid());
        const Bytes& expected = w.Expected();
        Bytes s = w.Finish(uint32_t(expected.size()),
                           StreamChecksum(expected.data(), uint32_t(expected.size())));
        Decoded d = DecodeGuarded(s, uint32_t(expected.size()));
        ASSERT_EQ(d.result, expected.size());
        ASSERT_TRUE(d.bytes == expected);
        ASSERT_TRUE(d.guardsIntact);
    }
}

}  // namespace
