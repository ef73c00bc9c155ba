// Packed-block helpers shared by the commands that make or read blocks
// (pack, unpack, build, list, verify, extract): making a block from a
// payload, the compression progress line, and the one wording of a block's
// failed check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "payload/packed_block.h"
#include "tools/cli.h"
#include "tools/encoder/encoder.h"

namespace packboot {

// The compression level as the command line gives it: --level N, --best,
// or -1 ... -9 (short for --level 1 ... --level 9). At most one of them.
struct LevelChoice {
    std::string level;          // --level N, "" when not given
    bool best = false;          // --best
    unsigned shortLevels[10]{}; // how often each of -1 ... -9 was given
};

// Declares --level, --best and -1 ... -9 on a command, bound to choice.
void AddLevelOptions(CLI::App& app, LevelChoice& choice);

// The level chosen (kDefaultLevel when none). On a conflict or a --level
// that is not a number from 1 to 9 prints the usage error and returns false.
bool ResolveLevel(const LevelChoice& choice, CommandIo& io, int& level);

// A packed block for input: compressed with options when compress is set
// and the stream is strictly smaller than the input (equal lengths would
// read as a stored block), stored otherwise. Shows progress for path.
std::vector<uint8_t> MakePackedBlock(const std::vector<uint8_t>& input, bool compress,
                                     EncoderOptions options, CommandIo& io,
                                     const std::string& path);

// Sets options.progress to a "compressing PATH: N%" line on standard error,
// only on a terminal (or with --progress) and only when not quiet.
void AttachCompressProgress(CommandIo& io, const std::string& path, EncoderOptions& options);

// "block is shorter than its header says", "CRC-32 mismatch", ...
const char* PackedCheckReason(PackedCheck check);

}  // namespace packboot
