// Fuzz target, oracle "round trip gives the same bytes": the first input
// byte picks the level (and greedy or optimal parse), the rest is encoded;
// the stream must be exactly as long as the parse predicted and must decode
// with the payload decoder, into a destination of exactly the input's
// length, to the same bytes with the full count. Inputs are cut to 16 KiB
// so each run stays fast under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "payload/stream_decoder.h"
#include "tools/encoder/encoder.h"

namespace {
constexpr size_t kMaxInput = 16 << 10;  // bytes of data encoded at most
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    packboot::EncoderOptions options;
    options.level = packboot::kMinLevel + data[0] % packboot::kBestLevel;
    options.forceGreedy = (data[0] & 0x80) != 0;
    std::vector<uint8_t> input(data + 1, data + 1 + std::min(size - 1, kMaxInput));

    packboot::EncodedStream s = packboot::EncodeStream(input, options);
    if (s.predictedBits != s.writtenBits || s.bytes.size() != 10 + 4 * ((s.writtenBits + 31) / 32))
        std::abort();
    std::vector<uint8_t> out(input.size());
    uint8_t spare = 0;  // a present destination of capacity 0 for empty input
    uint32_t n = DecodeStream(s.bytes.data(), uint32_t(s.bytes.size()),
                              out.empty() ? &spare : out.data(), uint32_t(out.size()));
    if (n != input.size() || out != input)
        std::abort();
    return 0;
}
