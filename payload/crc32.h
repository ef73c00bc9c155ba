// CRC-32 as used by zlib, PKZIP and PNG: reflected polynomial 0xEDB88320,
// initial value 0xFFFFFFFF, result complemented. Table-driven, sixteen bytes
// per step (slice by 16) and the bytes that are left one at a time. The
// tables are module-wide and filled once by BuildCrc32Table before the
// first Crc32 call. No platform calls: the bootstrap and the host tool
// share this file.
#ifndef PACKBOOT_PAYLOAD_CRC32_H
#define PACKBOOT_PAYLOAD_CRC32_H

#include <stdint.h>

enum {
    Crc32Slices = 16  // bytes taken per step, one table each
};

// Crc32Table[0][n]: the CRC register after the byte n (the classic
// 256-entry table); Crc32Table[k][n]: after the byte n and then k zero
// bytes. 16 KiB, zero until BuildCrc32Table.
extern uint32_t Crc32Table[Crc32Slices][256];

// Fills Crc32Table. Cheap and idempotent; call before any Crc32.
void BuildCrc32Table(void);

// CRC-32 of the length bytes at data; 0 for length 0 (no byte is read).
uint32_t Crc32(const uint8_t* data, uint32_t length);

#endif
