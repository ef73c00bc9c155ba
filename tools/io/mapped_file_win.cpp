// Read-only file mappings with the Windows file mapping calls; see
// mapped_file.h.
#include "tools/io/mapped_file.h"

#include <windows.h>

#include "tools/io/whole_file.h"
#include "tools/io/input_file.h"

namespace packboot {

std::shared_ptr<const MappedFile> MappedFile::Open(const std::string& path, uint64_t maxBytes, std::string& reason)
{
    InputFile file;
    if (!file.Open(path, reason))
        return nullptr;
    if (file.Size() > maxBytes) {
        reason = InputTooLargeReason(maxBytes);
        return nullptr;
    }
    std::shared_ptr<MappedFile> mapped(new MappedFile());
    if (file.Size() == 0)
        return mapped;
    HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(file.NativeHandle()), nullptr, PAGE_READONLY,
                                        0, 0, nullptr);
    if (mapping == nullptr) {
        reason = "cannot map the file (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    const void* at = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (at == nullptr) {
        reason = "cannot map the file (Windows error " + std::to_string(GetLastError()) + ")";
        CloseHandle(mapping);
        return nullptr;
    }
    mapped->mapping_ = reinterpret_cast<intptr_t>(mapping);
    mapped->data_ = static_cast<const uint8_t*>(at);
    mapped->size_ = size_t(file.Size());
    return mapped;
}

MappedFile::~MappedFile()
{
    if (data_ != nullptr)
        UnmapViewOfFile(data_);
    if (mapping_ != 0)
        CloseHandle(reinterpret_cast<HANDLE>(mapping_));
}

void MappedFile::Release(std::span<const uint8_t> range) const
{
    // Pages of a read-only view leave the working set when unlocked; the
    // system may keep them cached, but they no longer count as ours.
    if (!range.empty())
        VirtualUnlock(const_cast<uint8_t*>(range.data()), range.size());
}

}  // namespace packboot
