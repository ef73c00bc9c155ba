// Regular input files, and any file read whole, with POSIX calls; see
// input_file.h and whole_file.h.
#include "tools/io/input_file.h"
#include "tools/io/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace packboot {

namespace {

std::string ErrnoText(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason,
                   uint64_t maxBytes)
{
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        reason = ErrnoText(errno);
    else if (S_ISDIR(st.st_mode)) {
        reason = "is a directory";
        ok = false;
    } else if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > maxBytes) {
        reason = InputTooLargeReason(maxBytes);
        ok = false;
    }
    try {
        if (ok && S_ISREG(st.st_mode))
            bytes.reserve(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        ok = false;
    }
    // A pipe or a device has no size to check: it is read up to the bound
    // (and so is a regular file that grows while it is read).
    ok = ok && ReadAllBounded(
                   [&](uint8_t* buffer, size_t capacity) -> long long {
                       for (;;) {
                           ssize_t n = read(fd, buffer, capacity);
                           if (n >= 0 || errno != EINTR) {
                               if (n < 0)
                                   reason = ErrnoText(errno);
                               return n;
                           }
                       }
                   },
                   bytes, maxBytes, reason);
    close(fd);
    if (!ok)
        std::vector<uint8_t>().swap(bytes);
    return ok;
}

bool InputFile::Open(const std::string& path, std::string& reason)
{
    Close();
    // O_NONBLOCK: opening a FIFO that no one writes to returns at once
    // instead of waiting for a writer; a regular file ignores the flag.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        reason = ErrnoText(errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
        close(fd);
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    handle_ = fd;
    size_ = uint64_t(st.st_size);
    return true;
}

bool InputFile::Read(std::span<uint8_t> into, size_t& got, std::string& reason)
{
    got = 0;
    for (;;) {
        ssize_t n = read(int(handle_), into.data(), into.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = ErrnoText(errno);
            return false;
        }
        got = size_t(n);
        return true;
    }
}

bool InputFile::Rewind(std::string& reason)
{
    if (lseek(int(handle_), 0, SEEK_SET) != 0) {
        reason = ErrnoText(errno);
        return false;
    }
    return true;
}

void InputFile::Close()
{
    if (handle_ >= 0)
        close(int(handle_));
    handle_ = -1;
    size_ = 0;
}

}  // namespace packboot
