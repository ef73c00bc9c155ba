// The compression options: level, threads and memory limit.
#include "tools/options/compression_options.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <string>

#include "tools/text/numbers.h"

namespace packboot {

void AddLevelOptions(CLI::App& app, LevelChoice& choice)
{
    app.add_option("--level", choice.level,
                   "compression level, 1 (fastest) to 9 (smallest); -1 ... -9 are short for it")
        ->type_name("N")
        ->default_str(std::to_string(kDefaultLevel));
    app.add_flag("--best", choice.best, "the smallest output: --level " + std::to_string(kBestLevel));
    for (int n = kMinLevel; n <= kBestLevel; n++)
        app.add_flag("-" + std::to_string(n), choice.shortLevels[n])->group("");
    app.add_option("--threads", choice.threads,
                   "threads that compress (the output is the same for every number); "
                   "default: PACKBOOT_THREADS, else one per core")
        ->type_name("N");
    app.add_option("--memory", choice.memory,
                   "the most memory compression may take, input included (e.g. 512M, 2G); "
                   "a low limit gives a larger output; default: no limit")
        ->type_name("LIMIT");
}

namespace {

constexpr uint32_t kMaxThreads = 1024;  // more is surely a typing error

// Threads from text; false unless a number from 1 to kMaxThreads.
bool ParseThreads(std::string_view text, unsigned& threads)
{
    uint32_t value = 0;
    if (!ParseU32(text, value) || value < 1 || value > kMaxThreads)
        return false;
    threads = value;
    return true;
}

}  // namespace

bool ResolveEncoderOptions(const LevelChoice& choice, CommandIo& io, EncoderOptions& options)
{
    if (!ResolveLevel(choice, io, options.level))
        return false;
    options.threads = 0;
    if (!choice.threads.empty()) {
        if (!ParseThreads(choice.threads, options.threads)) {
            UsageError(io, "--threads needs a number from 1 to " + std::to_string(kMaxThreads));
            return false;
        }
    } else if (const char* env = std::getenv("PACKBOOT_THREADS"); env != nullptr && *env != 0) {
        if (!ParseThreads(env, options.threads)) {
            UsageError(io, "PACKBOOT_THREADS needs a number from 1 to " + std::to_string(kMaxThreads) +
                               ", not " + env);
            return false;
        }
    }
    options.memoryLimit = 0;
    if (!choice.memory.empty() && (!ParseByteCount(choice.memory, options.memoryLimit) ||
                                   options.memoryLimit == 0)) {
        UsageError(io, "--memory needs a byte count above 0 such as 512M or 2G, not " + choice.memory);
        return false;
    }
    return true;
}

bool FitMemoryLimit(CommandIo& io, const std::string& path, uint64_t inputBytes,
                    EncoderOptions& options)
{
    if (options.memoryLimit == 0)
        return true;
    const uint64_t least = inputBytes + EncoderMinimumMemory(inputBytes);
    if (options.memoryLimit < least) {
        const uint64_t mib = 1 << 20;
        PrintError(io, "cannot compress", path,
                   "--memory " + std::to_string(options.memoryLimit) + " bytes cannot hold it: " +
                       std::to_string(inputBytes) + " bytes of input need at least " +
                       std::to_string((least + mib - 1) / mib) + "M");
        return false;
    }
    options.memoryLimit -= inputBytes;
    return true;
}

bool ResolveLevel(const LevelChoice& choice, CommandIo& io, int& level)
{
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


}  // namespace packboot
