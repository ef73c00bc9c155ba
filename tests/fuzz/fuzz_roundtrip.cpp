// Fuzz target, oracle "round trip gives the same bytes, whatever the
// threads": the first input byte picks the level (and greedy or optimal
// parse); the second the threads (1 to 8), the segment size (4, 8, 12 or
// 32 KiB, the tool's own, so that small inputs meet segment joins) and a memory limit at
// the least the encoder can do with; the rest is encoded. The stream must
// be exactly as long as the parse predicted, must be the same bytes as a
// one-thread encoding, and must decode with the payload decoder, into a
// destination of exactly the input's length, to the same bytes with the
// full count. The plain reference decoder (tests/support/
// reference_decoder.h) must find the stream strictly well formed (opened
// with a literal-mode change, its decoded length and checksum right), give
// the same bytes, and take exactly the bits written, ending in the last
// word. Inputs are cut to 32 KiB so each run stays fast under the
// sanitizers.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "payload/stream_decoder.h"
#include "tests/support/reference_decoder.h"
#include "tools/encoder/encoder.h"

namespace {
constexpr size_t kMaxInput = 32 << 10;  // bytes of data encoded at most
constexpr uint32_t kSegmentSizes[] = {4096, 8192, 12288, 32u << 10};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    packboot::EncoderOptions options;
    options.level = packboot::kMinLevel + data[0] % packboot::kBestLevel;
    options.forceGreedy = (data[0] & 0x80) != 0;
    options.segmentBytes = kSegmentSizes[(data[1] >> 3) & 3];
    const unsigned threads = 1 + (data[1] & 7);
    std::vector<uint8_t> input(data + 2, data + 2 + std::min(size - 2, kMaxInput));
    if ((data[1] & 0x20) != 0)
        options.memoryLimit = packboot::EncoderMinimumMemory(input.size());

    options.threads = threads;
    packboot::EncodedStream s = packboot::EncodeStream(input, options);
    if (s.predictedBits != s.writtenBits || s.bytes.size() != 10 + 4 * ((s.writtenBits + 31) / 32))
        std::abort();
    if (threads > 1) {
        options.threads = 1;
        if (packboot::CompressStream(input, options) != s.bytes)
            std::abort();
    }
    std::vector<uint8_t> out(input.size());
    uint8_t spare = 0;  // a present destination of capacity 0 for empty input
    uint32_t n = DecodeStream(s.bytes.data(), uint32_t(s.bytes.size()),
                              out.empty() ? &spare : out.data(), uint32_t(out.size()));
    if (n != input.size() || out != input)
        std::abort();
    const packboot::test::ReferenceResult reference = packboot::test::ReferenceDecode(s.bytes);
    if (!reference.ok || reference.bytes != input || reference.bitsTaken != s.writtenBits ||
        10 + 4 * reference.wordsLoaded != s.bytes.size())
        std::abort();
    return 0;
}
