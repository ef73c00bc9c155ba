// Little-endian 32-bit values at any alignment, for the platform-free
// payload code (the decoder's words, the CRC-32's slices, the block
// header). Written as four single bytes: compilers turn that into one load
// on a little-endian machine. Always inlined: the bootstrap's -Oz link
// would otherwise make it one shared function and call it for every word.
#ifndef PACKBOOT_PAYLOAD_LITTLE_ENDIAN_H
#define PACKBOOT_PAYLOAD_LITTLE_ENDIAN_H

#include <stdint.h>

#if defined(__GNUC__)
#define PACKBOOT_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PACKBOOT_ALWAYS_INLINE inline
#endif

static PACKBOOT_ALWAYS_INLINE uint32_t LoadLe32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
           ((uint32_t)p[3] << 24);
}

#endif
