// libFuzzer target for the "JC" stream decoder on arbitrary input.
//
// Input: 3 bytes of output capacity (little-endian, the low 18 bits: up to
// 256 KiB - 1, so the capacity paths are fuzzed too), then the stream.
// The stream stays at the end of libFuzzer's own exact-size copy of the
// input and the destination is a heap block of exactly the capacity, so any
// read or write past either is an ASan finding.
//
// Oracle: never crashes (ASan, UBSan); the result is at most the capacity;
// a non-zero result comes with StreamDecoded, a zero one never does; and
// when the result is non-zero and the header's checksum is not 0, the
// checksum of the first decoded-length bytes matches it.
//
// Second oracle: the plain reference decoder (tests/support/
// reference_decoder.h), limited to the capacity, agrees on every input:
// - the decoder succeeds exactly when the reference reaches the end mark,
//   writes at least one byte and finds the checksum 0 or matching (over the
//   first decoded-length bytes with the zero fill after them), and then
//   returns the reference's byte count;
// - it reports a checksum mismatch exactly when the reference reaches the
//   end mark and the checksum differs, and an empty stream exactly when the
//   reference reaches it having written nothing, with the checksum right;
// - whatever the outcome, the destination holds the reference's bytes (on
//   a failure those of the tokens before the failing one) followed by the
//   caller's zero fill: nothing at all for a stream without a whole "JC"
//   header or whose decoded length is above the capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "payload/stream_decoder.h"
#include "tests/support/reference_decoder.h"

namespace {

constexpr size_t kCapacityBytes = 3;        // leading bytes that give the capacity
constexpr uint32_t kCapacityMask = 0x3FFFF;  // capacity below 256 KiB

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

// The second oracle (see above); aborts where the two decoders disagree.
void CompareWithReference(const uint8_t* stream, uint32_t streamLength, const uint8_t* destination,
                          uint32_t capacity, uint32_t result, StreamStatus status)
{
    const std::vector<uint8_t> source(stream, stream + streamLength);
    packboot::test::ReferenceResult reference = packboot::test::ReferenceDecode(source, capacity);
    // Without a whole header, or with a decoded length above the capacity,
    // nothing is decoded at all.
    if (!reference.header || reference.decodedLength > capacity)
        reference = packboot::test::ReferenceResult{};
    const bool checksumRight =
        reference.storedChecksum == 0 || reference.storedChecksum == reference.outputChecksum;
    const bool decodes = reference.endMarkReached && checksumRight && !reference.bytes.empty();
    if ((result != 0) != decodes)
        std::abort();
    if (decodes && result != reference.bytes.size())
        std::abort();
    if ((status == StreamBadChecksum) != (reference.endMarkReached && !checksumRight))
        std::abort();
    if ((status == StreamEmpty) != (reference.endMarkReached && checksumRight && reference.bytes.empty()))
        std::abort();
    const std::vector<uint8_t>& expected = reference.bytes;
    if (expected.size() > capacity)
        std::abort();
    for (uint32_t i = 0; i < capacity; i++)
        if (destination[i] != (i < expected.size() ? expected[i] : 0))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kCapacityBytes)
        return 0;
    uint32_t capacity =
        (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16) & kCapacityMask;
    const uint8_t* stream = data + kCapacityBytes;
    uint32_t streamLength = uint32_t(size - kCapacityBytes);

    // Exactly capacity bytes (under ASan even malloc(0) is a block it
    // watches), zero-filled as the decoder's callers do.
    std::unique_ptr<uint8_t, FreeDeleter> destination(
        static_cast<uint8_t*>(std::malloc(capacity)));
    if (!destination && capacity != 0)
        return 0;
    if (capacity != 0)
        std::memset(destination.get(), 0, capacity);

    StreamStatus status = StreamDecoded;
    uint32_t result =
        DecodeStreamStatus(stream, streamLength, destination.get(), capacity, &status);

    if (result > capacity)
        std::abort();
    if ((result != 0) != (status == StreamDecoded))
        std::abort();
    if (status < StreamDecoded || status > StreamBadChecksum)
        std::abort();
    if (result != 0) {
        uint32_t decodedLength = Le32(stream + StreamLengthOffset);
        uint32_t stored = Le32(stream + StreamChecksumOffset);
        if (decodedLength > capacity)
            std::abort();
        if (stored != 0 && StreamChecksum(destination.get(), decodedLength) != stored)
            std::abort();
    }
    CompareWithReference(stream, streamLength, destination.get(), capacity, result, status);
    return 0;
}
