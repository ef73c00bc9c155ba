// Read-only file mappings with the Windows file mapping calls; see
// mapped_file.h.
#include "tools/io/mapped_file.h"

#include <windows.h>

#include "tools/io/input_file.h"
#include "tools/io/windows_error.h"

namespace packboot {

bool MappedFile::Map(const InputFile& file, std::string& reason)
{
    HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(file.NativeHandle()), nullptr, PAGE_READONLY,
                                        0, 0, nullptr);
    if (mapping == nullptr) {
        reason = "cannot map the file: " + WindowsErrorReason(GetLastError());
        return false;
    }
    const void* at = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (at == nullptr) {
        reason = "cannot map the file: " + WindowsErrorReason(GetLastError());
        CloseHandle(mapping);
        return false;
    }
    mapping_ = reinterpret_cast<intptr_t>(mapping);
    data_ = static_cast<const uint8_t*>(at);
    size_ = size_t(file.Size());
    return true;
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
