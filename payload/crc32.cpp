#include "crc32.h"

#include "little_endian.h"

enum : uint32_t {
    Crc32Polynomial = 0xEDB88320u  // reflected
};

uint32_t Crc32Table[Crc32Slices][256];

// The classic table by shifting the register a bit at a time; then each
// further slice from the one before: a zero byte more is the register
// shifted by a byte through the classic table.
void BuildCrc32Table(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ Crc32Polynomial : c >> 1;
        Crc32Table[0][n] = c;
    }
    for (uint32_t slice = 1; slice < Crc32Slices; slice++)
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = Crc32Table[slice - 1][n];
            Crc32Table[slice][n] = (c >> 8) ^ Crc32Table[0][c & 0xFF];
        }
}

// The four bytes of word, the first through table slice (it has slice more
// bytes after it in the step), the last through slice - 3.
static PACKBOOT_ALWAYS_INLINE uint32_t SliceWord(uint32_t word, uint32_t slice)
{
    return Crc32Table[slice][word & 0xFF] ^ Crc32Table[slice - 1][(word >> 8) & 0xFF] ^
           Crc32Table[slice - 2][(word >> 16) & 0xFF] ^ Crc32Table[slice - 3][word >> 24];
}

uint32_t Crc32(const uint8_t* data, uint32_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    // Sixteen bytes at once: the register takes the first four as one
    // little-endian word, and each byte of the sixteen then goes through
    // the table of the bytes that follow it in this step (the first through
    // fifteen more, the last through none). Only the first word's lookups
    // wait for the register; the other three words' go on beside them.
    for (; length >= Crc32Slices; length -= Crc32Slices, data += Crc32Slices) {
        c = SliceWord(c ^ LoadLe32(data), 15) ^ SliceWord(LoadLe32(data + 4), 11) ^
            SliceWord(LoadLe32(data + 8), 7) ^ SliceWord(LoadLe32(data + 12), 3);
    }
    for (; length != 0; length--)
        c = (c >> 8) ^ Crc32Table[0][(c ^ *data++) & 0xFF];
    return c ^ 0xFFFFFFFFu;
}
