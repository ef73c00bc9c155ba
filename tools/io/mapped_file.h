// A file mapped read-only into memory, so that a large bootstrap is read
// where it lies instead of being copied: list, verify and extract look at
// its headers and directory, and walk its packs window by window, letting
// each window's pages go once it is done (Release), so the memory they
// take stays bounded whatever the file's size.
//
// Only regular files are mapped (input_file.h: nothing waits on a FIFO).
// mapped_file.cpp opens and checks the file; mapped_file_posix.cpp and
// mapped_file_win.cpp map it with each system's calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace packboot {

class InputFile;

class MappedFile {
public:
    // Maps the file at path, of at most maxBytes; nothing and reason on
    // failure.
    static std::shared_ptr<const MappedFile> Open(const std::string& path, uint64_t maxBytes,
                                                  std::string& reason);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const uint8_t> Bytes() const { return {data_, size_}; }
    // Lets the pages of range (inside Bytes) go; they are read from the
    // file again when touched. Nothing where the system keeps no such count.
    void Release(std::span<const uint8_t> range) const;

private:
    MappedFile() = default;
    // Maps the whole of file, which is open and not empty: data_, size_
    // (and mapping_) set, or false with reason.
    bool Map(const InputFile& file, std::string& reason);
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    [[maybe_unused]] intptr_t mapping_ = 0;  // Windows: the file mapping object
};

// Bytes a walk over a large range takes at a time before they are released.
inline constexpr size_t kMappedWindowSize = size_t(16) << 20;

// Calls visit for range in windows of kMappedWindowSize, releasing each
// window after it; stops and returns false when visit does.
template <class Visit>
bool VisitInWindows(const MappedFile* file, std::span<const uint8_t> range, Visit visit)
{
    for (size_t at = 0; at < range.size(); at += kMappedWindowSize) {
        std::span<const uint8_t> window = range.subspan(at, std::min(kMappedWindowSize, range.size() - at));
        bool going = visit(window);
        if (file != nullptr)
            file->Release(window);
        if (!going)
            return false;
    }
    return true;
}

}  // namespace packboot
