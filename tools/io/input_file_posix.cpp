// Regular input files with POSIX calls; see input_file.h.
#include "tools/io/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace packboot {

namespace {

std::string ErrnoText(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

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
