// Decodes "JC" compressed streams into a caller's buffer and computes their
// checksum. One forward pass over the bit stream, bounded on both sides;
// see stream_decoder.h for the results. It does not allocate, look anything
// up in tables, or call any library function (the bootstrap has no C
// runtime), and it keeps nothing between calls.
#include "stream_decoder.h"

#include "little_endian.h"

// The bit reader. The bit buffer holds the untaken bits of the current word
// at its top, followed by one marker bit; the rest is zero. Taking bits
// shifts them out of the top; when the marker would go too, the word is
// used up and the next one is loaded. So the buffer itself says when the
// word is used up, without a counter. The buffer is a local of the token
// loop, so that it stays in a register; the reader record holds only the
// position in the source, which moves once per word.
struct BitReader {
    const uint8_t* next;  // the next word to load; 0 once the source ran out
    uint32_t remaining;   // bytes of the source from next on
};

// A field or gamma number taken by a call: the value in the low 32 bits,
// the new bit buffer in the high 32 (two registers on i686, one elsewhere).
typedef uint64_t TakenField;

// Both builds inline the whole reader into the token loop, so that the
// bit buffer stays in a register, and take fields and gamma numbers whole
// when their bits are in the buffer. The host build copies in 8-, 4- and
// 2-byte steps; the size build (the bootstrap) in 4- and 2-byte steps,
// which take fewer branches per copy there, and keeps one called copy of
// the field read for the rare tokens (raw runs, mode and width changes),
// where a call costs nothing that shows. The size build is the one that
// defines PACKBOOT_SIZE_BUILD (the Windows tree compiles this file for
// speed inside the bootstrap's size-minded build, so its own optimisation
// level does not say which build it is).
#if defined(__GNUC__)
#define DECODER_INLINE static inline __attribute__((always_inline))
#define DECODER_WIDE 1
#else
#define DECODER_INLINE static inline
#define DECODER_WIDE 0
#endif
#if defined(__GNUC__) && defined(PACKBOOT_SIZE_BUILD)
#define DECODER_RARE static __attribute__((noinline))
#else
#define DECODER_RARE static inline
#endif

// The decoder's own: the format's constants are in stream_format.h.
enum {
    MarkerBit = 0x80000000u,         // the bit buffer with no untaken bits
    CopyStep = 8                     // bytes a host-build copy moves at once
};

// The next word of the source. Past its end it reads nothing: it marks the
// reader exhausted (next = 0) and hands out zero bits, which always lead
// to an end mark within a token or two, where the decoder reports the
// truncation.
DECODER_INLINE uint32_t NextWord(struct BitReader* reader)
{
    uint32_t word = 0;
    if (reader->remaining >= StreamWordSize) {
        word = LoadLe32(reader->next);
        reader->next += StreamWordSize;
        reader->remaining -= StreamWordSize;
    } else {
        reader->next = 0;
    }
    return word;
}

// The index of the lowest set bit of a non-zero value.
DECODER_INLINE uint32_t LowestBit(uint32_t value)
{
#if defined(__GNUC__)
    return (uint32_t)__builtin_ctz(value);
#else
    uint32_t index = 0;
    while ((value & 1) == 0) {
        value >>= 1;
        index++;
    }
    return index;
#endif
}

// A field of width bits (1 to 31), the first bit taken the most
// significant: the field in the low 32 bits of the result, the new buffer
// in the high 32. When the marker survives a shift by width, all width bits
// are in the buffer and are taken at once. Otherwise the bits left (as many
// as the marker is below the top, 0 to width - 1) and then the rest from
// the next word: the value that taking the bits one at a time would give.
DECODER_INLINE TakenField TakeFieldFrom(struct BitReader* reader, uint32_t bits, uint32_t width)
{
    uint32_t left, rest, word, value;
    if ((bits << width) != 0)
        return ((TakenField)(bits << width) << 32) | (bits >> (32 - width));
    left = 31 - LowestBit(bits);                     // 0 .. width - 1
    rest = width - left;                             // 1 .. width
    word = NextWord(reader);
    value = ((bits >> 1) >> (31 - left)) << rest;    // the top left bits
    value |= word >> (32 - rest);
    bits = (word << rest) | (1u << (rest - 1));
    return ((TakenField)bits << 32) | value;
}

