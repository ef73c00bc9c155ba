// The named payloads: unpacking one packed block into the UnpackBuffer,
// staging one packed resource into one file, and phase 3, which stages the
// four named payloads into the workspace in their fixed order.
//
// The block format itself (header, checks, stored copy, decoder call) is in
// packed_block.cpp, shared with the host tool. This file owns the one piece
// of heap the bootstrap uses: the UnpackBuffer, at most one payload at a
// time, given back before the next payload is touched. Nothing is reported:
// every failure leaves an empty file (or none) and the phase goes on.
#include "payload/named_payloads.h"

#include <windows.h>

#include "bootstrap/workspace.h"
#include "payload/packed_block.h"
#include "payload/resource_payload.h"

// The two fields phase 3 uses of each row of the contract, taken at
// compile time: the rest of a row never reaches the executable.
struct NamedPayloadTable {
    struct NamedPayload rows[NamedPayloadCount];
};
static constexpr struct NamedPayloadTable StagingTable()
{
    struct NamedPayloadTable table = {};
    for (int row = 0; row < NamedPayloadCount; row++)
        table.rows[row] = {PayloadNames[row].resourceName, PayloadNames[row].fileName};
    return table;
}
static constexpr struct NamedPayloadTable NamedPayloads = StagingTable();

// Room for the longest staged file name and its NUL.
enum { LongestPayloadName = LongestStagedName + 1 };

// The result of the last successful unpack: fixed, zero-filled global
// memory of exactly its unpacked length (GMEM_ZEROINIT: the handle is the
// address), or null when empty.
static HGLOBAL UnpackBuffer;

// Bytes the last successful unpack produced; failures leave it alone.
static uint32_t LastUnpackedLength;

// The path of the named payload being staged: WorkspacePath + file name.
static char PayloadPath[WorkspacePathSize + LongestPayloadName];

void ReleaseUnpackBuffer(void)
{
    if (UnpackBuffer != NULL) {
        GlobalFree(UnpackBuffer);
        UnpackBuffer = NULL;
    }
}

uint32_t GetLastUnpackedLength(void)
{
    return LastUnpackedLength;
}

// Checks run in the order signature, CRC-32, allocation, content; a block
// that fails one never reaches the next. blockLength is the resource's size:
// a block whose header or payload would reach past it is refused like a
// failed check, so nothing beyond the resource is ever read.
//
// The CRC-32 covers the payload but not the two lengths, so the content is
// checked too, and a payload is whole or refused: a stored block must fill
// its resource exactly, and a compressed one must decode cleanly to exactly
// its unpacked length. A refused block is handled as a failed CRC-32 (its
// file stays empty).
const uint8_t* UnpackBlock(const uint8_t* block, uint32_t blockLength)
{
    ReleaseUnpackBuffer();
    struct PackedHeader header;
    if (CheckPackedBlock(block, blockLength, &header) != PackedOk)
        return NULL;
    if (IsStoredBlock(&header) && header.packedLength != blockLength - PackedHeaderSize)
        return NULL;
    UnpackBuffer = GlobalAlloc(GMEM_ZEROINIT, header.unpackedLength);
    if (UnpackBuffer == NULL)
        return NULL;
    // A stored block gives its unpacked length; the decoder gives the bytes
    // it wrote up to the end mark, or 0 for any fault of the stream.
    if (FillUnpacked(block, &header, (uint8_t*)UnpackBuffer) != header.unpackedLength) {
        ReleaseUnpackBuffer();
        return NULL;
    }
    LastUnpackedLength = header.unpackedLength;
    return (const uint8_t*)UnpackBuffer;
}

int StagePackedPayload(const char* outputPath, const char* resourceName)
{
    struct ResourceBlob blob = LocateResource(resourceName);
    if (blob.bytes == NULL)
        return 0;
    struct OutputFile file = {INVALID_HANDLE_VALUE, NULL};
    // The file is made before the block is looked at, so a block that fails
    // leaves an empty file; one that cannot be made is not unpacked at all.
    if (CreateOutputFile(&file, outputPath)) {
        const uint8_t* unpacked = UnpackBlock(blob.bytes, blob.length);
        if (unpacked != NULL)
            WriteOutputFile(&file, unpacked, GetLastUnpackedLength());
        ReleaseUnpackBuffer();
        CloseOutputFile(&file);
    }
    ReleaseResource(blob.releaseHandle);
    return 0;
}

void StageNamedPayloads(void)
{
    int length = lstrlenA(WorkspacePath);
    lstrcpynA(PayloadPath, WorkspacePath, WorkspacePathSize);
    for (int i = 0; i < NamedPayloadCount; i++) {
        // WorkspacePath ends in "\": the name is appended as it stands.
        lstrcpynA(PayloadPath + length, NamedPayloads.rows[i].fileName, LongestPayloadName);
        StagePackedPayload(PayloadPath, NamedPayloads.rows[i].resourceName);
    }
}

void ResetUnpackState(void)
{
    ReleaseUnpackBuffer();
    LastUnpackedLength = 0;
    PayloadPath[0] = '\0';
}
