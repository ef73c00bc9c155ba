// Runs packboot for a test and collects what it printed, in one of two
// ways: in-process, through the tool's library (under the sanitizers), or
// as a program of its own, started with a command prefix, so that one table
// of cases checks both the Linux tool and packboot.exe under 64-bit Wine.
// Test code only.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tools/main/cli.h"

extern char** environ;

namespace tooltest {

struct ToolOutcome {
    int status;          // exit status
    std::string output;  // stdout then stderr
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
    o.output = ReadBack(out);
    o.output += ReadBack(err);
    return o;
}

// Runs prefix + args as a child process, with stdout and stderr in files of
// their own. Windows line ends ("\r\n") read as "\n". Status -1 when the
// child could not be started or did not exit normally.
inline ToolOutcome RunProgram(const std::vector<std::string>& prefix,
                              const std::vector<std::string>& args)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<std::string> all = prefix;
    all.insert(all.end(), args.begin(), args.end());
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
    ToolOutcome o{-1, ""};
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            o.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::string text = ReadBack(out) + ReadBack(err);
    for (char c : text)
        if (c != '\r')
            o.output += c;
    return o;
}

// The runner a test's parameter names: "InProcess", or "Program", the
// command prefix given in the environment variable PACKBOOT_TOOL_COMMAND
// (words separated by '|', e.g. "build/bin/packboot", or the Wine runner,
// its prefix and packboot.exe). An empty function when the variable is not
// set: the test then skips.
inline ToolRunner RunnerNamed(const std::string& name)
{
    if (name == "InProcess")
        return RunInProcess;
    const char* command = std::getenv("PACKBOOT_TOOL_COMMAND");
    if (command == nullptr || *command == '\0')
        return {};
    std::vector<std::string> prefix;
    std::string word;
    for (const char* p = command;; p++) {
        if (*p == '|' || *p == '\0') {
            if (!word.empty())
                prefix.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
        } else {
            word += *p;
        }
    }
    return [prefix](const std::vector<std::string>& args) {
        // Under a loaded machine Wine now and then fails to create the
        // process at all and falls back to its shell, which says so; the
        // tool never ran, so the launch is tried again, at most twice more.
        // A program that cannot start fails all three.
        ToolOutcome o = RunProgram(prefix, args);
        for (int retry = 0; retry < 2 && o.status != 0 &&
                            o.output.find("ShellExecuteEx failed") != std::string::npos;
             retry++)
            o = RunProgram(prefix, args);
        return o;
    };
}

}  // namespace tooltest
