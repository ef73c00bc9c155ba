// The compression options every compressing command shares (compress,
// pack, build): the level, the encoder's threads and its memory limit, as
// the command line gives them, checked and turned into EncoderOptions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/encoder/encoder.h"
#include "tools/main/commands.h"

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

}  // namespace packboot
