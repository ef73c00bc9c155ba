// CRC-32 as used by zlib, PKZIP and PNG: reflected polynomial 0xEDB88320,
// initial value 0xFFFFFFFF, result complemented. Table-driven, one byte per
// step. The table is module-wide and filled once by BuildCrc32Table before
// the first Crc32 call. No platform calls: the bootstrap and the host tool
// share this file.
#ifndef PACKBOOT_PAYLOAD_CRC32_H
#define PACKBOOT_PAYLOAD_CRC32_H

#include <stdint.h>

extern uint32_t Crc32Table[256];  // entry n: the CRC register after byte n

// Fills Crc32Table. Cheap and idempotent; call before any Crc32.
void BuildCrc32Table(void);

// CRC-32 of the length bytes at data; 0 for length 0 (no byte is read).
uint32_t Crc32(const uint8_t* data, uint32_t length);

#endif
