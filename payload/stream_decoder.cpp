// Decodes "JC" compressed streams into a caller's buffer and computes their
// checksum. One forward pass over the bit stream, bounded on both sides;
// see stream_decoder.h for the results. It does not allocate, look anything
// up in tables, or call any library function (the bootstrap has no C
// runtime), and it keeps nothing between calls.
#include "stream_decoder.h"

// The bit reader. The bit buffer holds the untaken bits of the current word
// at its top, followed by one marker bit; the rest is zero. Taking a bit
// shifts it out of the top; when the buffer becomes zero the marker has
// gone too, and the next word is loaded. So the buffer itself says when the
// word is used up, without a counter.
struct BitReader {
    const uint8_t* next;  // the next word to load; 0 once the source ran out
    uint32_t remaining;   // bytes of the source from next on
    uint32_t bits;        // untaken bits, then the marker bit
};

// The host build inlines the reader into the token loop, so that its state
// stays in registers, and copies long matches eight bytes at a time; the
// bootstrap's size build keeps one copy of each and copies byte by byte.
#if defined(__GNUC__) && !defined(__OPTIMIZE_SIZE__)
#define DECODER_INLINE static inline __attribute__((always_inline))
#define DECODER_WIDE 1
#else
#define DECODER_INLINE static inline
#define DECODER_WIDE 0
#endif

// Literal modes: width 7 adds a base, width 8 has none.
enum {
    LiteralWidthNarrow = 7,
    LiteralWidthWide = 8,
    StartDistanceWidth = 8,  // low distance bits of a long match at first
    MarkerBit = 0x80000000u, // the bit buffer with no untaken bits
    RawRunLength = 256,      // bytes in each group of a raw run
    NearCopyCode = 2,        // codes 2..15: one byte from distance code - 1
    ZeroByteCode = 1         // code 1: the byte 0x00
};

// Length bonus bands of long matches, by the whole distance.
enum {
    BonusShortBelow = 128,  // 0 .. 127:        +4
    BonusOneFrom = 639,     // 128 .. 638: +0;  639 .. 14334: +1
    BonusTwoFrom = 14335,   // 14335 .. 65535:  +2
    BonusThreeFrom = 65536, // 65536 and more:  +3
    BonusShort = 4
};

// A little-endian 32-bit value at any alignment: one load on a
// little-endian host build, four single bytes otherwise.
DECODER_INLINE uint32_t LoadLe32(const uint8_t* p)
{
#if DECODER_WIDE && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t value;
    __builtin_memcpy(&value, p, 4);
    return value;
#else
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
           ((uint32_t)p[3] << 24);
#endif
}

// The next word of the source. Past its end it reads nothing: it marks the
// reader exhausted (next = 0) and hands out zero bits, which always lead
// to an end mark within a token or two, where the decoder reports the
// truncation.
DECODER_INLINE uint32_t NextWord(struct BitReader* reader)
{
    uint32_t word = 0;
    if (reader->remaining >= 4) {
        word = LoadLe32(reader->next);
        reader->next += 4;
        reader->remaining -= 4;
    } else {
        reader->next = 0;
    }
    return word;
}

DECODER_INLINE uint32_t TakeBit(struct BitReader* reader)
{
    uint32_t bit = reader->bits >> 31;
    reader->bits <<= 1;
    if (reader->bits == 0) {
        uint32_t word = NextWord(reader);
        bit = word >> 31;
        reader->bits = (word << 1) | 1;
    }
    return bit;
}

// A field of width bits (1 to 31), the first bit taken the most
// significant. When the marker survives a shift by width, all width bits
// are in the buffer and are taken at once; otherwise the bits left (as
// many as the marker is below the top) and then the rest from the next
// word. Both ways give the value bit by bit taking would.
DECODER_INLINE uint32_t TakeField(struct BitReader* reader, uint32_t width)
{
    uint32_t value = 0;
    if ((reader->bits << width) != 0) {
        value = reader->bits >> (32 - width);
        reader->bits <<= width;
        return value;
    }
#if DECODER_WIDE
    {
        uint32_t left = 31 - (uint32_t)__builtin_ctz(reader->bits);  // 0 .. width - 1
        uint32_t rest = width - left;                                 // 1 .. width
        uint32_t word = NextWord(reader);
        value = ((reader->bits >> 1) >> (31 - left)) << rest;  // the top left bits
        value |= word >> (32 - rest);
        reader->bits = (word << rest) | (1u << (rest - 1));
        return value;
    }
#else
    while (width-- != 0)
        value = 2 * value + TakeBit(reader);
    return value;
#endif
}

