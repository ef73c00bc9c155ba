#include "crc32.h"

#include "little_endian.h"

enum : uint32_t {
    Crc32Polynomial = 0xEDB88320u  // reflected
};

uint32_t Crc32Table[Crc32Slices][256];

// Each entry by shifting the register a bit at a time: eight steps from n
// give the classic entry, and every further eight steps (a zero byte) the
// next slice's.
void BuildCrc32Table(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (uint32_t step = 0; step < 8 * Crc32Slices; step++) {
            c = (c & 1) ? (c >> 1) ^ Crc32Polynomial : c >> 1;
            if (step % 8 == 7)
                Crc32Table[step / 8][n] = c;
        }
    }
}

uint32_t Crc32(const uint8_t* data, uint32_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    // Four bytes at once: the register takes the next four bytes as one
    // little-endian word, and each of its bytes then goes through the
    // table of the bytes that follow it in this step (the first through
    // three more, the last through none).
    for (; length >= Crc32Slices; length -= Crc32Slices, data += Crc32Slices) {
        c ^= LoadLe32(data);
        c = (Crc32Table[3][c & 0xFF] ^ Crc32Table[2][(c >> 8) & 0xFF]) ^
            (Crc32Table[1][(c >> 16) & 0xFF] ^ Crc32Table[0][c >> 24]);
    }
    for (; length != 0; length--)
        c = (c >> 8) ^ Crc32Table[0][(c ^ *data++) & 0xFF];
    return c ^ 0xFFFFFFFFu;
}
