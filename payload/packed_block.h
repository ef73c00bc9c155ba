// The packed block: how a named payload travels inside the executable.
//
//   offset 0   "pack"            signature, 70 61 63 6B
//   offset 4   packed length     payload bytes after the header
//   offset 8   unpacked length   bytes the payload yields
//   offset 12  CRC-32            of the packed-length payload bytes
//   offset 16  payload           stored as is when both lengths are equal,
//                                otherwise a "JC" compressed stream
//
// All fields are unsigned 32-bit little-endian, unaligned, no trailer.
// This file holds the format only (reading, checking, filling a buffer the
// caller owns, writing a header); allocation and files belong to the callers.
// No platform calls: the bootstrap and the host tool share it.
#ifndef PACKBOOT_PAYLOAD_PACKED_BLOCK_H
#define PACKBOOT_PAYLOAD_PACKED_BLOCK_H

#include <stdint.h>

enum {
    PackedHeaderSize = 16,
    PackedSignature = 0x6B636170,  // "pack" read as a little-endian word
    PackedLengthOffset = 4,        // where the header keeps each field
    UnpackedLengthOffset = 8,
    PackedCrcOffset = 12
};

struct PackedHeader {
    uint32_t packedLength;    // payload bytes after the 16-byte header
    uint32_t unpackedLength;  // bytes the payload unpacks to
    uint32_t crc;             // stored CRC-32 of the payload
};

// Results of CheckPackedBlock. The checks run in this order: room for the
// header, signature, room for the payload, CRC-32; a block that fails one
// never reaches the next. A block that fits in its bytes thus meets the
// format's own order (signature, then CRC-32), and one that does not fit
// fails like any other check instead of being read past its end.
enum PackedCheck {
    PackedOk = 0,
    PackedTooShort = 1,      // fewer than 16 bytes, or fewer than 16 + packed length
    PackedBadSignature = 2,  // the first four bytes are not "pack"
    PackedBadCrc = 3         // the payload's CRC-32 differs from the header's
};

// Little-endian 32-bit values at any alignment (ReadLe32 is LoadLe32 of
// little_endian.h, for the callers of this header).
uint32_t ReadLe32(const uint8_t* p);
void WriteLe32(uint8_t* p, uint32_t value);

// Checks a block held in blockLength bytes: length against the header,
// signature, CRC-32 (Crc32Table must be built). On PackedOk fills header.
// Never reads beyond blockLength bytes.
enum PackedCheck CheckPackedBlock(const uint8_t* block, uint32_t blockLength,
                                  struct PackedHeader* header);

// 1 when the payload is stored unchanged: the two lengths are equal.
int IsStoredBlock(const struct PackedHeader* header);

// Fills destination (capacity header->unpackedLength, zero-filled by the
// caller) from a block that passed CheckPackedBlock: a copy for a stored
// block, DecodeStream otherwise. Returns the decoder's result for a
// compressed block (0 on a decoder failure; the bytes it wrote stay) and
// the unpacked length for a stored one.
uint32_t FillUnpacked(const uint8_t* block, const struct PackedHeader* header,
                      uint8_t* destination);

// Writes the 16-byte header for a payload.
void WritePackedHeader(uint8_t* out, const struct PackedHeader* header);

#endif
