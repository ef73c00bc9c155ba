// Read-only file mappings with mmap; see mapped_file.h.
#include "tools/io/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "tools/io/input_file.h"

namespace packboot {

bool MappedFile::Map(const InputFile& file, std::string& reason)
{
    void* at = mmap(nullptr, size_t(file.Size()), PROT_READ, MAP_PRIVATE, int(file.NativeHandle()), 0);
    if (at == MAP_FAILED) {
        reason = std::strerror(errno);
        return false;
    }
    data_ = static_cast<const uint8_t*>(at);
    size_ = size_t(file.Size());
    return true;
}

MappedFile::~MappedFile()
{
    if (data_ != nullptr)
        munmap(const_cast<uint8_t*>(data_), size_);
}

void MappedFile::Release(std::span<const uint8_t> range) const
{
    // Whole pages inside the range only: a page shared with bytes still in
    // use stays (they would only be read again, but there is no need).
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t first = (uintptr_t(range.data()) + page - 1) & ~(page - 1);
    uintptr_t last = (uintptr_t(range.data()) + range.size()) & ~(page - 1);
    if (range.empty() || last <= first)
        return;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace packboot