// The same with its fast path inlined where it is taken: the hot tokens.
DECODER_INLINE uint32_t TakeField(struct BitReader* reader, uint32_t* bits, uint32_t width)
{
    uint32_t value;
    TakenField taken;
    if ((*bits << width) != 0) {
        value = *bits >> (32 - width);
        *bits <<= width;
        return value;
    }
    taken = TakeFieldFrom(reader, *bits, width);
    *bits = (uint32_t)(taken >> 32);
    return (uint32_t)taken;
}

// One bit: the top of the buffer, or, when the shift leaves only zeros
// (the marker went), the top of the next word, whose other bits then
// follow the new marker.
DECODER_INLINE int TakeBit(struct BitReader* reader, uint32_t* bits)
{
    uint32_t taken = *bits;
    *bits = taken << 1;
    if (*bits == 0) {
        taken = NextWord(reader);
        *bits = (taken << 1) | 1;
    }
    return (int32_t)taken < 0;
}

// A field for the rare tokens (raw runs, mode and width changes): in the
// size build only a call.
DECODER_RARE TakenField TakeRareFieldFrom(struct BitReader* reader, uint32_t bits, uint32_t width)
{
    return TakeFieldFrom(reader, bits, width);
}

DECODER_INLINE uint32_t TakeRareField(struct BitReader* reader, uint32_t* bits, uint32_t width)
{
    TakenField taken = TakeRareFieldFrom(reader, *bits, width);
    *bits = (uint32_t)(taken >> 32);
    return (uint32_t)taken;
}

// Thirty-two bits at once, while the source still holds the next word:
// the untaken bits (0 to 31 of them) and then the first bits of that word.
DECODER_INLINE uint32_t TakeWord(struct BitReader* reader, uint32_t* bits)
{
    uint32_t word = NextWord(reader);
    uint32_t left = 31 - LowestBit(*bits);  // untaken bits, 0 .. 31
    uint32_t value;
    if (left == 0)
        return word;  // the buffer stays empty
    value = (*bits ^ (MarkerBit >> left)) | (word >> left);
    *bits = (word << (32 - left)) | (MarkerBit >> left);
    return value;
}

// An interleaved Elias gamma number: from 1, append a bit, then go on
// while the next bit is 1. Values are 2 or more, so 0 is free to report
// a number that does not fit in 32 bits (the top bit set before a shift).
// Taken from the buffer bits: the number (or 0) in the low 32 bits of the
// result, the new buffer in the high 32.
DECODER_INLINE TakenField TakeGammaFrom(struct BitReader* reader, uint32_t bits)
{
    uint32_t value = 1;
    uint32_t pair;
#if DECODER_WIDE
    // All pairs at once when the stopping 0 lies among the untaken bits of
    // the top half (up to eight pairs: nearly every number). Pairs start at
    // bit 31: data bits at odd positions, go-on bits at even ones. The
    // highest even position from 16 up holding a 0 ends the number, after
    // used bits; the data bits are then gathered into the low byte, the
    // first one in bit 7. Longer numbers, and those that cross into the
    // next word, go a pair at a time.
    uint32_t stops = ~bits & 0x55550000u;
    if (stops != 0) {
        uint32_t used = (uint32_t)__builtin_clz(stops) + 1;  // 2, 4, ... 16
        if ((bits << used) != 0) {
            uint32_t data = (bits >> 17) & 0x5555u;
            data = (data | (data >> 1)) & 0x3333u;
            data = (data | (data >> 2)) & 0x0F0Fu;
            data = (data | (data >> 4)) & 0x00FFu;
            value = (0x100u | data) >> (8 - used / 2);
            return ((TakenField)(bits << used) << 32) | value;
        }
    }
#endif
    // A pair at a time: the data bit, then the go-on bit.
    do {
        if (value & MarkerBit) {
            value = 0;
            break;
        }
        pair = TakeField(reader, &bits, 2);
        value = 2 * value + (pair >> 1);
    } while (pair & 1);
    return ((TakenField)bits << 32) | value;
}

