// Reading an input file whole and writing an output file safely.
#include "tools/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace packboot {

// If the path is a directory or can't be opened, bytes keeps its old contents; after a read error
// it holds what was read so far.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason)
{
    std::error_code ec;
    // On Linux a directory can be opened for reading and fails only at the first read, so it is
    // caught here. A missing path yields false and gets its reason from fopen.
    if (std::filesystem::is_directory(path, ec)) {
        reason = "is a directory";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the close.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        reason = "read error";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t length,
                    std::string& reason)
{
    // The temporary file is created with O_EXCL under a fresh name, so a
    // link planted under that name is never followed, and two writers never
    // share one temporary file.
    std::filesystem::path target(path);
    std::filesystem::path temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; attempt++) {
        temp = target;
        temp += ".packboot-tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another attempt; other errors would recur.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, length - done);
        // An interrupted call wrote nothing and is repeated; a short write goes on from done.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bool ok = done == length;
    if (!ok)
        reason = std::strerror(errno ? errno : EIO);
    // Closing can report a delayed write error, so it counts as failure, but an earlier reason is
    // kept.
    if (close(fd) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        reason = ec.message();
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace packboot