// An interleaved Elias gamma number: from 1, append a bit, then go on
// while the next bit is 1. Values are 2 or more, so 0 is free to report
// a number that does not fit in 32 bits (the top bit set before a shift).
DECODER_INLINE uint32_t TakeGamma(struct BitReader* reader)
{
    uint32_t value = 1;
#if DECODER_WIDE
    // All pairs at once when the stopping 0 lies among the untaken bits.
    // Pairs start at bit 31: data bits at odd positions, go-on bits at even
    // ones. The highest even position holding a 0 ends the number (below
    // the marker every bit is 0, so one is found unless the word is all go-
    // on bits), after used bits; the data bits are then gathered into the
    // low half, the first one in bit 15.
    uint32_t stops = ~reader->bits & 0x55555555u;
    if (stops != 0) {
        uint32_t used = (uint32_t)__builtin_clz(stops) + 1;  // 2, 4, ... 32
        if (used < 32 && (reader->bits << used) != 0) {
            uint32_t data = (reader->bits >> 1) & 0x55555555u;
            data = (data | (data >> 1)) & 0x33333333u;
            data = (data | (data >> 2)) & 0x0F0F0F0Fu;
            data = (data | (data >> 4)) & 0x00FF00FFu;
            data = (data | (data >> 8)) & 0x0000FFFFu;
            reader->bits <<= used;
            return (0x10000u | data) >> (16 - used / 2);
        }
    }
#endif
    do {
        if (value & MarkerBit)
            return 0;
        value = 2 * value + TakeBit(reader);
    } while (TakeBit(reader));
    return value;
}

uint32_t DecodeStreamStatus(const uint8_t* source, uint32_t sourceLength,
                            uint8_t* destination, uint32_t capacity,
                            enum StreamStatus* status)
{
    struct BitReader reader;
    enum StreamStatus outcome = StreamDecoded;
    uint32_t outputPosition = 0;            // bytes written to destination
    uint32_t lastDistance = 1;              // of the last short/long match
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
    if ((source[0] | ((uint32_t)source[1] << 8)) != StreamSignature) {
        outcome = StreamBadSignature;
        goto Report;
    }
    decodedLength = LoadLe32(source + StreamLengthOffset);
    storedChecksum = LoadLe32(source + StreamChecksumOffset);
    if (decodedLength > capacity) {
        outcome = StreamLengthOverCapacity;
        goto Report;
    }

    reader.next = source + StreamHeaderSize;
    reader.remaining = sourceLength - StreamHeaderSize;
    reader.bits = MarkerBit;

