// The "JC" compressed stream decoder (the format: payload/stream_format.h).
//
// No platform calls, no allocation, no tables, no library calls: the
// bootstrap (built for size, without a C runtime) and the host tool (built
// for speed) compile this same file. It holds no state between calls.
#ifndef PACKBOOT_PAYLOAD_STREAM_DECODER_H
#define PACKBOOT_PAYLOAD_STREAM_DECODER_H

#include <stdint.h>

#include "stream_format.h"

// How a decode ended. Exactly one of these describes each call; every one
// but StreamDecoded comes with the result 0.
enum StreamStatus {
    StreamDecoded = 0,             // end mark reached, checksum 0 or matching
    StreamEmpty = 1,               // well formed, but the end mark came first
    StreamAbsent = 2,              // source or destination is null
    StreamTooShort = 3,            // fewer than 10 bytes: no whole header
    StreamBadSignature = 4,        // the first two bytes are not "JC"
    StreamLengthOverCapacity = 5,  // the header's decoded length > capacity
    StreamTruncated = 6,           // the source ends before the end mark
    StreamOverCapacity = 7,        // a token would write past the capacity
    StreamBadDistance = 8,         // copy distance 0 or beyond the output
    StreamBadWidth = 9,            // distance width set to 0 or above 31
    StreamGammaOverflow = 10,      // a gamma number does not fit in 32 bits
    StreamBadChecksum = 11         // the checksum of the output differs
};

// Decodes the stream in source (sourceLength bytes, from the signature to
// the end of its last word) into destination (capacity bytes, zero-filled
// by the caller). Returns the number of bytes written, or 0:
//
//   result  status                    meaning
//   n > 0   StreamDecoded             n bytes written up to the end mark;
//                                     the checksum matched, or was 0
//   0       StreamEmpty               the first token is the end mark
//   0       StreamAbsent              source or destination null; nothing
//                                     read or written
//   0       StreamTooShort            sourceLength < 10; nothing read
//   0       StreamBadSignature        not "JC"; nothing after it read,
//                                     nothing written
//   0       StreamLengthOverCapacity  decoded length > capacity: refused
//                                     before any token is read, nothing
//                                     written (checked even when the
//                                     checksum is 0, so the checksum can
//                                     never reach past the capacity)
//   0       StreamTruncated           a word was needed past sourceLength
//   0       StreamOverCapacity        a literal, copy or raw run would
//                                     write past capacity
//   0       StreamBadDistance         a copy from distance 0 or from
//                                     before the destination's start
//   0       StreamBadWidth            a distance-width change to 0 or to
//                                     more than 31 bits
//   0       StreamGammaOverflow       a gamma number above 0xFFFFFFFF
//   0       StreamBadChecksum         the checksum over the first decoded-
//                                     length bytes differs from the header's
//
// Format notes and choices:
// - A literal before any literal-mode change is an 8-bit literal with
//   base 0 (the mode a change to width 8 sets). Every stream this system
//   carries starts with a mode change, so this only gives such a stream a
//   defined meaning.
// - Every failure stops decoding at the token that causes it; that token
//   writes nothing (a raw run keeps the bytes it read before the source
//   ended), and the bytes of the tokens before it stay in the destination,
//   as they do after a checksum mismatch. When the source ran out on the
//   way, the status is StreamTruncated whatever else the missing bits
//   would have caused.
// - The source is never read past sourceLength, nor past the word that
//   holds the end mark; the destination is never written past capacity;
//   a copy never reads before destination[0].
// - The decoded length does not bound decoding: the end mark ends it, and
//   the result counts the bytes written. The checksum covers exactly the
//   decoded length, with the caller's zero fill after the bytes written.
//
// status may be null; DecodeStream is this with a null status.
uint32_t DecodeStreamStatus(const uint8_t* source, uint32_t sourceLength,
                            uint8_t* destination, uint32_t capacity,
                            enum StreamStatus* status);

uint32_t DecodeStream(const uint8_t* source, uint32_t sourceLength,
                      uint8_t* destination, uint32_t capacity);

// StreamChecksum (stream_format.h) is defined beside the decoder.

#endif
