/*
 * Turns a payload into a packed block, a header followed by either the compressed stream or the
 * input itself, and settles which compression level the command line asked for. AddLevelOptions
 * binds the options to a LevelChoice, and ResolveLevel must run after parsing to reduce that to
 * one number. MakePackedBlock then compresses, hooking in the progress line, and keeps whichever
 * form is shorter. PackedCheckReason supplies the wording when a block fails its check.
 */
#include "tools/packing.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "payload/crc32.h"

namespace packboot {

std::vector<uint8_t> MakePackedBlock(const std::vector<uint8_t>& input, bool compress,
                                     EncoderOptions options, CommandIo& io,
                                     const std::string& path)
{
    // The table has to exist before the Crc32 call below.
    BuildCrc32Table();
    std::vector<uint8_t> stream;
    // Empty input skips the encoder and becomes a bare header with both lengths zero.
    if (compress && !input.empty()) {
        AttachCompressProgress(io, path, options);
        stream = CompressStream(input, options);
    }
    // For 1000 bytes of input, a 999-byte stream is kept but a 1000-byte one is dropped for the
    // input.
    const bool smaller = !stream.empty() && stream.size() < input.size();
    const std::vector<uint8_t>& kept = smaller ? stream : input;
    std::vector<uint8_t> block(PackedHeaderSize + kept.size());
    PackedHeader header{};
    header.packedLength = uint32_t(kept.size());
    header.unpackedLength = uint32_t(input.size());
    // The checksum covers the bytes as kept in the block, so it can be checked before anything is
    // decompressed.
    header.crc = Crc32(kept.data(), uint32_t(kept.size()));
    WritePackedHeader(block.data(), &header);
    std::copy(kept.begin(), kept.end(), block.begin() + PackedHeaderSize);
    return block;
}

void AddLevelOptions(CLI::App& app, LevelChoice& choice)
{
    app.add_option("--level", choice.level,
                   "compression level, 1 (fastest) to 9 (smallest); -1 ... -9 are short for it")
        ->type_name("N")
        ->default_str(std::to_string(kDefaultLevel));
    app.add_flag("--best", choice.best, "the smallest output: --level " + std::to_string(kBestLevel));
    for (int n = kMinLevel; n <= kBestLevel; n++)
        app.add_flag("-" + std::to_string(n), choice.shortLevels[n])->group("");
}

bool ResolveLevel(const LevelChoice& choice, CommandIo& io, int& level)
{
    // given counts every level option, repeats included: "-3 -7" and "-3 -3" both give 2 and are
    // refused, as is "--best -9". This test comes before the text of --level is parsed, so a
    // conflict is reported ahead of a bad number.
    unsigned given = choice.best ? 1 : 0;
    given += choice.level.empty() ? 0 : 1;
    level = kDefaultLevel;
    if (choice.best)
        level = kBestLevel;
    for (int n = kMinLevel; n <= kBestLevel; n++) {
        given += choice.shortLevels[n];
        if (choice.shortLevels[n] != 0)
            level = n;
    }
    if (given > 1) {
        UsageError(io, "--level, --best and -1 ... -9 exclude each other");
        return false;
    }
    if (!choice.level.empty()) {
        uint32_t value = 0;
        if (!ParseU32(choice.level, value) || value < uint32_t(kMinLevel) ||
            value > uint32_t(kBestLevel)) {
            UsageError(io, "--level needs a number from " + std::to_string(kMinLevel) + " to " +
                               std::to_string(kBestLevel));
            return false;
        }
        level = int(value);
    }
    return true;
}

// The encoder calls the progress function a few times a second at most.
void AttachCompressProgress(CommandIo& io, const std::string& path, EncoderOptions& options)
{
    if (!io.ShowProgress())
        return;
    std::FILE* err = io.err;
    // err and path are captured by value because the callback outlives this call. The percentage
    // rounds down, so 999 of 1000 shows 99%, and a total of zero counts as complete instead of
    // dividing by zero. The carriage return rewrites the line until done reaches total, when a
    // newline ends it.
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