    for (;;) {
        uint32_t value;     // literal value, gamma number, code
        uint32_t distance;  // of the copy about to be made
        uint32_t length;    // of the copy about to be made

        if (TakeBit(&reader)) {                        // 1: literal
            value = TakeField(&reader, literalWidth) + literalBase;
            goto WriteByte;
        }
        if (TakeBit(&reader)) {                        // 0 1: match
            value = TakeGamma(&reader);
            if (value == 0) {
                outcome = StreamGammaOverflow;
                goto Stop;
            }
            if (value == 2) {                          // distance re-use
                distance = lastDistance;
                length = TakeGamma(&reader);
                if (length == 0) {
                    outcome = StreamGammaOverflow;
                    goto Stop;
                }
                goto Copy;
            }
            // Long match: (value - 3) is the high part of the distance.
            // Checked against the output position before it is shifted, so
            // the distance is never formed when it would not fit in 32 bits
            // (it would then also lie before the destination's start).
            value -= 3;
            if (value > (outputPosition >> distanceWidth)) {
                outcome = StreamBadDistance;
                goto Stop;
            }
            distance = (value << distanceWidth) | TakeField(&reader, distanceWidth);
            lastDistance = distance;
            length = TakeGamma(&reader);
            if (length == 0) {
                outcome = StreamGammaOverflow;
                goto Stop;
            }
            value = distance < BonusShortBelow
                        ? (uint32_t)BonusShort
                        : (uint32_t)(distance >= BonusOneFrom) +
                              (uint32_t)(distance >= BonusTwoFrom) +
                              (uint32_t)(distance >= BonusThreeFrom);
            // length + bonus must fit too; if it wraps it is larger than
            // any capacity.
            if (length + value < length) {
                outcome = StreamOverCapacity;
                goto Stop;
            }
            length += value;
            goto Copy;
        }
        if (TakeBit(&reader)) {                        // 0 0 1: short code
            value = TakeField(&reader, 4);
            if (value == ZeroByteCode) {
                value = 0;
                goto WriteByte;
            }
            if (value >= NearCopyCode) {
                distance = value - 1;
                length = 1;
                goto Copy;
            }
            if (TakeBit(&reader)) {                    // raw run
                do {
                    if (capacity - outputPosition < RawRunLength) {
                        outcome = StreamOverCapacity;
                        goto Stop;
                    }
                    for (length = 0; length < RawRunLength; length++) {
                        value = TakeField(&reader, 8);
                        if (reader.next == 0)
                            goto Stop;
                        destination[outputPosition++] = (uint8_t)value;
                    }
                } while (TakeBit(&reader));
                continue;
            }
            literalWidth = LiteralWidthNarrow + TakeBit(&reader);  // mode change
            literalBase = 0;
            if (literalWidth == LiteralWidthNarrow)
                literalBase = TakeField(&reader, 8);
            continue;
        }
        distance = TakeField(&reader, 7);              // 0 0 0
        length = TakeField(&reader, 2);
        if (distance != 0) {                           // short match
            lastDistance = distance;
            length += 2;
            goto Copy;
        }
        if (length == 0)                               // end mark
            break;
        distanceWidth = TakeField(&reader, length + 3);  // width change
        if (distanceWidth == 0 || distanceWidth > StreamMaxDistanceWidth) {
            outcome = StreamBadWidth;
            goto Stop;
        }
        continue;

    WriteByte:
        // A literal or the zero byte: value holds the byte (mod 256).
        if (reader.next == 0)
            goto Stop;
        if (outputPosition == capacity) {
            outcome = StreamOverCapacity;
            goto Stop;
        }
        destination[outputPosition++] = (uint8_t)value;
        continue;

    Copy:
        // length bytes from distance bytes back, as if one at a time upward,
        // so that a distance below the length repeats the last distance
        // bytes. distance - 1 wraps for distance 0, so one test refuses both
        // 0 and a start before destination[0].
        if (reader.next == 0)
            goto Stop;
        if (distance - 1 >= outputPosition) {
            outcome = StreamBadDistance;
            goto Stop;
        }
        if (length > capacity - outputPosition) {
            outcome = StreamOverCapacity;
            goto Stop;
        }
        {
            uint8_t* to = destination + outputPosition;
            const uint8_t* from = to - distance;
            outputPosition += length;
#if DECODER_WIDE
            // From distance 8 on, no 8-byte step reads what it writes, so
            // the copy goes in 8-byte steps, and the last step is the last
            // 8 bytes of the copy: the bytes it writes again get the same
            // values. Shorter copies alike with 4- and 2-byte steps.
            if (distance >= 8 && length >= 8) {
                uint8_t* last = to + length - 8;
                while (to < last) {
                    __builtin_memcpy(to, from, 8);
                    to += 8;
                    from += 8;
                }
                __builtin_memcpy(last, last - distance, 8);
                continue;
            }
            if (length <= 8) {
                if (distance >= 4 && length >= 4) {
                    __builtin_memcpy(to, from, 4);
                    __builtin_memcpy(to + length - 4, from + length - 4, 4);
                    continue;
                }
                if (distance >= 2 && length >= 2 && length < 4) {
                    __builtin_memcpy(to, from, 2);
                    __builtin_memcpy(to + length - 2, from + length - 2, 2);
                    continue;
                }
            }
#endif
            while (length-- != 0)
                *to++ = *from++;
        }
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
    if (outputPosition == 0)
        outcome = StreamEmpty;

Stop:
    // The one place that reports a truncated source: tokens check the
    // reader before they write and come here, and any other failure met
    // after the source ran out was caused by the missing bits.
    if (reader.next == 0)
        outcome = StreamTruncated;
Report:
    if (status != 0)
        *status = outcome;
    return outcome == StreamDecoded ? outputPosition : 0;
}

uint32_t DecodeStream(const uint8_t* source, uint32_t sourceLength,
                      uint8_t* destination, uint32_t capacity)
{
    return DecodeStreamStatus(source, sourceLength, destination, capacity, 0);
}

// One checksum step over the word at p.
static uint32_t ChecksumStep(uint32_t sum, const uint8_t* p)
{
    uint32_t word = LoadLe32(p);
    sum += word;
    return sum ^ (((word << 1) | (word >> 31)) + 1);
}

uint32_t StreamChecksum(const uint8_t* bytes, uint32_t length)
{
    uint32_t sum = 0;
    uint32_t offset = 0;  // of the next word
    if (length < 4)
        return 0;
    while (length - offset >= 4) {
        sum = ChecksumStep(sum, bytes + offset);
        offset += 4;
    }
    if (offset != length)
        sum = ChecksumStep(sum, bytes + length - 4);
    return sum;
}
