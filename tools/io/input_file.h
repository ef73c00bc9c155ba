// Inputs that must be regular files, opened without waiting and read in
// pieces: every file a command reads (the files `build` takes, the input
// of compress, pack, unpack and decode through ReadWholeFile).
//
// Opening never blocks: a FIFO with no writer, a device or a socket is
// refused at once ("not a regular file"), before a byte is read, and so is
// a folder. The size comes from the file's metadata, so sizes can be added
// up and refused before anything is read. input_file_posix.cpp and
// input_file_win.cpp implement it with each system's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace packboot {

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    ~InputFile() { Close(); }

    // Opens path for reading; fails with reason ("No such file or
    // directory", "is a directory", "not a regular file", ...).
    bool Open(const std::string& path, std::string& reason);
    // Bytes the file had when it was opened.
    uint64_t Size() const { return size_; }
    // Up to into.size() bytes from where the last read ended; got = 0 at
    // the end of the file.
    bool Read(std::span<uint8_t> into, size_t& got, std::string& reason);
    // Back to the first byte.
    bool Rewind(std::string& reason);
    // The whole file, which must still have the size it was opened with
    // and at most maxBytes.
    bool ReadAll(std::vector<uint8_t>& bytes, uint64_t maxBytes, std::string& reason);
    void Close();
    // The descriptor (POSIX) or HANDLE (Windows); -1 when closed.
    intptr_t NativeHandle() const { return handle_; }

private:
    intptr_t handle_ = -1;  // descriptor, or Windows HANDLE; -1 when none
    uint64_t size_ = 0;
};

// The size of the regular file at path, from its metadata alone; fails as
// InputFile::Open does.
bool RegularFileSize(const std::string& path, uint64_t& size, std::string& reason);

}  // namespace packboot
