// Little-endian 32-bit values at any alignment, for the platform-free
// payload code (the decoder's words, the CRC-32's slices, the block
// header). Written as four single bytes: compilers turn that into one load
// on a little-endian machine, the bootstrap's -Oz build included.
#ifndef PACKBOOT_PAYLOAD_LITTLE_ENDIAN_H
#define PACKBOOT_PAYLOAD_LITTLE_ENDIAN_H

#include <stdint.h>

static inline uint32_t LoadLe32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
           ((uint32_t)p[3] << 24);
}

#endif
