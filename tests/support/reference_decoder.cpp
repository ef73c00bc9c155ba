// The plain reference decoder (see reference_decoder.h): one token at a
// time, straight from the format's token table, every read checked.
#include "tests/support/reference_decoder.h"

#include <algorithm>
#include <optional>

namespace packboot::test {
namespace {

// Reads bit by bit from a word counter, not a marker bit, to differ from
// the payload decoder.
class PlainReader {
public:
    // Keeps a reference, not a copy, so the vector must outlive the reader and must not be changed
    // while it is being read.
    explicit PlainReader(const std::vector<uint8_t>& s) : s_(s) {}
    std::optional<uint32_t> Bit()
    {
        // A word is loaded only when a bit of it is needed, so `words` counts no word ahead of
        // use. Bytes join little-endian, and bits then leave from the top, bit 31 first.
        if (bit_ == 0) {
            // Fewer than four bytes left counts as the end of the stream; a partial word is never
            // read.
            if (offset_ + 4 > s_.size())
                return std::nullopt;
            word_ = uint32_t(s_[offset_]) | uint32_t(s_[offset_ + 1]) << 8 |
                    uint32_t(s_[offset_ + 2]) << 16 | uint32_t(s_[offset_ + 3]) << 24;
            offset_ += 4;
            words++;
            bit_ = 32;
        }
        bit_--;
        taken++;
        return (word_ >> bit_) & 1;
    }
    std::optional<uint64_t> Field(unsigned k)
    {
        uint64_t v = 0;
        for (unsigned i = 0; i < k; i++) {
            auto b = Bit();
            if (!b)
                return std::nullopt;
            v = v * 2 + *b;
        }
        return v;
    }
    // Reads pairs of a value bit and a "more" bit, starting from an implied leading 1. Bits 0,0
    // give 2; bits 0,1,1,0 give 2 and then 5. The smallest result is therefore 2, which the
    // callers rely on.
    std::optional<uint64_t> Gamma()
    {
        uint64_t v = 1;
        for (;;) {
            auto b = Bit();
            auto more = Bit();
            if (!b || !more)
                return std::nullopt;
            v = v * 2 + *b;
            // Stopping once the value passes 32 bits bounds the loop and keeps v from overflowing.
            if (v > 0xFFFFFFFFu)
                return std::nullopt;
            if (*more == 0)
                return v;
        }
    }
    uint64_t taken = 0;
    size_t words = 0;

private:
    const std::vector<uint8_t>& s_;
    // Tokens start right after the ten header bytes: two signature bytes and two 32-bit fields.
    size_t offset_ = 10;
    uint32_t word_ = 0;
    unsigned bit_ = 0;
};

// Does no bounds check; the caller makes sure that at + 4 bytes exist.
uint32_t Le32(const std::vector<uint8_t>& s, size_t at)
{
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 |
           uint32_t(s[at + 3]) << 24;
}

// Extra length for a long match, by distance. A coded length of 2 copies 6 bytes at distance 100,
// 2 at 638 and 3 at 639.
uint32_t Bonus(uint64_t d)
{
    return d <= 127 ? 4 : d <= 638 ? 0 : d <= 14334 ? 1 : d <= 65535 ? 2 : 3;
}

// Token kinds, counted in an array while decoding and named at the end.
enum Kind { Mode, Literal7, Literal8, Repeat, Long, Zero, Near, Raw, Short, Width, KindCount };
// Indexed by Kind, so both lists must keep the same order.
const char* const kKindNames[KindCount] = {"mode", "literal7", "literal8", "repeat", "long",
                                           "zero", "near",     "raw",      "short",  "width"};

// The token loop; false (with r.error set) on the first malformed token.
bool DecodeTokens(const std::vector<uint8_t>& s, uint64_t limit, ReferenceResult& r,
                  size_t (&counts)[KindCount])
{
    auto fail = [&](const std::string& why) {
        r.error = why;
        return false;
    };
    PlainReader in(s);
    std::vector<uint8_t>& out = r.bytes;
    int literalWidth = 8;  // until the first literal-mode change
    uint32_t base = 0, width = 8;
    // Starting at 1 makes a repeat before any match copy the previous byte; with no output yet,
    // copy still refuses it.
    uint64_t last = 1;
    bool firstToken = true;
    // The min keeps the subtraction from wrapping should the output ever exceed the limit.
    auto room = [&](uint64_t n) { return n <= limit - std::min<uint64_t>(limit, out.size()); };
    auto copy = [&](uint64_t d, uint64_t n) {
        if (d == 0 || d > out.size() || !room(n))
            return false;
        // Goes byte by byte because source and target may overlap: d = 1 with n = 5 writes the
        // last byte five more times.
        for (uint64_t i = 0; i < n; i++)
            out.push_back(out[out.size() - d]);
        return true;
    };
    // One bit selects 7- or 8-bit literals. Only the 7-bit mode carries a base, which is added to
    // each literal modulo 256: base 0x40 and value 5 give 0x45.
    auto modeChange = [&]() {
        auto w = in.Bit();
        if (!w)
            return false;
        literalWidth = 7 + int(*w);
        base = 0;
        if (literalWidth == 7) {
            auto v = in.Field(8);
            if (!v)
                return false;
            base = uint32_t(*v);
        }
        counts[Mode]++;
        return true;
    };
    // Each `continue` below also runs this step, so firstToken holds for the first token alone.
    for (;; firstToken = false) {
        auto b0 = in.Bit();
        if (!b0)
            return fail("truncated");
        if (*b0 == 1) {
            auto v = in.Field(unsigned(literalWidth));
            if (!v)
                return fail("truncated");
            if (!room(1))
                return fail("beyond the limit");
            out.push_back(uint8_t(*v + base));
            counts[literalWidth == 7 ? Literal7 : Literal8]++;
            continue;
        }
        auto b1 = in.Bit();
        if (!b1)
            return fail("truncated");
        if (*b1 == 1) {
            auto g = in.Gamma();
            if (!g)
                return fail("bad gamma");
            // Gamma never gives less than 2, so 2 is free to mark a repeat and the subtraction of
            // 3 below cannot wrap.
            if (*g == 2) {
                auto n = in.Gamma();
                if (!n || !copy(last, *n))
                    return fail("bad repeat");
                counts[Repeat]++;
                continue;
            }
            auto low = in.Field(width);
            if (!low)
                return fail("truncated");
            // With g = 4, width 8 and low bits 0x10 this is (1 << 8) | 16 = 272. g fits in 32 bits
            // and width is at most 31, so the shift stays within 64 bits.
            uint64_t d = ((*g - 3) << width) | *low;
            auto n = in.Gamma();
            if (!n || !copy(d, *n + Bonus(d)))
                return fail("bad long match");
            last = d;
            counts[Long]++;
            r.longDistances.push_back(uint32_t(d));
            continue;
        }
        auto b2 = in.Bit();
        if (!b2)
            return fail("truncated");
        if (*b2 == 1) {
            auto c = in.Field(4);
            if (!c)
                return fail("truncated");
            // Of the 4-bit values, 1 writes a zero byte, 2 to 15 copy one byte from distance 1 to
            // 14, and 0 leads to a mode change or raw blocks. None of them changes `last`.
            if (*c == 1) {
                if (!room(1))
                    return fail("beyond the limit");
                out.push_back(0);
                counts[Zero]++;
            } else if (*c >= 2) {
                if (!copy(*c - 1, 1))
                    return fail("bad near copy");
                counts[Near]++;
            } else {
                auto kind = in.Bit();
                if (!kind)
                    return fail("truncated");
                if (*kind == 0) {
                    if (!modeChange())
                        return fail("truncated");
                    r.opensWithModeChange = r.opensWithModeChange || firstToken;
                    continue;
                }
                // Raw bytes come in blocks of 256, each followed by a bit that says whether
                // another follows. They ignore the literal width and base.
                for (;;) {
                    if (!room(256))
                        return fail("beyond the limit");
                    for (int i = 0; i < 256; i++) {
                        auto v = in.Field(8);
                        if (!v)
                            return fail("truncated");
                        out.push_back(uint8_t(*v));
                    }
                    counts[Raw]++;
                    auto more = in.Bit();
                    if (!more)
                        return fail("truncated");
                    if (*more == 0)
                        break;
                }
            }
            continue;
        }
        auto d = in.Field(7);
        auto k = in.Field(2);
        if (!d || !k)
            return fail("truncated");
        // Distances 1 to 127 copy 2 to 5 bytes. Distance 0 is an escape: k = 0 ends the stream,
        // other values set a new width.
        if (*d != 0) {
            if (!copy(*d, *k + 2))
                return fail("bad short match");
            last = *d;
            counts[Short]++;
            continue;
        }
        if (*k == 0)
            break;
        // k of 1, 2 or 3 means a field of 4, 5 or 6 bits. Six bits can hold up to 63, hence the
        // upper check, which keeps the shift for long distances valid.
        auto w = in.Field(unsigned(*k + 3));
        if (!w || *w == 0 || *w > 31)
            return fail("bad distance width");
        width = uint32_t(*w);
        counts[Width]++;
    }
    // Set only once the end mark is reached; a failed decode leaves both fields untouched.
    r.bitsTaken = in.taken;
    r.wordsLoaded = in.words;
    return true;
}

}  // namespace

uint32_t ReferenceChecksum(const std::vector<uint8_t>& bytes, uint64_t length)
{
    // Also keeps length - 4 below from wrapping.
    if (length < 4)
        return 0;
    // Positions past the end read as zero, so length may exceed the bytes present.
    auto byte = [&](uint64_t at) { return at < bytes.size() ? uint32_t(bytes[at]) : 0u; };
    uint32_t sum = 0;
    auto step = [&](uint64_t at) {
        uint32_t w = byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
        sum += w;
        sum ^= ((w << 1) | (w >> 31)) + 1;
    };
    uint64_t at = 0;
    for (; at + 4 <= length; at += 4)
        step(at);
    // The tail is covered by a last word that overlaps the one before: length 10 steps at 0, 4 and
    // 6.
    if (at < length)
        step(length - 4);
    return sum;
}

uint32_t ReferenceChecksum(const std::vector<uint8_t>& bytes)
{
    return ReferenceChecksum(bytes, bytes.size());
}

ReferenceResult ReferenceDecode(const std::vector<uint8_t>& s, uint64_t limit)
{
    ReferenceResult r;
    if (s.size() < 10 || s[0] != 'J' || s[1] != 'C') {
        r.error = "no header";
        return r;
    }
    r.header = true;
    r.decodedLength = Le32(s, 2);
    r.storedChecksum = Le32(s, 6);
    size_t counts[KindCount] = {};
    // On failure the bytes and token counts gathered so far stay in the result, beside the error.
    r.endMarkReached = DecodeTokens(s, limit, r, counts);
    for (int k = 0; k < KindCount; k++)
        if (counts[k] != 0)
            r.kinds[kKindNames[k]] = counts[k];
    if (!r.endMarkReached)
        return r;
    // The length comes from the input, so the limit bounds the checksum loop. Output never exceeds
    // the limit, so a larger length fails the length comparison below before the checksum is
    // consulted.
    if (r.decodedLength <= limit)
        r.outputChecksum = ReferenceChecksum(r.bytes, r.decodedLength);
    if (!r.opensWithModeChange)
        r.error = "does not open with a literal-mode change";
    else if (r.decodedLength != r.bytes.size())
        r.error = "decoded length differs";
    else if (r.storedChecksum != 0 && r.storedChecksum != r.outputChecksum)
        r.error = "checksum differs";
    else
        r.ok = true;
    return r;
}

}  // namespace packboot::test