DECODER_INLINE uint32_t TakeGamma(struct BitReader* reader, uint32_t* bits)
{
    TakenField taken = TakeGammaFrom(reader, *bits);
    *bits = (uint32_t)(taken >> 32);
    return (uint32_t)taken;
}

// Copies length bytes to to from distance bytes back, as if one at a time
// upward, so that a distance below the length repeats the last distance
// bytes. The caller has checked both ends.
DECODER_INLINE void CopyMatch(uint8_t* to, uint32_t distance, uint32_t length)
{
    const uint8_t* from = to - distance;
#if defined(__GNUC__) && defined(PACKBOOT_SIZE_BUILD)
    // The size build: from distance 4 on, 4-byte steps (no step reads what
    // it writes), the last step the copy's last four bytes; 2 and 3 bytes
    // in two 2-byte steps.
    if (distance >= 4) {
        if (length >= 4) {
            uint8_t* last = to + length - 4;
            for (;;) {
                __builtin_memcpy(to, to - distance, 4);
                to += 4;
                if (to >= last)
                    break;
            }
            __builtin_memcpy(last, last - distance, 4);
            return;
        }
        if (length >= 2) {
            __builtin_memcpy(to, from, 2);
            __builtin_memcpy(to + length - 2, from + length - 2, 2);
            return;
        }
    }
#elif defined(__GNUC__)
    // From distance CopyStep on, no CopyStep-byte step reads what it
    // writes, so the copy goes in such steps, and the last step is the last
    // CopyStep bytes of the copy: the bytes it writes again get the same
    // values.
    if (distance >= CopyStep && length >= CopyStep) {
        uint8_t* last = to + length - CopyStep;
        while (to < last) {
            __builtin_memcpy(to, from, CopyStep);
            to += CopyStep;
            from += CopyStep;
        }
        __builtin_memcpy(last, last - distance, CopyStep);
        return;
    }
#endif
#if DECODER_WIDE
    // Shorter copies alike with 4- and 2-byte steps.
    if (length <= 8) {
        if (distance >= 4 && length >= 4) {
            __builtin_memcpy(to, from, 4);
            __builtin_memcpy(to + length - 4, from + length - 4, 4);
            return;
        }
        if (distance >= 2 && length >= 2 && length < 4) {
            __builtin_memcpy(to, from, 2);
            __builtin_memcpy(to + length - 2, from + length - 2, 2);
            return;
        }
    }
#endif
    while (length-- != 0)
        *to++ = *from++;
}

uint32_t DecodeStreamStatus(const uint8_t* source, uint32_t sourceLength,
                            uint8_t* destination, uint32_t capacity,
                            enum StreamStatus* status)
{
    struct BitReader reader;
    uint32_t bits = MarkerBit;              // the bit buffer
    enum StreamStatus outcome = StreamDecoded;
    uint8_t* out = destination;             // the next byte to write
    uint8_t* end;                           // destination + capacity
    uint32_t lastDistance = StartLastDistance;  // of the last short/long match
    uint32_t distanceWidth = StartDistanceWidth;  // low bits of a long match
    uint32_t literalWidth = LiteralWidthWide;     // 7 or 8
    uint32_t literalBase = 0;               // added to 7-bit literals
    uint32_t storedChecksum;
    uint32_t decodedLength;

