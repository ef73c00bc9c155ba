// Whole-file input and output for the packboot commands.
//
// Inputs are read with a bound: the size of a regular file is checked
// before a byte is read, and anything else (a pipe, a device) is read only
// up to the bound. Outputs go where the user pointed:
//   - "-" is standard output;
//   - an existing output that is not a regular file (a character device
//     such as /dev/null, a FIFO, a socket, /dev/stdout) is written into;
//   - anything else (a regular file, or a path that does not exist yet) is
//     written to a new temporary file beside it, created exclusively, and
//     renamed over the path once every byte is written and the file is
//     closed. A failed write, or a signal that ends the process (SIGHUP,
//     SIGINT, SIGQUIT, SIGPIPE, SIGTERM), leaves no temporary file and the
//     old file untouched.
// Every write and the final close are checked. file_io_posix.cpp implements
// this with POSIX calls, file_io_win.cpp with the wide-character Windows calls
// (there the outputs written into are devices and pipes, such as NUL or
// \\.\pipe\NAME, and Ctrl+C, Ctrl+Break or closing the console window
// take the place of the signals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// One output being written. Open it before the long work (compression),
// so a path that cannot be written is reported first and an interruption
// finds the temporary file to remove; then Write, then Commit. Destroying
// an uncommitted OutputFile removes its temporary file.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // How an existing path is treated.
    enum class Existing {
        WriteIntoSpecial,  // a device, FIFO or socket (links followed) is written into
        AlwaysReplace,     // whatever is there, a link included, is replaced
    };
    // standardOutput receives the bytes when path is "-".
    bool Open(const std::string& path, std::string& reason,
              Existing existing = Existing::WriteIntoSpecial, std::FILE* standardOutput = stdout);
    // Writes all of bytes, or fails with reason.
    bool Write(const uint8_t* bytes, size_t length, std::string& reason);
    // Writes bytes over bytes already written, at offset from the start;
    // only into a file of our own (CanWriteAt), not a stream or a device.
    bool WriteAt(uint64_t offset, const uint8_t* bytes, size_t length, std::string& reason);
    bool CanWriteAt() const { return stream_ == nullptr && !temp_.empty(); }
    // Closes the file and, for a replaced path, renames it into place.
    bool Commit(std::string& reason);

private:
    void Discard();

    std::string path_;              // where the bytes go
    std::string temp_;              // the temporary file, when replacing
    intptr_t handle_ = -1;          // descriptor, or Windows HANDLE; -1 when none
    std::FILE* stream_ = nullptr;   // standard output, for "-"
    int slot_ = -1;                 // interruption registry slot of temp_
};

// Open + Write + Commit for a whole buffer.
inline bool WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t length,
                           std::string& reason,
                           OutputFile::Existing existing = OutputFile::Existing::WriteIntoSpecial)
{
    OutputFile out;
    return out.Open(path, reason, existing) && out.Write(bytes, length, reason) &&
           out.Commit(reason);
}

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
