#include "crc32.h"

uint32_t Crc32Table[256];

void BuildCrc32Table(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        Crc32Table[n] = c;
    }
}

uint32_t Crc32(const uint8_t* data, uint32_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; i++)
        c = (c >> 8) ^ Crc32Table[(c ^ data[i]) & 0xFF];
    return c ^ 0xFFFFFFFFu;
}
