// Writing an output file safely, on Windows: the contract of
// output_file.h through the wide-character file
// calls, so that every file name, UTF-8 inside packboot, reaches the file
// system as the Unicode name it spells. An output that is a device or a
// pipe (NUL, CON, COM1, \\.\pipe\NAME) is written into; Ctrl+C, Ctrl+Break
// and a closed console window remove the temporary file of an output
// being replaced.
#include "tools/io/output_file.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/io/native_path.h"
#include "tools/io/windows_error.h"

namespace packboot {

namespace {

// Largest single ReadFile or WriteFile request.
constexpr DWORD kChunkBytes = 1u << 30;

// ---- interruption: temporary files removed on Ctrl+C -------------------
//
// Windows runs a console control handler on a thread of its own while the
// main thread goes on, so the list of open temporary files is guarded by a
// lock. Creating a temporary file and listing it, renaming it into place or
// removing it and striking it off happen under the lock. The handler takes
// the lock, deletes every listed file and never gives the lock back: no
// temporary file is made or renamed after it, whatever the main thread was
// doing, and ends the process. The files are opened with FILE_SHARE_DELETE,
// so one the main thread is still writing is deleted when its handle
// closes, as the process ends.

constexpr int kTempSlots = 16;
SRWLOCK gTempLock = SRWLOCK_INIT;
std::wstring gTempPaths[kTempSlots];  // "" when the slot is free

BOOL WINAPI RemoveTemporariesOnInterrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    AcquireSRWLockExclusive(&gTempLock);
    for (std::wstring& path : gTempPaths)
        if (!path.empty())
            DeleteFileW(path.c_str());
    // Ended as the system's own handler ends a process on Ctrl+C, with
    // STATUS_CONTROL_C_EXIT, so no caller takes the run for a success (Wine's
    // own handler exits 0), and at once: the main thread may hold a lock
    // that an orderly exit would wait for.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// Lists path; -1 when every slot is taken (the file is then not removed
// on an interruption). Called with the lock held.
int ListTemporary(const std::wstring& path)
{
    static bool installed = SetConsoleCtrlHandler(RemoveTemporariesOnInterrupt, TRUE) != 0;
    (void)installed;
    for (int i = 0; i < kTempSlots; i++) {
        if (gTempPaths[i].empty()) {
            gTempPaths[i] = path;
            return i;
        }
    }
    return -1;
}

// Called with the lock held.
void StrikeTemporary(int slot)
{
    if (slot >= 0)
        gTempPaths[slot].clear();
}

// Holds the temporary files' lock for its lifetime.
class TemporaryListLock {
public:
    TemporaryListLock() { AcquireSRWLockExclusive(&gTempLock); }
    ~TemporaryListLock() { ReleaseSRWLockExclusive(&gTempLock); }
    TemporaryListLock(const TemporaryListLock&) = delete;
    TemporaryListLock& operator=(const TemporaryListLock&) = delete;
};

// The output path opened for writing into, when it is a device or a pipe;
// INVALID_HANDLE_VALUE when it is a disk file, or nothing is there (or it
// cannot be opened: the replacing route then gives the reason).
HANDLE OpenDeviceOutput(const std::filesystem::path& target)
{
    HANDLE handle = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace

void OutputFile::Discard()
{
    TemporaryListLock lock;
    HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    if (handle_ != -1)
        CloseHandle(handle);
    handle_ = -1;
    if (!temp_.empty())
        DeleteFileW(PathFromUtf8(temp_).c_str());
    StrikeTemporary(slot_);
    slot_ = -1;
    temp_.clear();
    stream_ = nullptr;
}

bool OutputFile::OpenPath(std::string& reason, Existing existing)
{
    const std::filesystem::path target = PathFromUtf8(path_);
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        reason = "is a directory";
        return false;
    }
    if (existing == Existing::WriteIntoSpecial) {
        // A device or a pipe gets the bytes; it is never replaced.
        HANDLE device = OpenDeviceOutput(target);
        if (device != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<intptr_t>(device);
            return true;
        }
    }
    // The temporary file is created with CREATE_NEW under a fresh name, so
    // a file or link planted under that name is never opened, and two
    // writers never share one temporary file.
    TemporaryListLock lock;
    DWORD error = ERROR_SUCCESS;
    for (unsigned attempt = 0; handle_ == -1 && attempt < 100; attempt++) {
        std::string temp = path_ + ".packboot-tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(attempt);
        const std::filesystem::path tempPath = PathFromUtf8(temp);
        HANDLE handle = CreateFileW(tempPath.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<intptr_t>(handle);
            temp_ = temp;
            slot_ = ListTemporary(tempPath.wstring());
            break;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (handle_ == -1) {
        reason = error == ERROR_PATH_NOT_FOUND ? MissingFolderReason(path_) : WindowsErrorReason(error);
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
            reason = WindowsErrorReason(GetLastError());
            Discard();
            return false;
        }
        done += n;
    }
    return true;
}

bool OutputFile::WriteAt(uint64_t offset, const uint8_t* bytes, size_t length, std::string& reason)
{
    if (!CanWriteAt() || handle_ == -1) {
        reason = "cannot write back into this output";
        return false;
    }
    size_t done = 0;
    while (done < length) {
        OVERLAPPED at{};
        at.Offset = DWORD(offset + done);
        at.OffsetHigh = DWORD((offset + done) >> 32);
        DWORD want = length - done > kChunkBytes ? kChunkBytes : DWORD(length - done);
        DWORD n = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes + done, want, &n, &at) || n == 0) {
            reason = WindowsErrorReason(GetLastError());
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
        reason = WindowsErrorReason(GetLastError());
        Discard();
        return false;
    }
    if (temp_.empty())
        return true;  // a device or a pipe, written into
    {
        TemporaryListLock lock;
        if (MoveFileExW(PathFromUtf8(temp_).c_str(), PathFromUtf8(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
            StrikeTemporary(slot_);
            slot_ = -1;
            temp_.clear();
            return true;
        }
        reason = WindowsErrorReason(GetLastError());
    }
    Discard();
    return false;
}

}  // namespace packboot