    if (source == 0 || destination == 0) {
        outcome = StreamAbsent;
        goto Report;
    }
    if (sourceLength < StreamHeaderSize) {
        outcome = StreamTooShort;
        goto Report;
    }
    if (!IsStreamSignature(source)) {
        outcome = StreamBadSignature;
        goto Report;
    }
    decodedLength = LoadLe32(source + StreamLengthOffset);
    storedChecksum = LoadLe32(source + StreamChecksumOffset);
    if (decodedLength > capacity) {
        outcome = StreamLengthOverCapacity;
        goto Report;
    }

    end = destination + capacity;
    reader.next = source + StreamHeaderSize;
    reader.remaining = sourceLength - StreamHeaderSize;

    for (;;) {
        uint32_t value;     // literal value, gamma number, code
        uint32_t distance;  // of the copy about to be made
        uint32_t length;    // of the copy about to be made
        uint32_t bonus;     // added to a long match's length

        // The prefix, a bit at a time: 1, 0 1, 0 0 1 or 0 0 0.
        if (TakeBit(&reader, &bits)) {                 // 1: literal
            value = TakeField(&reader, &bits, literalWidth) + literalBase;
            goto WriteByte;
        }
        if (TakeBit(&reader, &bits)) {                 // 0 1: match
            value = TakeGamma(&reader, &bits);
            if (value == 0) {
                outcome = StreamGammaOverflow;
                goto Stop;
            }
            distance = lastDistance;                   // g = 2: distance re-use
            bonus = 0;
            if (value != DistanceReuseMarker) {
                // Long match: (value - 3) is the high part of the distance.
                // Checked against the output position before it is shifted,
                // so the distance is never formed when it would not fit in
                // 32 bits (it would then also lie before the destination's
                // start).
                value -= LongHighBias;
                if (value > ((uint32_t)(out - destination) >> distanceWidth)) {
                    outcome = StreamBadDistance;
                    goto Stop;
                }
                distance = (value << distanceWidth) |
                           TakeField(&reader, &bits, distanceWidth);
                lastDistance = distance;
                bonus = LengthBonus(distance);
            }
            length = TakeGamma(&reader, &bits);
            if (length == 0) {
                outcome = StreamGammaOverflow;
                goto Stop;
            }
            // length + bonus must fit too; if it wraps it is larger than
            // any capacity.
            if (length + bonus < length) {
                outcome = StreamOverCapacity;
                goto Stop;
            }
            length += bonus;
            goto Copy;
        }
        if (TakeBit(&reader, &bits)) {                 // 0 0 1: short code
            value = TakeField(&reader, &bits, CodeBits);
            if (value == ZeroByteCode) {
                value = 0;
                goto WriteByte;
            }
            if (value >= NearCopyCode) {
                // One byte from 1 to 14 back: checked as a copy, written
                // as a byte.
                distance = value - (NearCopyCode - 1);
                if (distance > (uint32_t)(out - destination)) {
                    outcome = StreamBadDistance;
                    goto Stop;
                }
                value = out[-(int32_t)distance];
                goto WriteByte;
            }
            if (TakeRareField(&reader, &bits, 1)) {    // raw run
                do {
                    if ((uint32_t)(end - out) < RawRunLength) {
                        outcome = StreamOverCapacity;
                        goto Stop;
                    }
                    for (length = 0; length < RawRunLength; length++) {
                        // Four bytes at a time while the next word is there
                        // (so the source cannot run out within them), the
                        // first byte in the top bits; then one at a time.
                        if (length % 4 == 0 && reader.remaining >= StreamWordSize) {
                            value = TakeWord(&reader, &bits);
                            out[0] = (uint8_t)(value >> 24);
                            out[1] = (uint8_t)(value >> 16);
                            out[2] = (uint8_t)(value >> 8);
                            out[3] = (uint8_t)value;
                            out += 4;
                            length += 3;
                            continue;
                        }
                        value = TakeRareField(&reader, &bits, RawByteBits);
                        if (reader.next == 0)
                            goto Stop;
                        *out++ = (uint8_t)value;
                    }
                } while (TakeRareField(&reader, &bits, 1));
                continue;
            }
            // Mode change.
            literalWidth = LiteralWidthNarrow + TakeRareField(&reader, &bits, 1);
            literalBase = 0;
            if (literalWidth == LiteralWidthNarrow)
                literalBase = TakeRareField(&reader, &bits, LiteralBaseBits);
            continue;
        }
        value = TakeField(&reader, &bits, ShortFieldBits);  // 0 0 0
        distance = value >> ShortLengthBits;           // 7 bits
        length = value & ((1u << ShortLengthBits) - 1);  // 2 bits
        if (distance != 0) {                           // short match
            lastDistance = distance;
            length += ShortMinLength;
            goto Copy;
        }
        if (length == 0)                               // end mark
            break;
        distanceWidth = TakeRareField(&reader, &bits, length + WidthFieldBias);  // width change
        if (distanceWidth < MinDistanceWidth || distanceWidth > MaxDistanceWidth) {
            outcome = StreamBadWidth;
            goto Stop;
        }
        continue;

    WriteByte:
        // A literal, the zero byte or a near copy: value holds the byte
        // (mod 256).
        if (reader.next == 0)
            goto Stop;
        if (out == end) {
            outcome = StreamOverCapacity;
            goto Stop;
        }
        *out++ = (uint8_t)value;
        continue;

    Copy:
        // length bytes from distance bytes back. distance - 1 wraps for
        // distance 0, so one test refuses both 0 and a start before
        // destination[0].
        if (reader.next == 0)
            goto Stop;
        if (distance - 1 >= (uint32_t)(out - destination)) {
            outcome = StreamBadDistance;
            goto Stop;
        }
        if (length > (uint32_t)(end - out)) {
            outcome = StreamOverCapacity;
            goto Stop;
        }
        CopyMatch(out, distance, length);
        out += length;
    }

