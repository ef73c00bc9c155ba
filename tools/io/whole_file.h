// Whole-file input for the commands that take a file of any kind (compress,
// pack, unpack, decode, the project file): the size of a regular file is
// checked before a byte is read, and anything else (a pipe, a device) is
// read only up to the bound. input_file_posix.cpp and input_file_win.cpp
// implement ReadWholeFile with each system's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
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

// Reads the file at path whole. Fails, with reason, for a folder, for an
// input larger than maxBytes (checked before reading where the size is
// known), for a read error and when memory runs out.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason,
                   uint64_t maxBytes = kMaxReadBytes);

// The read loop of ReadWholeFile on both platforms: calls read(buffer,
// capacity) until it returns 0 (the end) or -1 (a failure, reason set), and
// fails once more than maxBytes have come. Out of memory is a failure too.
template <class ReadChunk>
bool ReadAllBounded(ReadChunk read, std::vector<uint8_t>& bytes, uint64_t maxBytes, std::string& reason)
{
    try {
        std::vector<uint8_t> chunk(1 << 16);
        for (;;) {
            long long n = read(chunk.data(), chunk.size());
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (bytes.size() + uint64_t(n) > maxBytes) {
                reason = InputTooLargeReason(maxBytes);
                return false;
            }
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        }
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
}

}  // namespace packboot
