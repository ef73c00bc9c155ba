/*
 * Checks and writes the 16-byte header of a packed block and produces its unpacked bytes.
 * CheckPackedBlock comes first: the header it fills steers FillUnpacked, which does not check the
 * lengths again. The CRC step reads the module-wide Crc32Table, so BuildCrc32Table must have run.
 */
#include "packed_block.h"

#include "crc32.h"
#include "little_endian.h"
#include "stream_decoder.h"

uint32_t ReadLe32(const uint8_t* p)
{
    return LoadLe32(p);
}

void WriteLe32(uint8_t* p, uint32_t value)
{
    // Shifts fix the byte order on every machine: 0x6B636170 goes out as 70 61 63 6B.
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

enum PackedCheck CheckPackedBlock(const uint8_t* block, uint32_t blockLength,
                                  struct PackedHeader* header)
{
    // Keeps the subtraction below from wrapping: 10 - 16 would give a room of 4294967290 bytes.
    if (blockLength < PackedHeaderSize)
        return PackedTooShort;
    if (ReadLe32(block) != PackedSignature)
        return PackedBadSignature;
    uint32_t packedLength = ReadLe32(block + PackedLengthOffset);
    // Compare against the room after the header, so 16 + packedLength is
    // never formed and cannot wrap.
    if (packedLength > blockLength - PackedHeaderSize)
        return PackedTooShort;
    uint32_t crc = ReadLe32(block + PackedCrcOffset);
    if (Crc32(block + PackedHeaderSize, packedLength) != crc)
        return PackedBadCrc;
    header->packedLength = packedLength;
    // Outside the CRC-32's cover, so UnpackBlock compares it with FillUnpacked's result.
    header->unpackedLength = ReadLe32(block + UnpackedLengthOffset);
    header->crc = crc;
    return PackedOk;
}

int IsStoredBlock(const struct PackedHeader* header)
{
    return header->packedLength == header->unpackedLength;
}

uint32_t FillUnpacked(const uint8_t* block, const struct PackedHeader* header,
                      uint8_t* destination)
{
    const uint8_t* payload = block + PackedHeaderSize;
    if (IsStoredBlock(header)) {
        for (uint32_t i = 0; i < header->packedLength; i++)
            destination[i] = payload[i];
        return header->unpackedLength;
    }
    return DecodeStream(payload, header->packedLength, destination,
                        header->unpackedLength);
}

void WritePackedHeader(uint8_t* out, const struct PackedHeader* header)
{
    WriteLe32(out, PackedSignature);
    WriteLe32(out + PackedLengthOffset, header->packedLength);
    WriteLe32(out + UnpackedLengthOffset, header->unpackedLength);
    // Written as given: the caller computes it over the payload beforehand.
    WriteLe32(out + PackedCrcOffset, header->crc);
}