    // The end mark. When its bits were zeros handed out past the source,
    // Stop reports the truncation whatever the checksum says.
    // decodedLength <= capacity was checked above, so the checksum stays
    // inside the destination.
    if (storedChecksum != 0 &&
        StreamChecksum(destination, decodedLength) != storedChecksum) {
        outcome = StreamBadChecksum;
        goto Stop;
    }
    if (out == destination)
        outcome = StreamEmpty;
    if (reader.next != 0)
        goto Report;

Stop:
    // The one place that reports a truncated source: tokens check the
    // reader before they write and come here, and any other failure met
    // after the source ran out was caused by the missing bits.
    if (reader.next == 0)
        outcome = StreamTruncated;
    // Every failure gives 0. The result is thus the bytes written in all
    // cases (0 for an empty stream as well), and a caller that asks for no
    // status leaves outcome unread, which the bootstrap's build drops.
    out = destination;
Report:
    if (status != 0)
        *status = outcome;
    return (uint32_t)(out - destination);
}

uint32_t DecodeStream(const uint8_t* source, uint32_t sourceLength,
                      uint8_t* destination, uint32_t capacity)
{
    return DecodeStreamStatus(source, sourceLength, destination, capacity, 0);
}

uint32_t StreamChecksum(const uint8_t* bytes, uint32_t length)
{
    uint32_t sum = 0;
    uint32_t offset = 0;           // of the next word
    uint32_t end = length & ~3u;   // past the last whole word
    if (length < 4)
        return 0;
    // Every whole word, then the last four bytes once more when 1 to 3 are
    // left over: at the end of the whole words the offset is pulled back to
    // length - 4 and the end moved to length.
    for (;;) {
        uint32_t word;
        if (offset == end) {
            if (end == length)
                return sum;
            offset = length - 4;
            end = length;
        }
        word = LoadLe32(bytes + offset);
        sum += word;
        sum ^= ((word << 1) | (word >> 31)) + 1;
        offset += 4;
    }
}
