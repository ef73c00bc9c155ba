// The "JC" compressed stream decoder.
//
//   offset 0   "JC"              signature, 4A 43
//   offset 2   decoded length    bytes the stream decodes to (checksum only)
//   offset 6   checksum          StreamChecksum of the output; 0: unchecked
//   offset 10  bit stream        32-bit little-endian words, bit 31 first
//
// No platform calls, no allocation: the bootstrap and the host tool share it.
#ifndef PACKBOOT_PAYLOAD_STREAM_DECODER_H
#define PACKBOOT_PAYLOAD_STREAM_DECODER_H

#include <stdint.h>

enum {
    StreamHeaderSize = 10,
    StreamSignature = 0x434A  // "JC" read as a little-endian 16-bit value
};

// Decodes source (sourceLength bytes) into destination (capacity bytes,
// zero-filled by the caller). Returns the number of bytes written, or 0.
uint32_t DecodeStream(const uint8_t* source, uint32_t sourceLength,
                      uint8_t* destination, uint32_t capacity);

// Additive/xor checksum of the first length bytes; 0 when length < 4.
uint32_t StreamChecksum(const uint8_t* bytes, uint32_t length);

#endif
