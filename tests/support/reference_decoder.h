// A plain reference decoder of "JC" streams, written from the format's
// rules alone and deliberately unlike the payload decoder: it reads bit by
// bit from a word counter (not a marker bit), appends to a growing vector,
// and shares no code or constant with the payload decoder or the encoder.
// So a fault that the encoder and the payload decoder share cannot hide
// from it. Test code only: the encoder's tests and the fuzz targets use it
// as their oracle.
//
// Where the format leaves a choice to the implementer, it takes the one
// the payload decoder documents, so that the two can be compared on any
// input: a literal before any literal-mode change is an 8-bit literal with
// base 0 (the stream is still not ok, see below); a token that would write
// past the limit, copy from distance 0 or from before the first byte, set
// a distance width of 0 or above 31, or read a gamma number above 32 bits
// stops decoding and writes nothing; a raw run keeps the bytes it read
// before the source ended, and refuses a group of 256 that would pass the
// limit before reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace packboot::test {

// What the reference decoder saw, beside the bytes.
struct ReferenceResult {
    // Strict: the stream opens with a literal-mode change (as every stream
    // the encoder writes does), reaches its end mark with every token well
    // formed, decodes to exactly its decoded length, and its checksum is 0
    // or right.
    bool ok = false;
    std::string error;               // why not
    bool header = false;             // the stream has a whole "JC" header
    bool endMarkReached = false;     // every token well formed up to the end mark
    bool opensWithModeChange = false;  // the first token is a literal-mode change
    std::vector<uint8_t> bytes;      // decoded bytes; on a failure those before the failing token
    uint32_t decodedLength = 0;      // the header's decoded length
    uint32_t storedChecksum = 0;     // the header's checksum
    // The checksum over the first decoded-length bytes of the output, with
    // zeros after the bytes written (the caller's zero fill); set when the
    // end mark was reached and the decoded length is within the limit.
    uint32_t outputChecksum = 0;
    uint64_t bitsTaken = 0;          // bits up to and including the end mark
    size_t wordsLoaded = 0;          // 32-bit words loaded
    std::map<std::string, size_t> kinds;   // tokens seen, by kind ("literal7", "repeat", ...)
    std::vector<uint32_t> longDistances;   // distances of long matches
};

// Decodes stream (from its signature to its end), writing at most limit
// bytes.
ReferenceResult ReferenceDecode(const std::vector<uint8_t>& stream,
                                uint64_t limit = std::numeric_limits<uint64_t>::max());

// The stream checksum of bytes, computed from its definition: each whole
// little-endian word w adds w, then XORs (w rotated left by 1) + 1; when 1
// to 3 bytes are left, the last four bytes once more. 0 below 4 bytes.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& bytes);
// The same over the first length bytes of bytes followed by zeros.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& bytes, uint64_t length);

}  // namespace packboot::test
