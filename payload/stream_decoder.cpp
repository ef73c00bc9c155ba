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
    const uint8_t* source;    // the stream, from its signature
    uint32_t sourceLength;    // bytes of source that may be read
    uint32_t inputPosition;   // offset of the next word; <= sourceLength
    uint32_t bitBuffer;       // untaken bits, then the marker bit
    uint32_t exhausted;       // 1 once a word was needed past sourceLength
};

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

static uint32_t LoadLe32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
           ((uint32_t)p[3] << 24);
}

// Loads the next word and returns its first bit. Past the end of the
// source it reads nothing: it marks the reader exhausted and hands out
// zero bits, which always lead to an end mark within a token or two, where
// the decoder reports the truncation.
static uint32_t LoadWord(struct BitReader* reader)
{
    uint32_t word = 0;
    // inputPosition <= sourceLength always holds, so the difference is the
    // number of bytes left and cannot wrap.
    if (reader->sourceLength - reader->inputPosition >= 4) {
        word = LoadLe32(reader->source + reader->inputPosition);
        reader->inputPosition += 4;
    } else {
        reader->exhausted = 1;
    }
    reader->bitBuffer = (word << 1) | 1;
    return word >> 31;
}

static inline uint32_t TakeBit(struct BitReader* reader)
{
    uint32_t bit = reader->bitBuffer >> 31;
    reader->bitBuffer <<= 1;
    if (reader->bitBuffer == 0)
        bit = LoadWord(reader);
    return bit;
}

// A field of width bits (1 to 31), the first bit taken the most
// significant. When the marker survives a shift by width, all width bits
// are in the buffer and are taken at once; otherwise bit by bit across the
// word boundary. Both ways give the same value.
static inline uint32_t TakeField(struct BitReader* reader, uint32_t width)
{
    uint32_t value = 0;
    if ((reader->bitBuffer << width) != 0) {
        value = reader->bitBuffer >> (32 - width);
        reader->bitBuffer <<= width;
        return value;
    }
    while (width-- != 0)
        value = 2 * value + TakeBit(reader);
    return value;
}

// An interleaved Elias gamma number: from 1, append a bit, then go on
// while the next bit is 1. Values are 2 or more, so 0 is free to report
// a number that does not fit in 32 bits (the top bit set before a shift).
static uint32_t TakeGamma(struct BitReader* reader)
{
    uint32_t value = 1;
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

    reader.source = source;
    reader.sourceLength = sourceLength;
    reader.inputPosition = StreamHeaderSize;
    reader.bitBuffer = MarkerBit;
    reader.exhausted = 0;
    if (source == 0 || destination == 0) {
        outcome = StreamAbsent;
        goto Stop;
    }
    if (sourceLength < StreamHeaderSize) {
        outcome = StreamTooShort;
        goto Stop;
    }
    if ((source[0] | ((uint32_t)source[1] << 8)) != StreamSignature) {
        outcome = StreamBadSignature;
        goto Stop;
    }
    decodedLength = LoadLe32(source + StreamLengthOffset);
    storedChecksum = LoadLe32(source + StreamChecksumOffset);
    if (decodedLength > capacity) {
        outcome = StreamLengthOverCapacity;
        goto Stop;
    }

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
                        if (reader.exhausted)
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
        if (reader.exhausted)
            goto Stop;
        if (outputPosition == capacity) {
            outcome = StreamOverCapacity;
            goto Stop;
        }
        destination[outputPosition++] = (uint8_t)value;
        continue;

    Copy:
        // length bytes from distance bytes back, one at a time upward, so
        // that a distance below the length repeats the last distance bytes.
        // distance - 1 wraps for distance 0, so one test refuses both 0 and
        // a start before destination[0].
        if (reader.exhausted)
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
    if (reader.exhausted)
        outcome = StreamTruncated;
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
