// Runs packboot for a test and collects what it printed, in one of two
// ways: in-process, through the tool's library (under the sanitizers), or
// as a program of its own, started with a command prefix, so that one table
// of cases checks both the Linux tool and packboot.exe under 64-bit Wine.
// Test code only.
//
// packboot.exe is given the test's absolute paths as a Windows user would
// write them ("Z:\tmp\..."), and what it prints is read back in the Linux
// spelling, so that one expected pattern serves both tools: Windows line
// ends become "\n", and every path on the Z: drive is written with "/" and
// without the drive. Paths that the tool joins itself ("DIR\Settings") read
// as "DIR/Settings" then. The patterns of a table therefore never hold a
// backslash that belongs to a path on the Z: drive.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/main/commands.h"

extern char** environ;

namespace tooltest {

struct ToolOutcome {
    int status = -1;     // exit status; -1: the program did not start or end normally
    std::string output;  // stdout then stderr
    std::string out;     // stdout alone
    std::string err;     // stderr alone
};

using ToolRunner = std::function<ToolOutcome(const std::vector<std::string>& args)>;

inline std::string ReadBack(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

inline ToolOutcome RunInProcess(const std::vector<std::string>& args)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    packboot::CommandIo io;
    io.out = out;
    io.err = err;
    ToolOutcome o;
    o.status = packboot::RunPackboot(args, io);
    o.out = ReadBack(out);
    o.err = ReadBack(err);
    o.output = o.out + o.err;
    return o;
}

// ---- the Windows spelling of paths ------------------------------------

// The drive under which Wine shows the Linux file system's root.
inline constexpr char kWineRootDrive[] = "Z:";

// "/tmp/a/b" -> "Z:\tmp\a\b".
inline std::string WindowsPath(const std::string& unixPath)
{
    std::string path = kWineRootDrive;
    for (char c : unixPath)
        path += c == '/' ? '\\' : c;
    return path;
}

// An argument as packboot.exe is given it: an absolute path, also as the
// value of "--option=PATH" or of a short option joined to it ("-oPATH"),
// in the Windows spelling; anything else unchanged.
inline std::string WindowsArgument(const std::string& arg)
{
    size_t at = std::string::npos;  // where the path starts
    if (!arg.empty() && arg[0] == '/')
        at = 0;
    else if (arg.rfind("--", 0) == 0 && arg.find("=/") != std::string::npos)
        at = arg.find("=/") + 1;
    else if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && arg[2] == '/')
        at = 2;
    if (at == std::string::npos)
        return arg;
    return arg.substr(0, at) + WindowsPath(arg.substr(at));
}

// packboot.exe's output in the Linux spelling: "\r\n" read as "\n", and
// each path on the Z: drive (up to the ':', '"', '\'' or line end after
// it) written from its root with '/' between the names. A path that opens
// a JSON string ("Z:\\tmp\\...") has its separators escaped: each "\\"
// there is one separator, and a lone backslash is left as it is (a JSON
// string that does not escape its backslashes thus still reads wrongly).
inline std::string LinuxSpelling(const std::string& text)
{
    std::string lines;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    const std::string drive = std::string(kWineRootDrive) + "\\";
    std::string out;
    size_t i = 0;
    while (i < lines.size()) {
        if (lines.compare(i, drive.size(), drive) != 0) {
            out += lines[i++];
            continue;
        }
        const bool json = i > 0 && lines[i - 1] == '"';
        i += drive.size() - 1;  // from the root's backslash
        while (i < lines.size()) {
            char c = lines[i];
            if (c == '\n' || c == ':' || c == '"' || c == '\'')
                break;
            if (c != '\\') {
                out += c;
                i++;
            } else if (!json) {
                out += '/';
                i++;
            } else if (i + 1 < lines.size() && lines[i + 1] == '\\') {
                out += '/';
                i += 2;
            } else {
                out += c;
                i++;
            }
        }
    }
    return out;
}

// ---- a program of its own ---------------------------------------------

// Runs prefix + args as a child process, with stdout and stderr in files of
// their own. Status -1 when the child could not be started or did not exit
// normally. For a Windows program (windows) the arguments and the output
// are translated as described at the top.
inline ToolOutcome RunProgram(const std::vector<std::string>& prefix,
                              const std::vector<std::string>& args, bool windows)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<std::string> all = prefix;
    for (const std::string& a : args)
        all.push_back(windows ? WindowsArgument(a) : a);
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    pid_t pid = 0;
    ToolOutcome o;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            o.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    o.out = ReadBack(out);
    o.err = ReadBack(err);
    if (windows) {
        o.out = LinuxSpelling(o.out);
        o.err = LinuxSpelling(o.err);
    }
    o.output = o.out + o.err;
    return o;
}

// The words of PACKBOOT_TOOL_COMMAND (separated by '|'); none when unset.
inline std::vector<std::string> ToolCommandWords()
{
    std::vector<std::string> words;
    const char* command = std::getenv("PACKBOOT_TOOL_COMMAND");
    if (command == nullptr)
        return words;
    std::string word;
    for (const char* p = command;; p++) {
        if (*p == '|' || *p == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
        } else {
            word += *p;
        }
    }
    return words;
}

// The runner a test's parameter names: "InProcess", or "Program", the
// command prefix given in the environment variable PACKBOOT_TOOL_COMMAND
// (words separated by '|', e.g. "build/bin/packboot", or the Wine runner,
// its prefix and packboot.exe; a prefix whose last word ends in ".exe"
// runs a Windows program). An empty function when the variable is not
// set: the test then skips.
inline ToolRunner RunnerNamed(const std::string& name)
{
    if (name == "InProcess")
        return RunInProcess;
    const std::vector<std::string> prefix = ToolCommandWords();
    if (prefix.empty())
        return {};
    const std::string& last = prefix.back();
    const bool windows = last.size() > 4 && (last.compare(last.size() - 4, 4, ".exe") == 0 ||
                                             last.compare(last.size() - 4, 4, ".EXE") == 0);
    return [prefix, windows](const std::vector<std::string>& args) {
        // Under a loaded machine Wine now and then fails to create the
        // process at all and falls back to its shell, which says so; the
        // tool never ran, so the launch is tried again, at most twice more.
        // A program that cannot start fails all three.
        ToolOutcome o = RunProgram(prefix, args, windows);
        for (int retry = 0; retry < 2 && o.status != 0 &&
                            o.output.find("ShellExecuteEx failed") != std::string::npos;
             retry++)
            o = RunProgram(prefix, args, windows);
        return o;
    };
}

// The parameters of a golden table's suite, and their test-name suffixes:
//   INSTANTIATE_TEST_SUITE_P(Runners, Suite, tooltest::Runners(), tooltest::RunnerParamName);
inline auto Runners() { return ::testing::Values("InProcess", "Program"); }
inline std::string RunnerParamName(const ::testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

}  // namespace tooltest
