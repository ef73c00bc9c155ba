// Unpacking a packed payload, and the words for every way it can fail: the
// block checks, the bootstrap's allocation limit, the stream decoder's
// result. One reason table beside each status enum of the shared formats
// (payload/packed_block.h, payload/stream_decoder.h), and one unpacking
// function for every command that unpacks (unpack, list --check, verify,
// extract), strict or as the bootstrap is. Platform-free; allocates, writes
// no file.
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

// A decoder status in words, from one table: of a compressed payload
// ("stream ends before its end mark", ...), and of a bare stream decoded
// into capacity bytes ("stream ends before the end mark", ...; "" for
// StreamDecoded).
const char* StreamReason(StreamStatus status);
std::string BareStreamReason(StreamStatus status, uint32_t decodedLength, uint32_t capacity);

// How strictly a payload is judged.
enum class Strictness {
    // As the bootstrap unpacks it (list --check, verify, extract): above
    // kMaxUnpackBytes its allocation fails; a decode that does not give
    // exactly the unpacked length, or a stored block that does not fill its
    // resource, gives no bytes (an empty file). Every way the result
    // differs from the payload is a problem.
    Bootstrap,
    // The unpack command: nothing may follow the payload, and a compressed
    // payload must be one stream of exactly the unpacked length that
    // decodes to all of it. No bootstrap limit: the host's memory is.
    Exact,
};

// Why an unpack gave no sound payload.
enum class UnpackFailure {
    None,        // sound
    BadBlock,    // a block check, or (Exact) bytes after the payload
    TooLarge,    // (Bootstrap) above kMaxUnpackBytes: the bootstrap's allocation fails
    NoMemory,    // calloc of the unpacked length failed here
    BadStream,   // the stream does not give the payload
};

// What becomes of one packed payload when it is unpacked.
struct Unpacked {
    PackedCheck check = PackedOk;       // block checks: length, signature, CRC-32
    PackedHeader header{};              // valid when check == PackedOk
    UnpackFailure failure = UnpackFailure::None;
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
// decoded, so any file is listed in time and memory bounded by its size.
Unpacked CheckPayload(std::span<const uint8_t> data);

// Unpacks data: the block checks first (a failed block, or one whose buffer
// cannot be had, gives no bytes: the bootstrap writes an empty file), then
// the unpacked length of zero-filled bytes that the copy or the decoder
// fills. A compressed payload is judged by strictness.
Unpacked UnpackPayload(std::span<const uint8_t> data, Strictness strictness);

}  // namespace packboot
