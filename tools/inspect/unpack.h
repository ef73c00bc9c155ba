// Unpacking a packed payload as the bootstrap does, and the words for every
// way it can fail: the block checks, the bootstrap's allocation limit, the
// stream decoder's result. One reason table beside each status enum of the
// shared formats (payload/packed_block.h, payload/stream_decoder.h).
// Platform-free; reads and allocates, writes no file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "payload/packed_block.h"
#include "payload/stream_decoder.h"

namespace packboot {

// The largest unpacked payload a bootstrap can be trusted to unpack. The
// bootstrap is a 32-bit process and gets its buffer from GlobalAlloc in
// one piece; the largest such piece is well under 1 GiB (about 940 MiB
// for the stub under Wine, 600 MiB once a C runtime is loaded, less where
// other DLLs split the address space). build refuses a payload above this;
// verify and extract treat one as the bootstrap's failed allocation.
inline constexpr uint32_t kMaxUnpackBytes = 512u << 20;

// Frees a buffer from calloc.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using CallocBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// "block is shorter than its header says", "CRC-32 mismatch", ...
const char* PackedCheckReason(PackedCheck check);

// "stream ends before its end mark", ...
const char* StreamReason(StreamStatus status);

// What becomes of one packed payload when the bootstrap unpacks it.
struct Unpacked {
    PackedCheck check = PackedOk;       // block checks: length, signature, CRC-32
    PackedHeader header{};              // valid when check == PackedOk
    bool allocationFails = false;       // the unpacked length is above kMaxUnpackBytes
    StreamStatus stream = StreamDecoded;// compressed blocks: how the decode ended
    uint32_t decoded = 0;               // bytes the decoder reported
    uint32_t streamLength = 0;          // decoded length in the stream header
    bool streamChecksumZero = false;    // the stream's checksum field is 0: unchecked
    CallocBuffer bytes;                 // what the bootstrap writes; null: an empty file
    size_t length = 0;                  // bytes at bytes
    std::string problem;                // "" when the payload is sound

    bool Stored() const { return check == PackedOk && IsStoredBlock(&header); }
};

// The header's fields and the block checks only: nothing is allocated or

// The header's fields and the block checks only: nothing is allocated or
// decoded, so any file is listed in time and memory bounded by its size.
Unpacked CheckPayload(std::span<const uint8_t> data);

// Unpacks as the bootstrap does: block checks first (a failed block, or one
// whose buffer the bootstrap cannot get, gives an empty file), then the
// unpacked length of zero-filled bytes that the copy or the decoder fills.
Unpacked UnpackPayload(std::span<const uint8_t> data);

}  // namespace packboot
