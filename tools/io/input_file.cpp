// What InputFile does the same way on every system; see input_file.h.
#include "tools/io/input_file.h"

#include "tools/io/whole_file.h"

#include <new>

namespace packboot {

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_), size_(other.size_)
{
    // The source gives up the handle, so its destructor's Close finds -1 and leaves open the
    // handle this object now owns.
    other.handle_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    if (this != &other) {
        // Releases the handle held so far, which would leak once overwritten; the test above keeps
        // self-assignment from closing the handle it is about to keep.
        Close();
        handle_ = other.handle_;
        size_ = other.size_;
        other.handle_ = -1;
    }
    return *this;
}

// Reads on from the current position, so after an earlier Read call Rewind first.
bool InputFile::ReadAll(std::vector<uint8_t>& bytes, uint64_t maxBytes, std::string& reason)
{
    bytes.clear();
    if (size_ > maxBytes) {
        reason = InputTooLargeReason(maxBytes);
        return false;
    }
    try {
        bytes.resize(size_t(size_));
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
    size_t done = 0;
    // Read may deliver less than asked, so each pass continues at done.
    while (done < bytes.size()) {
        size_t got = 0;
        if (!Read(std::span<uint8_t>(bytes).subspan(done), got, reason))
            return false;
        if (got == 0) {
            reason = "the file became shorter while it was read";
            return false;
        }
        done += got;
    }
    // Asks for one byte past the recorded size; only got = 0 proves the end was reached.
    uint8_t extra = 0;
    size_t more = 0;
    if (!Read(std::span<uint8_t>(&extra, 1), more, reason))
        return false;
    if (more != 0) {
        reason = "the file grew while it was read";
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason, uint64_t maxBytes)
{
    bytes.clear();
    InputFile file;
    if (file.Open(path, reason) && file.ReadAll(bytes, maxBytes, reason))
        return true;
    std::vector<uint8_t>().swap(bytes);
    return false;
}

bool RegularFileSize(const std::string& path, uint64_t& size, std::string& reason)
{
    InputFile file;
    if (!file.Open(path, reason))
        return false;
    size = file.Size();
    return true;
}

}  // namespace packboot
