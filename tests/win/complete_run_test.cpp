// The complete run, as a user would start it: ten runs of the whole
// bootstrap.exe with the sample payloads at once, the demo installer
// reporting what it found (PACKBOOT_DEMO_REPORT); and timed-bootstrap.exe,
// the same stub built with the test installer as its installer, where the
// installer's own start and end times and the bootstrap's process times
// show the order of events.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

using runtest::ReportValue;
using wintest::ListFolder;

const DWORD RunTimeoutMs = 60000;  // a run that has not ended by then hangs

std::string Program(const char* name)
{
    return wintest::HostPath(PACKBOOT_BIN_DIR) + "\\" + name;
}

// Hunts workspaces shared between runs started at the same moment in the
// same temporary folder (one installer seeing another's files, one run's
// clean-up removing another's workspace under its installer), and any run
// leaving its workspace behind.
TEST(CompleteRun, TenRunsAtOnceKeepToTheirOwnWorkspaces)
{
    const int runs = 10;
    std::string root = wintest::MakeTestFolder("ten");
    std::string temp = root + "temp\\";
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), NULL));
    std::string program = Program("bootstrap.exe");
    std::vector<wintest::ChildResult> results(runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; i++) {
        threads.emplace_back([&, i] {
            results[i] = wintest::RunChild(
                program, "\"" + program + "\"",
                {{"TMP", temp}, {"TEMP", temp},
                 {"PACKBOOT_DEMO_REPORT", root + "report" + std::to_string(i) + ".txt"},
                 {"PACKBOOT_DEMO_EXIT", ""}},
                root, RunTimeoutMs);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::string> workspaces;
    for (int i = 0; i < runs; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].finished);
        EXPECT_EQ(results[i].exitCode, 0u);
        std::string report;
        ASSERT_TRUE(wintest::ReadWholeFile(root + "report" + std::to_string(i) + ".txt", &report));
        std::string workspace = runtest::ExpectSampleReport(report, temp);
        for (const std::string& other : workspaces)
            EXPECT_NE(workspace, other);
        workspaces.push_back(workspace);
    }
    EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
    wintest::RemoveTree(root);
}

// A FILETIME as one 64-bit count of 100 ns units.
unsigned long long Ticks(const FILETIME& time)
{
    return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

struct TimedRun {
    bool finished;            // ended within the timeout
    DWORD exitCode;           // the bootstrap's exit code
    unsigned long long created, exited;  // its process times, 100 ns units
};

// Runs timed-bootstrap.exe with env set in this process (the child inherits
// it), and reads its process creation and exit times.
TimedRun RunTimedBootstrap(const std::vector<std::pair<std::string, std::string>>& env)
{
    TimedRun run = {false, 0, 0, 0};
    runtest::ScopedEnv scoped(env);
    std::string program = wintest::HostPath(TIMED_BOOTSTRAP);
    std::string line = "\"" + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process))
        return run;
    if (WaitForSingleObject(process.hProcess, RunTimeoutMs) == WAIT_OBJECT_0) {
        run.finished = GetExitCodeProcess(process.hProcess, &run.exitCode) != 0;
        FILETIME created, exited, kernel, user;
        if (GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user)) {
            run.created = Ticks(created);
            run.exited = Ticks(exited);
        }
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// Hunts a bootstrap that ends before its installer (or before the pause
// that follows the removal), that starts the installer hidden or outside
// the workspace, that lets a final status of 259 keep it polling for ever,
// or that gives up while the installer's child still holds Install.exe
// open (the temporary folder must be empty when it ends).
TEST(CompleteRun, BootstrapWaitsForTheInstallerAndItsHeldFile)
{
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> env;
        unsigned long long minimumAfterEnd;  // 100 ns units from installer end to bootstrap exit
    };
    const unsigned long long second = 10000000;
    const Case cases[] = {
        {"sleeping installer, status 259", {{"PBTEST_SLEEP", "1500"}, {"PBTEST_EXIT", "259"}},
         second},
        {"child holds Install.exe for 2.5 s",
         {{"PBTEST_HOLD", "Install.exe"}, {"PBTEST_HOLD_MS", "2500"},
          {"PBTEST_HELPER", runtest::TestInstallerPath()}},
         3 * second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string root = wintest::MakeTestFolder("timed");
        std::string temp = root + "temp\\";
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), NULL));
        std::string reportPath = root + "report.txt";
        std::vector<std::pair<std::string, std::string>> env = c.env;
        env.push_back({"TMP", temp});
        env.push_back({"TEMP", temp});
        env.push_back({"PBTEST_REPORT", reportPath});
        TimedRun run = RunTimedBootstrap(env);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        std::string report;
        ASSERT_TRUE(wintest::ReadWholeFile(reportPath, &report)) << "the installer did not run";
        unsigned long long start = std::stoull(ReportValue(report, "start"));
        unsigned long long end = std::stoull(ReportValue(report, "end"));
        EXPECT_GE(start, run.created);
        EXPECT_GE(run.exited, end + c.minimumAfterEnd);
        std::string directory = ReportValue(report, "working directory");
        EXPECT_EQ(directory.compare(0, temp.size() + 3, temp + "~PB"), 0) << directory;
        EXPECT_EQ(ReportValue(report, "show"), "1");
        EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
        wintest::RemoveTree(root);
    }
}

// Hunts a bootstrap that waits for the whole tree of processes its
// installer started (a job object, a wait for every descendant) instead of
// the installer's own process: the installer starts a child that holds no
// file and sleeps 5 s, and ends at once; the bootstrap must have ended
// while that child still runs, and its workspace must be gone.
TEST(CompleteRun, BootstrapDoesNotWaitForTheInstallersChildren)
{
    std::string root = wintest::MakeTestFolder("idle");
    std::string temp = root + "temp\\";
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), NULL));
    std::string reportPath = root + "report.txt";
    TimedRun run = RunTimedBootstrap({{"PBTEST_IDLE_MS", "5000"},
                                      {"PBTEST_HELPER", runtest::TestInstallerPath()},
                                      {"TMP", temp},
                                      {"TEMP", temp},
                                      {"PBTEST_REPORT", reportPath}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    std::string report;
    ASSERT_TRUE(wintest::ReadWholeFile(reportPath, &report)) << "the installer did not run";
    DWORD childId = (DWORD)std::stoul("0" + ReportValue(report, "idle child"));
    ASSERT_NE(childId, 0u) << "the installer could not start its child";
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, childId);
    ASSERT_NE(child, (HANDLE)NULL) << "the child has already ended";
    EXPECT_EQ(WaitForSingleObject(child, 0), (DWORD)WAIT_TIMEOUT)
        << "the child ended before the bootstrap did";
    EXPECT_EQ(WaitForSingleObject(child, RunTimeoutMs), (DWORD)WAIT_OBJECT_0);
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(child, &created, &exited, &kernel, &user));
    EXPECT_GE(Ticks(created), std::stoull(ReportValue(report, "start")));
    EXPECT_GT(Ticks(exited), run.exited);
    CloseHandle(child);
    EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
    wintest::RemoveTree(root);
}

}  // namespace
