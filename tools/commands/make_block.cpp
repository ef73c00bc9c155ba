// Making a packed block (pack, build) and the compression progress line.
#include "tools/commands/make_block.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "payload/crc32.h"
#include "tools/text/printable.h"
#include "tools/text/text_out.h"

namespace packboot {

uint64_t MostPackedBytes(uint64_t unpackedBytes)
{
    // (unpacked - packed) * decode > unpacked * download, in whole numbers.
    const uint64_t least = unpackedBytes / kUnpackBytesPerSecond * kDownloadBytesPerSecond +
                           unpackedBytes % kUnpackBytesPerSecond * kDownloadBytesPerSecond /
                               kUnpackBytesPerSecond +
                           1;
    return unpackedBytes > least ? unpackedBytes - least : 0;
}

PackedParts PackPayload(std::span<const uint8_t> input, bool compress, EncoderOptions options,
                        CommandIo& io, const std::string& path)
{
    BuildCrc32Table();
    PackedParts parts;
    std::shared_ptr<CompressProgress> progress;
    const uint64_t most = MostPackedBytes(input.size());
    if (compress && most > 0) {
        progress = AttachCompressProgress(io, path, options);
        // A longer stream would be stored anyway: the encoder may give up.
        options.mostBytes = most;
        parts.stream = CompressStream(input, options);
    }
    if (parts.stream.empty() || parts.stream.size() > most)
        parts.stream.clear();
    const std::span<const uint8_t> body = parts.Body(input);
    FinishCompressProgress(progress, input.size(), PackedHeaderSize + body.size());
    PackedHeader header{};
    header.packedLength = uint32_t(body.size());
    header.unpackedLength = uint32_t(input.size());
    header.crc = Crc32(body.data(), uint32_t(body.size()));
    WritePackedHeader(parts.header.data(), &header);
    return parts;
}

std::vector<uint8_t> MakePackedBlock(std::span<const uint8_t> input, bool compress,
                                     EncoderOptions options, CommandIo& io,
                                     const std::string& path)
{
    const PackedParts parts = PackPayload(input, compress, options, io, path);
    // The block is filled once, not cleared first: large stored payloads
    // go at the speed of a copy.
    const std::span<const uint8_t> body = parts.Body(input);
    std::vector<uint8_t> block(parts.header.begin(), parts.header.end());
    block.reserve(PackedHeaderSize + body.size());
    block.insert(block.end(), body.begin(), body.end());
    return block;
}

namespace {

// "512 B", "12.3 KiB", "4.5 MiB", "1.2 GiB".
std::string Bytes(double bytes)
{
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB"};
    size_t unit = 0;
    // Stops at the last unit: 1536 gives "1.5 KiB", while 2048 GiB stays "2048.0 GiB".
    while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024;
        unit++;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The encoder calls the progress function a few times a second at most,
// and once more when it is done.
std::shared_ptr<CompressProgress> AttachCompressProgress(CommandIo& io, const std::string& path,
                                                         EncoderOptions& options)
{
    if (!io.ShowProgress())
        return nullptr;
    auto progress = std::make_shared<CompressProgress>();
    progress->err = io.err;
    progress->path = Printable(path, io.utf8Text);  // shown on a terminal
    progress->start = std::chrono::steady_clock::now();
    // The lambda holds its own reference, so the record lives as long as any copy of the options.
    options.progress = [progress](uint64_t done, uint64_t total) {
        const unsigned percent = total == 0 ? 100u : unsigned(done * 100 / total);
        const double seconds = SecondsSince(progress->start);
        std::string detail = Bytes(double(done)) + " of " + Bytes(double(total));
        // Without elapsed time or progress there is no speed to divide by, so the estimate is left
        // out.
        if (seconds > 0 && done > 0) {
            const double speed = double(done) / seconds;
            // Rounded to the nearest second: 30 of 90 MiB after 10 s is 3 MiB/s, which leaves 20
            // s, shown as "0:20 left".
            const auto left = uint64_t(double(total - done) / speed + 0.5);
            char text[64];
            std::snprintf(text, sizeof text, "/s, %u:%02u left", unsigned(left / 60), unsigned(left % 60));
            detail += ", " + Bytes(speed) + text;
        }
        // Spaces at the end clear what a longer previous line left.
        PrintText(progress->err, "\rpackboot: compressing %s: %3u%% (%s)   ", progress->path.c_str(),
                  percent, detail.c_str());
        std::fflush(progress->err);
        progress->lineOpen = true;
    };
    return progress;
}

void FinishCompressProgress(const std::shared_ptr<CompressProgress>& progress, uint64_t inBytes,
                            uint64_t outBytes)
{
    if (!progress)
        return;
    // The progress line ends without a newline, so one is needed before the summary, but only if a
    // line was drawn.
    if (progress->lineOpen)
        PrintText(progress->err, "\n");
    progress->lineOpen = false;
    char ratio[32] = "-";
    if (inBytes != 0)
        std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * double(outBytes) / double(inBytes));
    PrintText(progress->err, "packboot: %s: %llu -> %llu bytes (%s), %.1f s\n", progress->path.c_str(),
              static_cast<unsigned long long>(inBytes), static_cast<unsigned long long>(outBytes), ratio,
              SecondsSince(progress->start));
    std::fflush(progress->err);
}

}  // namespace packboot
