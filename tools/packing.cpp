#include "tools/packing.h"

#include <algorithm>
#include <cstdio>

#include "payload/crc32.h"

namespace packboot {

std::vector<uint8_t> MakePackedBlock(const std::vector<uint8_t>& input, bool compress,
                                     EncoderOptions options, CommandIo& io,
                                     const std::string& path)
{
    BuildCrc32Table();
    std::vector<uint8_t> stream;
    if (compress && !input.empty()) {
        AttachCompressProgress(io, path, options);
        stream = CompressStream(input, options);
    }
    const bool smaller = !stream.empty() && stream.size() < input.size();
    const std::vector<uint8_t>& kept = smaller ? stream : input;
    std::vector<uint8_t> block(PackedHeaderSize + kept.size());
    PackedHeader header{};
    header.packedLength = uint32_t(kept.size());
    header.unpackedLength = uint32_t(input.size());
    header.crc = Crc32(kept.data(), uint32_t(kept.size()));
    WritePackedHeader(block.data(), &header);
    std::copy(kept.begin(), kept.end(), block.begin() + PackedHeaderSize);
    return block;
}

// The encoder calls the progress function a few times a second at most.
void AttachCompressProgress(CommandIo& io, const std::string& path, EncoderOptions& options)
{
    if (!io.ErrIsTerminal())
        return;
    std::FILE* err = io.err;
    options.progress = [err, path](uint64_t done, uint64_t total) {
        unsigned percent = total == 0 ? 100u : unsigned(done * 100 / total);
        std::fprintf(err, "\rpackboot: compressing %s: %3u%%", path.c_str(), percent);
        if (done >= total)
            std::fprintf(err, "\n");
        std::fflush(err);
    };
}

const char* PackedCheckReason(PackedCheck check)
{
    switch (check) {
    case PackedTooShort:
        return "block is shorter than its header says";
    case PackedBadSignature:
        return "block does not begin with \"pack\"";
    case PackedBadCrc:
        return "CRC-32 mismatch";
    case PackedOk:
        break;
    }
    return "bad block";
}

}  // namespace packboot
