// Regular input files with the wide-character Windows calls; see
// input_file.h.
#include "tools/io/input_file.h"

#include <windows.h>

#include <filesystem>

#include "tools/io/native_path.h"
#include "tools/io/windows_error.h"

namespace packboot {

namespace {

// Largest single ReadFile request.
constexpr size_t kReadChunk = size_t(1) << 30;

// path opened for reading, shared with other readers; INVALID_HANDLE_VALUE
// with reason for a device's name, a folder or a file that cannot be
// opened.
HANDLE OpenForReading(const std::string& path, std::string& reason)
{
    reason = DeviceNameProblem(path);
    if (!reason.empty())
        return INVALID_HANDLE_VALUE;
    const std::filesystem::path file = PathFromUtf8(path);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        reason = "is a directory";
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        reason = WindowsErrorReason(GetLastError());
    return handle;
}

}  // namespace

bool InputFile::Open(const std::string& path, std::string& reason)
{
    Close();
    HANDLE handle = OpenForReading(path, reason);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
        reason = "not a regular file";
        CloseHandle(handle);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(handle);
    size_ = uint64_t(size.QuadPart);
    return true;
}

bool InputFile::Read(std::span<uint8_t> into, size_t& got, std::string& reason)
{
    DWORD n = 0;
    // ReadFile takes a 32-bit count: a 4 GiB span would be cut to 0 and look like the end of the
    // file. Capped, it asks for 1 GiB and the caller loops.
    DWORD want = DWORD(into.size() < kReadChunk ? into.size() : kReadChunk);
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into.data(), want, &n, nullptr)) {
        reason = "read error";
        return false;
    }
    got = n;
    return true;
}

bool InputFile::Rewind(std::string& reason)
{
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), zero, nullptr, FILE_BEGIN)) {
        reason = "cannot seek";
        return false;
    }
    return true;
}

void InputFile::Close()
{
    // Open, move assignment and the destructor all call this, so a closed object must pass through
    // unharmed.
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    size_ = 0;
}

}  // namespace packboot
