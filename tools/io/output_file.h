// Output files of the packboot commands, written where the user pointed:
//   - "-" is standard output;
//   - an existing output that is not a regular file (a character device
//     such as /dev/null, a FIFO, a socket, /dev/stdout) is written into;
//   - anything else (a regular file, or a path that does not exist yet) is
//     written to a new temporary file beside it, created exclusively, and
//     renamed over the path once every byte is written and the file is
//     closed. A failed write, or a signal that ends the process (SIGHUP,
//     SIGINT, SIGQUIT, SIGPIPE, SIGTERM), leaves no temporary file and the
//     old file untouched.
// Every write and the final close are checked. output_file.cpp holds what is
// common, output_file_posix.cpp the rest with POSIX calls, output_file_win.cpp
// with the wide-character Windows calls
// (there the outputs written into are devices and pipes, such as NUL or
// \\.\pipe\NAME, and Ctrl+C, Ctrl+Break or closing the console window
// take the place of the signals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace packboot {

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
    // Open for a path other than "-" (path_ set): a device or pipe written
    // into, or a new temporary file beside path_.
    bool OpenPath(std::string& reason, Existing existing);
    void Discard();

    std::string path_;              // where the bytes go
    std::string temp_;              // the temporary file, when replacing
    intptr_t handle_ = -1;          // descriptor, or Windows HANDLE; -1 when none
    std::FILE* stream_ = nullptr;   // standard output, for "-"
    int slot_ = -1;                 // interruption registry slot of temp_
};

// Why an output cannot be made when its folder is missing, naming that
// folder: "its folder out/new does not exist". Either separator counts (on
// Windows both are one).
inline std::string MissingFolderReason(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    return "its folder " + folder + " does not exist";
}

// Open + Write + Commit for a whole buffer.
inline bool WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t length,
                           std::string& reason,
                           OutputFile::Existing existing = OutputFile::Existing::WriteIntoSpecial)
{
    OutputFile out;
    return out.Open(path, reason, existing) && out.Write(bytes, length, reason) &&
           out.Commit(reason);
}

}  // namespace packboot
