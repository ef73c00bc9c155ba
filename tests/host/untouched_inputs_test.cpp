// packboot build and the inputs it must never overwrite, wait on or read
// needlessly, run as real processes (the packboot executable) so that a
// wait, a read or a signal is the program's own: the project file stays
// intact when it would be the output, nothing that is no regular file
// (a FIFO without a writer, a device) is waited on or read, sizes are
// refused from metadata before any byte is read, every signal that ends
// the process removes the temporary output, and many version texts are
// refused in linear time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_folder.h"

extern char** environ;

namespace packboot {
namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(PACKBOOT_BIN_DIR) + "/packboot";
const std::string kInstaller = std::string(PACKBOOT_BIN_DIR) + "/demo-installer.exe";

struct ToolRun {
    int status = -1;       // exit status, or 128 + signal
    long peakKb = 0;       // the child's peak resident memory
    double cpuSeconds = 0; // user + system time of the child
    double wallSeconds = 0;
    std::string err;       // standard error
};

// Starts packboot with args, standard error to errPath; the pid.
pid_t Start(const std::vector<std::string>& args, const std::string& errPath)
{
    std::vector<std::string> all = {kTool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The signals under test start at their defaults, whatever this
    // process inherited (a shell may ignore some).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    posix_spawn(&pid, kTool.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for pid at most `limit`; a child still running then is killed
// (the test has failed: it waited on something).
ToolRun Finish(pid_t pid, const std::string& errPath, std::chrono::steady_clock::time_point started,
           std::chrono::seconds limit)
{
    ToolRun r;
    int wstatus = 0;
    struct rusage usage {};
    for (;;) {
        pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() - started > limit) {
            ADD_FAILURE() << "still running after " << limit.count() << " s: it waits";
            kill(pid, SIGKILL);
            wait4(pid, &wstatus, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.peakKb = usage.ru_maxrss;
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream in(errPath);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

class UntouchedInputs : public test::TestFolder {
protected:
    ToolRun RunTool(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const std::string errPath = Path("stderr.txt");
        auto started = std::chrono::steady_clock::now();
        return Finish(Start(args, errPath), errPath, started, limit);
    }
    std::string Write(const std::string& name, const std::string& text)
    {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    std::string Sparse(const std::string& name, uint64_t size)
    {
        std::ofstream(Path(name), std::ios::binary).close();
        EXPECT_EQ(truncate(Path(name).c_str(), off_t(size)), 0);
        return Path(name);
    }
    std::string Fifo(const std::string& name)
    {
        EXPECT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
        return Path(name);
    }
};

// Each input packboot must refuse without harm: the project file named as
// the output (in itself or by -o) stays as it was; a FIFO without a
// writer (as the project file, a pack, a named payload, the icon, a
// payload folder's entry) and a device (as a pack, the icon) are refused
// at once with one line, without reading (the peak memory stays small:
// /dev/zero gives 4 GiB to whoever reads it), and so are packs whose sizes
// add up past what a bootstrap holds. Hunts: the project file overwritten
// with the bootstrap, an open() that waits for a FIFO's writer forever, a
// device or a large pack read whole before its size is looked at.
TEST_F(UntouchedInputs, AreRefusedAtOnceAndLeftAsTheyWere)
{
    const std::string project = "output = \"p.toml\"\n[payloads]\ninstall = \"" + kInstaller + "\"\n";
    Write("p.toml", project);
    Write("q.toml", "output = \"q.exe\"\n[payloads]\ninstall = \"" + kInstaller + "\"\n");
    fs::create_directories(Path("folder"));
    fs::copy_file(kInstaller, Path("folder/Install.exe"));
    Fifo("folder/1");
    Fifo("fifo");
    const std::string big = Sparse("big.bin", uint64_t(1536) << 20);
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string out = Path("out.exe");
    const Case cases[] = {
        {"the project file as its own output", {"build", Path("p.toml")}, 1, "it is the input"},
        {"the project file as -o", {"build", Path("q.toml"), "-o", Path("q.toml")}, 1, "it is the input"},
        {"a FIFO as the project file", {"build", Path("fifo")}, 2, "cannot use project file"},
        {"a FIFO as a pack", {"build", "-o", out, "--install", kInstaller, "--pack", Path("fifo")}, 2,
         "cannot read pack"},
        {"a FIFO as the installer", {"build", "-o", out, "--install", Path("fifo")}, 2, "cannot read install"},
        {"a FIFO as the icon", {"build", "-o", out, "--install", kInstaller, "--icon", Path("fifo")}, 2,
         "cannot read icon"},
        {"a FIFO as a folder's pack 1", {"build", "-o", out, "--from", Path("folder")}, 2, "cannot read pack"},
        {"/dev/zero as a pack", {"build", "-o", out, "--install", kInstaller, "--pack", "/dev/zero"}, 2,
         "cannot read pack"},
        {"/dev/zero as the icon", {"build", "-o", out, "--install", kInstaller, "--icon", "/dev/zero"}, 2,
         "cannot read icon"},
        {"three 1.5 GiB packs",
         {"build", "-o", out, "--install", kInstaller, "--pack", big, "--pack", big, "--pack", big}, 1,
         "the payloads are too large for a bootstrap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ToolRun r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_LT(r.wallSeconds, 1.0) << "refused at once, not after a wait";
        EXPECT_LT(r.peakKb, 50 * 1024) << "refused before reading";
        EXPECT_FALSE(fs::exists(out));
    }
    std::ifstream in(Path("p.toml"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), project) << "the project file was changed";
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));
}

// 100,000 version texts are refused (the block holds 64 KiB) in under a
// second of the tool's own time. Hunts: each text looked up in a list of
// those before it (30 s for 100,000 keys).
TEST_F(UntouchedInputs, ManyVersionTextsAreRefusedInLinearTime)
{
    std::string project = "output = \"v.exe\"\n[payloads]\ninstall = \"" + kInstaller + "\"\n[version]\n";
    for (int i = 0; i < 100000; i++)
        project += "Key" + std::to_string(i) + " = \"v\"\n";
    Write("v.toml", project);
    ToolRun r = RunTool({"build", Path("v.toml")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("version texts too long"), std::string::npos) << r.err;
    EXPECT_LT(r.cpuSeconds, 1.0);
}

// Each signal that ends the process by default, sent while build writes
// (its temporary output exists), ends it by that signal and leaves no
// temporary file and the old output as it was. Hunts: SIGHUP (a closed
// terminal), SIGQUIT and SIGPIPE leaving OUT.packboot-tmp-PID-0 behind.
TEST_F(UntouchedInputs, EverySignalThatEndsItRemovesTheTemporaryOutput)
{
    // A pack large enough that the copy takes a while.
    const std::string pack = Sparse("pack.bin", uint64_t(1) << 30);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string dir = Path("out-" + std::to_string(sig));
        fs::create_directories(dir);
        Write("out-" + std::to_string(sig) + "/setup.exe", "old output");
        const std::string errPath = Path("stderr.txt");
        auto started = std::chrono::steady_clock::now();
        pid_t pid = Start({"build", "-q", "-o", dir + "/setup.exe", "--install", kInstaller, "--pack", pack}, errPath);
        bool seen = false;
        for (int i = 0; i < 2000 && !seen; i++) {
            for (const auto& entry : fs::directory_iterator(dir))
                seen = seen || entry.path().filename().string().find(".packboot-tmp-") != std::string::npos;
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(seen) << "no temporary output while building";
        kill(pid, sig);
        ToolRun r = Finish(pid, errPath, started, std::chrono::seconds(60));
        EXPECT_EQ(r.status, 128 + sig) << "ended by the signal";
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"setup.exe"});
        std::ifstream in(dir + "/setup.exe");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old output");
    }
}

}  // namespace
}  // namespace packboot
