// The four named payloads, carried as packed blocks and unpacked into the
// workspace: Logo, Install, Settings, Uninstall.
#ifndef PACKBOOT_PAYLOAD_NAMED_PAYLOADS_H
#define PACKBOOT_PAYLOAD_NAMED_PAYLOADS_H

#include <stdint.h>

#include "payload/payload_names.h"

// What phase 3 takes of each row of PayloadNames (payload/payload_names.h).
struct NamedPayload {
    const char* resourceName;  // looked up under PayloadType
    const char* fileName;      // written into the workspace under this name
};

// Unpacks the packed block held in blockLength bytes into the UnpackBuffer.
// Returns the buffer (valid until the next UnpackBlock or
// ReleaseUnpackBuffer) or null on failure.
const uint8_t* UnpackBlock(const uint8_t* block, uint32_t blockLength);
uint32_t GetLastUnpackedLength(void);
void ReleaseUnpackBuffer(void);

// Writes the unpacked payload of resourceName into outputPath. Returns 0.
int StagePackedPayload(const char* outputPath, const char* resourceName);

// Phase 3: the four named payloads into the workspace, in their order.
void StageNamedPayloads(void);

// Empties the UnpackBuffer and zeroes LastUnpackedLength (tests only).
void ResetUnpackState(void);

#endif
