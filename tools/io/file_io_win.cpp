// Reading an input file whole and writing an output file safely, on
// Windows: the contract of file_io.h through the wide-character file
// calls, so that every file name, UTF-8 inside packboot, reaches the file
// system as the Unicode name it spells.
#include "tools/io/file_io.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/io/native_path.h"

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

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason,
                   uint64_t maxBytes)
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
    // A disk file's size is checked before a byte is read; a pipe or a
    // device is read up to the bound.
    LARGE_INTEGER size{};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) &&
        uint64_t(size.QuadPart) > maxBytes) {
        reason = InputTooLargeReason(maxBytes);
        ok = false;
    }
    ok = ok && ReadAllBounded(
                   [&](uint8_t* buffer, size_t capacity) -> long long {
                       DWORD n = 0;
                       if (!ReadFile(handle, buffer, DWORD(capacity), &n, nullptr)) {
                           reason = "read error";
                           return -1;
                       }
                       return n;
                   },
                   bytes, maxBytes, reason);
    CloseHandle(handle);
    if (!ok)
        std::vector<uint8_t>().swap(bytes);
    return ok;
}

void OutputFile::Discard()
{
    HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    if (handle_ != -1)
        CloseHandle(handle);
    handle_ = -1;
    if (!temp_.empty())
        DeleteFileW(PathFromUtf8(temp_).c_str());
    temp_.clear();
    stream_ = nullptr;
}

bool OutputFile::Open(const std::string& path, std::string& reason, Existing, std::FILE* standardOutput)
{
    Discard();
    path_ = path;
    if (path == "-") {
        stream_ = standardOutput;
        return true;
    }
    // The temporary file is created with CREATE_NEW under a fresh name, so
    // a file or link planted under that name is never opened, and two
    // writers never share one temporary file.
    const std::filesystem::path target = PathFromUtf8(path);
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        reason = "is a directory";
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    for (unsigned attempt = 0; handle_ == -1 && attempt < 100; attempt++) {
        std::string temp = path + ".packboot-tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(attempt);
        HANDLE handle = CreateFileW(PathFromUtf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<intptr_t>(handle);
            temp_ = temp;
            break;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (handle_ == -1) {
        reason = SystemReason(error);
        return false;
    }
    return true;
}

bool OutputFile::Write(const uint8_t* bytes, size_t length, std::string& reason)
{
    if (stream_ != nullptr) {
        if (std::fwrite(bytes, 1, length, stream_) != length) {
            reason = "write error";
            return false;
        }
        return true;
    }
    if (handle_ == -1) {
        reason = "not open";
        return false;
    }
    size_t done = 0;
    while (done < length) {
        DWORD want = length - done > kChunkBytes ? kChunkBytes : DWORD(length - done);
        DWORD n = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes + done, want, &n, nullptr) || n == 0) {
            reason = SystemReason(GetLastError());
            Discard();
            return false;
        }
        done += n;
    }
    return true;
}

bool OutputFile::Commit(std::string& reason)
{
    if (stream_ != nullptr) {
        bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
        if (!ok)
            reason = "write error";
        stream_ = nullptr;
        return ok;
    }
    if (handle_ == -1) {
        reason = "not open";
        return false;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    if (!CloseHandle(handle)) {
        reason = SystemReason(GetLastError());
        Discard();
        return false;
    }
    if (!MoveFileExW(PathFromUtf8(temp_).c_str(), PathFromUtf8(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        reason = SystemReason(GetLastError());
        Discard();
        return false;
    }
    temp_.clear();
    return true;
}

}  // namespace packboot
