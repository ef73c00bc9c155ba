// Making a packed block from a payload, with the compression progress
// line; shared by pack and build. The block format is payload/packed_block.h.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "payload/packed_block.h"
#include "tools/encoder/encoder.h"
#include "tools/main/command_io.h"

namespace packboot {

// Whether packing pays: the bootstrap unpacks a packed payload at every
// start, so a stream is kept only when the download time its saved bytes
// spare is more than the time unpacking it takes. The rule assumes fixed
// speeds, never ones measured here, so that every machine writes the same
// bytes:
// - unpacking: 250 MB of output per second, half what the bootstrap's own
//   decoder does under Wine with its CRC-32 check on the bench machine
//   (`make bench`, the Wine table: 505 MB/s decoding mshtml.dll and the
//   licence texts, the CRC-32 at 3,057 MB/s of stream), for a user's
//   slower machine;
// - download: 12.5 MB per second, a 100 Mbit/s line.
// So a stream must save more than a twentieth of the payload.
constexpr uint64_t kUnpackBytesPerSecond = 250'000'000;
constexpr uint64_t kDownloadBytesPerSecond = 12'500'000;

// The longest stream that pays for a payload of unpackedBytes, 0 when none
// can (it is also strictly shorter than the payload: equal lengths would
// read as a stored block).
uint64_t MostPackedBytes(uint64_t unpackedBytes);

// A packed block in its two parts: the header, and the bytes after it,
// which are the stream or, when stored, the input itself (not copied).
struct PackedParts {
    std::array<uint8_t, PackedHeaderSize> header{};
    std::vector<uint8_t> stream;  // empty when stored

    // What follows the header in the block made from input.
    std::span<const uint8_t> Body(std::span<const uint8_t> input) const
    {
        return stream.empty() ? input : std::span<const uint8_t>(stream);
    }
};

// The packed block for input: compressed with options when compress is set
// and the stream pays (MostPackedBytes), stored otherwise. Shows progress
// for path.
PackedParts PackPayload(std::span<const uint8_t> input, bool compress, EncoderOptions options,
                        CommandIo& io, const std::string& path);

// The same block in one piece.
std::vector<uint8_t> MakePackedBlock(std::span<const uint8_t> input, bool compress,
                                     EncoderOptions options, CommandIo& io,
                                     const std::string& path);

// The progress of one compression on standard error, shown on a terminal
// (or with --progress) and never when quiet: a line
//   packboot: compressing PATH:  45% (1.2 MiB of 2.6 MiB, 3.4 MiB/s, 0:01 left)
// rewritten in place, then the summary "packboot: PATH: IN -> OUT bytes
// (RATIO), TIME".
struct CompressProgress {
    std::FILE* err = nullptr;  // null: nothing is shown
    std::string path;          // the input
    std::chrono::steady_clock::time_point start;
    bool lineOpen = false;     // the progress line awaits its newline
};

// Sets options.progress to update the line; returns the progress record
// (null when nothing is shown), to be handed to FinishCompressProgress.
std::shared_ptr<CompressProgress> AttachCompressProgress(CommandIo& io, const std::string& path,
                                                         EncoderOptions& options);
// Ends the line and prints the summary.
void FinishCompressProgress(const std::shared_ptr<CompressProgress>& progress, uint64_t inBytes,
                            uint64_t outBytes);

}  // namespace packboot
