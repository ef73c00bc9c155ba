// Whole-file input for the commands that read their input whole
// (compress, pack, unpack, decode): the same path as every other input
// (InputFile), so it must be a regular file (a FIFO, a device or a folder
// is refused at once, never waited on or read), and its size is checked
// from its metadata before a byte is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace packboot {

// The largest input the commands take: 32-bit length fields describe
// every size in the formats.
inline constexpr uint64_t kMaxReadBytes = 0xFFFFFFFFull;

// The reason given for an input above maxBytes.
inline std::string InputTooLargeReason(uint64_t maxBytes)
{
    if (maxBytes == kMaxReadBytes)
        return "larger than 4 GiB - 1 bytes";
    return "larger than " + std::to_string(maxBytes) + " bytes";
}

// Reads the regular file at path whole. Fails, with InputFile's reason, for
// anything that is no regular file, for an input larger than maxBytes
// (checked before reading), for a read error, for a file whose size
// changes while it is read and when memory runs out; bytes is then empty.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason,
                   uint64_t maxBytes = kMaxReadBytes);

}  // namespace packboot
