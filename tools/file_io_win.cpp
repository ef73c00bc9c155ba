// Reading an input file whole and writing an output file safely, on
// Windows: the contract of file_io.h through the wide-character file
// calls, so that every file name, UTF-8 inside packboot, reaches the file
// system as the Unicode name it spells.
#include "tools/file_io.h"

#include <windows.h>

#include <filesystem>
#include <string>

#include "tools/native_path.h"

namespace packboot {

namespace {

// The reason for a failed file call, worded as the Linux tool words the
// common ones, so that messages read the same on both systems.
std::string SystemReason(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "No space left on device";
    default:
        break;
    }
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (length != 0 && text != nullptr) {
        reason = Utf8FromPath(std::filesystem::path(std::wstring(text, length)));
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                                   reason.back() == ' ' || reason.back() == '.'))
            reason.pop_back();
    }
    if (text != nullptr)
        LocalFree(text);
    return reason.empty() ? "Windows error " + std::to_string(code) : reason;
}

// Largest single ReadFile or WriteFile request.
constexpr DWORD kChunkBytes = 1u << 30;

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason)
{
    const std::filesystem::path file = PathFromUtf8(path);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        reason = "is a directory";
        return false;
    }
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = SystemReason(GetLastError());
        return false;
    }
    bytes.clear();
    bool ok = true;
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(handle, chunk.data(), DWORD(chunk.size()), &n, nullptr)) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    CloseHandle(handle);
    if (!ok) {
        reason = "read error";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t length,
                    std::string& reason)
{
    // The temporary file is created with CREATE_NEW under a fresh name, so
    // a file or link planted under that name is never opened, and two
    // writers never share one temporary file.
    const std::filesystem::path target = PathFromUtf8(path);
    std::filesystem::path temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 100; attempt++) {
        temp = target;
        temp += ".packboot-tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(attempt);
        handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        reason = SystemReason(error);
        return false;
    }
    size_t done = 0;
    while (done < length) {
        DWORD want = length - done > kChunkBytes ? kChunkBytes : DWORD(length - done);
        DWORD n = 0;
        if (!WriteFile(handle, bytes + done, want, &n, nullptr) || n == 0) {
            error = GetLastError();
            break;
        }
        done += n;
    }
    bool ok = done == length;
    if (!ok)
        reason = SystemReason(error);
    if (!CloseHandle(handle) && ok) {
        ok = false;
        reason = SystemReason(GetLastError());
    }
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ok = false;
        reason = SystemReason(GetLastError());
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace packboot
