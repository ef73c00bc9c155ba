// Writing an output file where the user pointed, with POSIX calls. See
// output_file.h for the rules.
#include "tools/io/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace packboot {

namespace {

std::string ErrnoText(int error) { return std::strerror(error != 0 ? error : EIO); }

// ---- interruption: temporary files removed on the signals that end us ---
//
// Each open temporary file is listed in a fixed table that the signal
// handler can walk with async-signal-safe calls only (unlink, signal,
// raise). A slot's path is written before the slot is marked in use, and
// the mark is cleared only after the file is renamed or removed.

constexpr int kTempSlots = 16;
constexpr size_t kTempPathMax = 4096;
char gTempPaths[kTempSlots][kTempPathMax];
std::atomic<bool> gTempInUse[kTempSlots];  // read by the handler
std::atomic<bool> gTempClaimed[kTempSlots];  // taken by an OutputFile

extern "C" void RemoveTemporariesAndDie(int signal)
{
    for (int i = 0; i < kTempSlots; i++)
        if (gTempInUse[i].load())
            unlink(gTempPaths[i]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallInterruptHandlers()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    // Every signal whose default is to end the process: a closed terminal
    // or ssh session (HUP), Ctrl+C and Ctrl+\ (INT, QUIT), a reader gone
    // from a pipe (PIPE), kill (TERM).
    static const int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
    for (int s : kEndingSignals) {
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        for (int other : kEndingSignals)
            sigaddset(&action.sa_mask, other);
        struct sigaction old {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
    }
}

int RegisterTemporary(const std::string& path)
{
    if (path.size() >= kTempPathMax)
        return -1;
    InstallInterruptHandlers();
    for (int i = 0; i < kTempSlots; i++) {
        if (gTempClaimed[i].exchange(true))
            continue;
        std::memcpy(gTempPaths[i], path.c_str(), path.size() + 1);
        gTempInUse[i].store(true);
        return i;
    }
    return -1;
}

void ReleaseTemporary(int slot)
{
    if (slot < 0)
        return;
    gTempInUse[slot].store(false);
    gTempClaimed[slot].store(false);
}

// Bytes one write call takes at most. One call for a whole large payload
// makes the kernel find page-cache room for all of it at once, which was
// up to three times slower for 64 MiB than the same bytes in calls of the
// size cp and dd use (bench/encoder-figures.sh, random data).
constexpr size_t kWriteChunk = size_t(1) << 20;

// Writes all of bytes to fd, retrying short writes and EINTR.
bool WriteAll(int fd, const uint8_t* bytes, size_t length, std::string& reason)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, std::min(kWriteChunk, length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = ErrnoText(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

void OutputFile::Discard()
{
    if (handle_ >= 0)
        close(int(handle_));
    handle_ = -1;
    if (!temp_.empty())
        unlink(temp_.c_str());
    ReleaseTemporary(slot_);
    slot_ = -1;
    temp_.clear();
    stream_ = nullptr;
}

bool OutputFile::OpenPath(std::string& reason, Existing existing)
{
    // Whatever is there is looked at only when it may be written into; to
    // replace, the rename does all (and refuses a directory).
    struct stat st {};
    int found = existing == Existing::WriteIntoSpecial ? stat(path_.c_str(), &st) : -1;
    if (found == 0 && S_ISDIR(st.st_mode)) {
        reason = "is a directory";
        return false;
    }
    if (found == 0 && !S_ISREG(st.st_mode)) {
        // A device, a FIFO or a socket: the bytes go into it; it is never
        // replaced (nor truncated: a device has nothing to truncate).
        handle_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (handle_ < 0) {
            reason = ErrnoText(errno);
            return false;
        }
        return true;
    }
    // The temporary file is created with O_EXCL under a fresh name, so a
    // link planted under that name is never followed, and two writers never
    // share one temporary file.
    for (unsigned attempt = 0; handle_ < 0 && attempt < 100; attempt++) {
        static const std::string pid = std::to_string(getpid());
        temp_ = path_ + ".packboot-tmp-" + pid + "-" + std::to_string(attempt);
        // Listed before it exists, so an interruption at any point finds it.
        slot_ = RegisterTemporary(temp_);
        handle_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle_ < 0) {
            int error = errno;
            ReleaseTemporary(slot_);
            slot_ = -1;
            temp_.clear();
            if (error != EEXIST) {
                reason = error == ENOENT ? MissingFolderReason(path_) : ErrnoText(error);
                return false;
            }
        }
    }
    if (handle_ < 0) {
        reason = "no free temporary file name beside it";
        return false;
    }
    return true;
}

bool OutputFile::Write(const uint8_t* bytes, size_t length, std::string& reason)
{
    if (stream_ != nullptr) {
        if (std::fwrite(bytes, 1, length, stream_) != length) {
            reason = ErrnoText(errno);
            return false;
        }
        return true;
    }
    if (handle_ < 0) {
        reason = "not open";
        return false;
    }
    if (!WriteAll(int(handle_), bytes, length, reason)) {
        Discard();
        return false;
    }
    return true;
}

bool OutputFile::WriteAt(uint64_t offset, const uint8_t* bytes, size_t length, std::string& reason)
{
    if (!CanWriteAt() || handle_ < 0) {
        reason = "cannot write back into this output";
        return false;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = pwrite(int(handle_), bytes + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = ErrnoText(n < 0 ? errno : ENOSPC);
            Discard();
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool OutputFile::Commit(std::string& reason)
{
    if (stream_ != nullptr) {
        bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
        if (!ok)
            reason = ErrnoText(errno);
        stream_ = nullptr;
        return ok;
    }
    if (handle_ < 0) {
        reason = "not open";
        return false;
    }
    int fd = int(handle_);
    handle_ = -1;
    if (close(fd) != 0) {
        reason = ErrnoText(errno);
        Discard();
        return false;
    }
    if (temp_.empty())
        return true;
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        reason = ErrnoText(errno);
        Discard();
        return false;
    }
    ReleaseTemporary(slot_);
    slot_ = -1;
    temp_.clear();
    return true;
}

}  // namespace packboot
