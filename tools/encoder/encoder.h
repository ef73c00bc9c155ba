// The "JC" stream encoder: turns bytes into the smallest stream this tool
// can find for them at a given level. The result is always a complete
// stream (header, bit stream, end mark) that decodes to exactly the input.
//
// Output is deterministic: the same input, level and memory limit give the
// same bytes on every machine and for every thread count. The input is
// parsed in pieces, each on its own thread with the input before it as
// history, and each piece in segments of a fixed size that share one
// search tree; the boundaries depend on nothing but the input's length and
// the level, and each segment's tokens on nothing but the bytes.
// This file does not write packed blocks (tools/commands/make_block.cpp does) and
// does not decode (payload/stream_decoder.h does).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace packboot {

// Levels: 1 fastest ... 9 best. See kLevelTable in encoder.cpp.
constexpr int kMinLevel = 1;
constexpr int kDefaultLevel = 5;
constexpr int kBestLevel = 9;

// How the tokens are chosen.
enum class ParseKind {
    Optimal,  // the cheapest token sequence the match finder allows (levels >= 2)
    Greedy,   // the longest match at each position (level 1, and a test baseline)
};

struct EncoderOptions {
    int level = kDefaultLevel;  // kMinLevel..kBestLevel; out-of-range values are clamped
    // Overrides the level's parse kind when set (tests compare the two).
    bool forceGreedy = false;
    // Threads that parse segments; 0 means one per core of the machine.
    // Never changes the output.
    unsigned threads = 0;
    // Bytes the encoder may use beside the input, 0 for no limit. A limit
    // below the default need shortens the history each segment searches
    // (a smaller stream is traded for the bound); see EncoderMemory.
    uint64_t memoryLimit = 0;
    // Input bytes per segment, rounded to a multiple of 4 KiB. Part of what
    // the output depends on: the tool keeps the default; tests take small
    // segments to meet many segment boundaries in small inputs.
    uint32_t segmentBytes = 32u << 10;
    // Input bytes per piece (segments that share one search tree), rounded
    // to whole segments; 0 lets the input's length choose. Part of what
    // the output depends on, like segmentBytes.
    uint32_t pieceBytes = 0;
    // A stream longer than this many bytes is of no use to the caller: the
    // encoder gives up as soon as its stream is sure to be longer, and
    // returns no bytes. 0 for no bound.
    uint64_t mostBytes = 0;
    // Called with (input bytes done, input bytes total) at most a few times a
    // second and once at the end; may be empty.
    std::function<void(uint64_t done, uint64_t total)> progress;
};

// Bytes EncodeStream needs beside the input for an input of length bytes
// with these options (threads and memory limit taken into account), and the
// least it can need at all with the default segments; a memoryLimit below
// the least cannot be kept.
uint64_t EncoderMemory(uint64_t length, const EncoderOptions& options);
uint64_t EncoderMinimumMemory(uint64_t length);

struct EncodedStream {
    std::vector<uint8_t> bytes;  // the whole stream: 10-byte header and words
    uint64_t predictedBits = 0;  // bit count the parse computed from its cost model
    uint64_t writtenBits = 0;    // bits the writer actually emitted (end mark included); 0 when abandoned
    bool abandoned = false;      // longer than options.mostBytes: bytes is empty
};

// Encodes input (at most 4 GiB - 1 bytes) as a complete stream, or gives up
// past options.mostBytes. With a memoryLimit below EncoderMinimumMemory it
// still works within the least.
EncodedStream EncodeStream(std::span<const uint8_t> input, const EncoderOptions& options);

// The stream bytes only (none when abandoned).
std::vector<uint8_t> CompressStream(std::span<const uint8_t> input, const EncoderOptions& options);

}  // namespace packboot
