// Packed-block helpers shared by the commands that make or read blocks
// (pack, unpack, build, list, verify, extract): making a block from a
// payload, the compression progress line, and the one wording of a block's
// failed check.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "payload/packed_block.h"
#include "tools/cli.h"
#include "tools/encoder/encoder.h"

namespace packboot {

// The compression level as the command line gives it: --level N, --best,
// or -1 ... -9 (short for --level 1 ... --level 9). At most one of them.
// With it, the encoder's threads and memory: --threads N (or the
// environment's PACKBOOT_THREADS) and --memory LIMIT.
struct LevelChoice {
    std::string level;          // --level N, "" when not given
    bool best = false;          // --best
    unsigned shortLevels[10]{}; // how often each of -1 ... -9 was given
    std::string threads;        // --threads N, "" when not given
    std::string memory;         // --memory LIMIT, "" when not given
};

// Declares --level, --best, -1 ... -9, --threads and --memory on a
// command, bound to choice.
void AddLevelOptions(CLI::App& app, LevelChoice& choice);

// The level chosen (kDefaultLevel when none). On a conflict or a --level
// that is not a number from 1 to 9 prints the usage error and returns false.
bool ResolveLevel(const LevelChoice& choice, CommandIo& io, int& level);

// The level, threads and memory limit chosen, into options. Threads: --threads,
// else PACKBOOT_THREADS, else one per core. On a bad value prints the usage
// error and returns false.
bool ResolveEncoderOptions(const LevelChoice& choice, CommandIo& io, EncoderOptions& options);

// Checks before any work that a --memory limit holds inputBytes of input
// and what the encoder needs for it at least; prints why not and returns
// false. The encoder is then given what the limit leaves beside the input.
bool FitMemoryLimit(CommandIo& io, const std::string& path, uint64_t inputBytes,
                    EncoderOptions& options);

// "512M", "2G", "1048576": a byte count with an optional K, M or G (binary
// multiples), overflow-checked.
bool ParseByteCount(std::string_view text, uint64_t& bytes);

// A packed block for input: compressed with options when compress is set
// and the stream is strictly smaller than the input (equal lengths would
// read as a stored block), stored otherwise. Shows progress for path.
std::vector<uint8_t> MakePackedBlock(const std::vector<uint8_t>& input, bool compress,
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

// "block is shorter than its header says", "CRC-32 mismatch", ...
const char* PackedCheckReason(PackedCheck check);

}  // namespace packboot
