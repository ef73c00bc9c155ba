// LaunchProgram and RunInstaller under Wine, with real processes started
// through the real shell: the test installer (programs/test_installer.cpp)
// reports the working directory, command line and show state it was given.
// A CallRecorder notes the shell requests, infinite waits and exit-status
// queries the code makes; the shell's error boxes for files it cannot start
// are answered by a DialogCloser.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bootstrap/workspace.h"
#include "run/cleanup.h"
#include "run/launch.h"
#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

using runtest::CallRecorder;
using runtest::ReportValue;
using runtest::ScopedEnv;

// A test folder holding A\setup.exe (the test installer), an empty B\, and
// the report file the installer writes (outside A and B).
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = wintest::MakeTestFolder("launch");
        ASSERT_FALSE(root.empty());
        report = root + "report.txt";
        ASSERT_TRUE(CreateDirectoryA((root + "A").c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryA((root + "B").c_str(), NULL));
        setup = root + "A\\setup.exe";
        ASSERT_TRUE(CopyFileA(runtest::TestInstallerPath().c_str(), setup.c_str(), FALSE));
        char current[MAX_PATH + 1] = "";
        GetCurrentDirectoryA(sizeof current, current);
        savedCurrent = current;
    }

    void TearDown() override
    {
        SetCurrentDirectoryA(savedCurrent.c_str());
        ResetWorkspaceState();
        for (HANDLE process : processes)
            CloseHandle(process);
        wintest::RemoveTree(root);
    }

    // The test owns the handles it is given; they are closed at the end.
    HANDLE Keep(HANDLE process)
    {
        if (process != NULL)
            processes.push_back(process);
        return process;
    }

    std::string Report()
    {
        std::string text;
        wintest::ReadWholeFile(report, &text);
        return text;
    }

    std::vector<std::pair<std::string, std::string>> Env(const std::string& sleepMs = "",
                                                         const std::string& exitStatus = "")
    {
        return {{"PBTEST_REPORT", report}, {"PBTEST_SLEEP", sleepMs}, {"PBTEST_EXIT", exitStatus}};
    }

    std::string root, report, setup, savedCurrent;
    std::vector<HANDLE> processes;
};

// Without the trailing backslash, as the platform reports a current folder.
std::string Bare(const std::string& folder)
{
    return folder.substr(0, folder.size() - 1);
}

// Hunts: the folder part of the file not used as the working directory, an
// empty directory argument taken as a directory, a directory argument that
// loses to the file's own folder, a bare name given a made-up directory.
TEST_F(LaunchTest, WorkingDirectoryComesFromTheArgumentOrTheFileFolder)
{
    struct Case {
        const char* label;
        std::string file;
        bool passNull;              // the directory argument is null
        std::string directory;      // otherwise, the directory argument
        bool directoryNull;         // the shell is given no directory
        std::string shellDirectory; // otherwise, the one it is given
        std::string reported;       // the installer's current directory
    };
    const Case cases[] = {
        {"folder part", setup, true, "", false, root + "A\\", root + "A"},
        {"empty argument", setup, false, "", false, root + "A\\", root + "A"},
        {"argument wins", setup, false, root + "B\\", false, root + "B\\", root + "B"},
        {"argument without backslash", setup, false, root + "B", false, root + "B", root + "B"},
        {"bare name", "setup.exe", true, "", true, "", root + "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DeleteFileA(report.c_str());
        // The bare name is found by the shell in the current folder, A.
        ASSERT_TRUE(SetCurrentDirectoryA((root + "A").c_str()));
        ScopedEnv env(Env());
        CallRecorder calls;
        LaunchResult result = LaunchProgram(c.file.c_str(), "",
                                            c.passNull ? nullptr : c.directory.c_str(),
                                            LaunchWait);
        Keep(result.process);
        ASSERT_NE(result.started, FALSE);
        ASSERT_NE(result.process, (HANDLE)NULL);
        ASSERT_EQ(calls.shellRequests.size(), 1u);
        EXPECT_EQ(calls.shellRequests[0].directoryNull, c.directoryNull);
        EXPECT_EQ(calls.shellRequests[0].directory, c.shellDirectory);
        EXPECT_EQ(ReportValue(Report(), "working directory"), c.reported);
    }
}

// Hunts a derivation that examines the first character ("\setup.exe"),
// drops the trailing backslash of a folder-like file text, or refuses an
// empty file text instead of handing it to the shell. None of these can be
// started: each is a real shell failure, answered on the shell's own box.
TEST_F(LaunchTest, UnstartableFilesStillReachTheShellWithTheirDirectory)
{
    struct Case {
        const char* label;
        std::string file;
        bool directoryNull;
        std::string directory;
    };
    const Case cases[] = {
        {"backslash only first", "\\pbt-no-such-setup.exe", true, ""},
        {"ends in a backslash", root + "A\\missing\\", false, root + "A\\missing\\"},
        {"empty file text", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        runtest::DialogCloser closer;
        CallRecorder calls;
        LaunchResult result = LaunchProgram(c.file.c_str(), "", nullptr, LaunchWait);
        EXPECT_EQ(result.started, FALSE);
        EXPECT_EQ(result.process, (HANDLE)NULL);
        ASSERT_EQ(calls.shellRequests.size(), 1u);
        EXPECT_FALSE(calls.shellRequests[0].fileNull);
        EXPECT_EQ(calls.shellRequests[0].file, c.file);
        EXPECT_EQ(calls.shellRequests[0].directoryNull, c.directoryNull);
        EXPECT_EQ(calls.shellRequests[0].directory, c.directory);
        EXPECT_EQ(calls.infiniteWaits, 0);
    }
}

// Hunts a null file handed to the shell (or dereferenced).
TEST_F(LaunchTest, NullFileNeverReachesTheShell)
{
    CallRecorder calls;
    LaunchResult result = LaunchProgram(nullptr, "", nullptr, LaunchWait);
    EXPECT_EQ(result.started, FALSE);
    EXPECT_EQ(result.process, (HANDLE)NULL);
    EXPECT_TRUE(calls.shellRequests.empty());
}

// Hunts a request with extra mask bits (no error UI, other flags), a
// missing or wrong verb, parameters changed on the way (null made "" or
// the reverse), or stray fields.
TEST_F(LaunchTest, RequestRecordHoldsExactlyTheGivenValues)
{
    struct Case {
        const char* label;
        const char* parameters;
        const char* commandTail;  // how the installer's command line ends
    };
    const Case cases[] = {
        {"empty parameters", "", "setup.exe\""},
        {"null parameters", nullptr, "setup.exe\""},
        {"two words", "one two", " one two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DeleteFileA(report.c_str());
        ScopedEnv env(Env());
        CallRecorder calls;
        LaunchResult result = LaunchProgram(setup.c_str(), c.parameters, nullptr, LaunchWait);
        Keep(result.process);
        ASSERT_EQ(calls.shellRequests.size(), 1u);
        const runtest::ShellRequest& request = calls.shellRequests[0];
        EXPECT_EQ(request.cbSize, 60u);
        EXPECT_EQ(request.fMask, (ULONG)SEE_MASK_NOCLOSEPROCESS);
        EXPECT_TRUE(request.hwndNull);
        EXPECT_FALSE(request.verbNull);
        EXPECT_EQ(request.verb, "Open");
        EXPECT_EQ(request.file, setup);
        EXPECT_EQ(request.parametersNull, c.parameters == nullptr);
        EXPECT_EQ(request.parameters, c.parameters == nullptr ? "" : c.parameters);
        EXPECT_TRUE(request.otherFieldsZero);
        std::string line = ReportValue(Report(), "command line");
        ASSERT_GE(line.size(), std::string(c.commandTail).size());
        EXPECT_EQ(line.substr(line.size() - std::string(c.commandTail).size()), c.commandTail)
            << line;
    }
}

// Hunts the wait bit and the hidden bit read the wrong way round, a wait
// without the wait bit, no wait with it, and other bits taking effect.
// The installer sleeps, so a launch that did not wait finds it running.
TEST_F(LaunchTest, FlagsChooseShowStateAndWhetherToWait)
{
    struct Case {
        DWORD flags;
        bool waits;
        const char* show;
    };
    const Case cases[] = {
        {0, false, "1"},
        {LaunchWait, true, "1"},
        {LaunchHidden, false, "0"},
        {LaunchWait | LaunchHidden, true, "0"},
        {0xFFFFFFFC, false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        DeleteFileA(report.c_str());
        ScopedEnv env(Env("1500"));  // far longer than a launch takes, even under load
        CallRecorder calls;
        LaunchResult result = LaunchProgram(setup.c_str(), "", nullptr, c.flags);
        HANDLE process = Keep(result.process);
        ASSERT_NE(process, (HANDLE)NULL);
        DWORD state = WaitForSingleObject(process, 0);
        EXPECT_EQ(state, c.waits ? (DWORD)WAIT_OBJECT_0 : (DWORD)WAIT_TIMEOUT);
        EXPECT_EQ(calls.infiniteWaits, c.waits ? 1 : 0);
        ASSERT_EQ(calls.shellRequests.size(), 1u);
        EXPECT_EQ(calls.shellRequests[0].nShow, c.show[0] - '0');
        ASSERT_EQ(WaitForSingleObject(process, 20000), (DWORD)WAIT_OBJECT_0);
        EXPECT_EQ(ReportValue(Report(), "show"), c.show);
    }
}

// Hunts a wait on a null handle, or a bare success mistaken for a process
// handle and polled, when the shell starts nothing of its own, and a
// clean-up that then waits on an installer file nobody runs.
TEST_F(LaunchTest, SuccessWithoutProcessIsNeitherWaitedForNorPolled)
{
    CallRecorder calls;
    calls.shellAnswer = runtest::ShellAnswer::SuccessWithoutProcess;
    LaunchResult result = LaunchProgram(setup.c_str(), "", nullptr, LaunchWait);
    EXPECT_NE(result.started, FALSE);
    EXPECT_EQ(result.process, (HANDLE)NULL);
    EXPECT_EQ(calls.infiniteWaits, 0);

    lstrcpynA(WorkspacePath, (root + "A\\").c_str(), WorkspacePathSize);
    ASSERT_TRUE(wintest::WriteWholeFile(root + "A\\Install.exe", "staged"));
    RunInstaller();
    EXPECT_NE(InstallerRunState.launch.started, FALSE);
    EXPECT_EQ(InstallerRunState.launch.process, (HANDLE)NULL);
    EXPECT_EQ(calls.exitCodeQueries, 0);
    EXPECT_EQ(calls.shellRequests.size(), 2u);
    // No process of the installer's own to want the files: one removal.
    CleanUpWorkspace();
    EXPECT_TRUE(calls.sleeps.empty());
    EXPECT_FALSE(wintest::IsFolder(root + "A"));
}

// A workspace folder holding the test installer as Install.exe.
class InstallerRunTest : public LaunchTest {
protected:
    void SetUp() override
    {
        LaunchTest::SetUp();
        workspace = root + "ws\\";
        ASSERT_TRUE(CreateDirectoryA(workspace.c_str(), NULL));
        ASSERT_TRUE(CopyFileA(runtest::TestInstallerPath().c_str(),
                              (workspace + "Install.exe").c_str(), FALSE));
        lstrcpynA(WorkspacePath, workspace.c_str(), WorkspacePathSize);
    }

    std::string workspace;
};

// Hunts: no wait before the poll (the status read while running), more
// than one query for an installer that has ended, the launch made with the
// wrong name, parameters, directory or show state, and an endless poll for
// an installer whose own exit status is 259 (STILL_ACTIVE).
TEST_F(InstallerRunTest, EndedInstallerTakesOneStatusQuery)
{
    for (DWORD status : {0u, 1u, 2u, 259u}) {
        SCOPED_TRACE(status);
        DeleteFileA(report.c_str());
        ScopedEnv env(Env("300", std::to_string(status)));
        CallRecorder calls;
        RunInstaller();
        HANDLE process = Keep(InstallerRunState.launch.process);
        ASSERT_NE(process, (HANDLE)NULL);
        EXPECT_EQ(WaitForSingleObject(process, 0), (DWORD)WAIT_OBJECT_0);
        EXPECT_EQ(calls.infiniteWaits, 1);
        EXPECT_EQ(calls.exitCodeQueries, 1);
        EXPECT_EQ(InstallerRunState.exitStatus, status);
        ASSERT_EQ(calls.shellRequests.size(), 1u);
        const runtest::ShellRequest& request = calls.shellRequests[0];
        EXPECT_EQ(request.file, workspace + "Install.exe");
        EXPECT_FALSE(request.parametersNull);
        EXPECT_EQ(request.parameters, "");
        EXPECT_EQ(request.directory, workspace);
        EXPECT_EQ(request.nShow, SW_SHOWNORMAL);
        std::string text = Report();
        EXPECT_EQ(ReportValue(text, "working directory"), Bare(workspace));
        EXPECT_EQ(ReportValue(text, "show"), "1");
        DWORD flags = 0;
        EXPECT_TRUE(GetHandleInformation(process, &flags)) << "the handle stays open";
    }
}

// Hunts a poll that gives up while the installer still runs because a wait
// failed, and one that never ends for a final status of 259 when the
// zero-timeout wait can see the end: first the infinite wait alone is made
// to fail, then every wait, so the status query alone must carry the phase
// to the installer's end.
TEST_F(InstallerRunTest, PollOutlastsWaitsThatFail)
{
    struct Case {
        const char* label;
        runtest::WaitAnswer waits;
        DWORD status;
    };
    const Case cases[] = {
        {"infinite wait fails, status 3", runtest::WaitAnswer::InfiniteFails, 3},
        {"infinite wait fails, status 259", runtest::WaitAnswer::InfiniteFails, 259},
        {"every wait fails, status 3", runtest::WaitAnswer::EveryWaitFails, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnv env(Env("500", std::to_string(c.status)));
        long long queries = 0;
        {
            CallRecorder calls;
            calls.waitAnswer = c.waits;
            RunInstaller();
            queries = calls.exitCodeQueries;
        }
        HANDLE process = Keep(InstallerRunState.launch.process);
        ASSERT_NE(process, (HANDLE)NULL);
        EXPECT_EQ(WaitForSingleObject(process, 0), (DWORD)WAIT_OBJECT_0)
            << "RunInstaller returned while the installer was running";
        EXPECT_EQ(InstallerRunState.exitStatus, c.status);
        EXPECT_GE(queries, 1);
    }
}

// Hunts a status query (or a wait) after a failed launch; an installer
// file that is missing, empty or no program not handed to the shell (whose
// message is the only sign of a damaged download); and a clean-up that
// then pauses, or leaves the staged files, when no installer process ever
// ran to want them.
TEST_F(InstallerRunTest, FailedLaunchIsShownAndRemovesTheWorkspaceOnce)
{
    struct Case {
        const char* label;
        const char* installer;  // Install.exe's content; null: no such file
    };
    const Case cases[] = {
        {"installer missing", nullptr},
        {"installer empty", ""},
        {"installer not a program", "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(CreateDirectoryA(workspace.c_str(), NULL) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        DeleteFileA((workspace + "Install.exe").c_str());
        if (c.installer != nullptr) {
            ASSERT_TRUE(wintest::WriteWholeFile(workspace + "Install.exe", c.installer));
        }
        ASSERT_TRUE(wintest::WriteWholeFile(workspace + "Settings", "staged"));
        runtest::DialogCloser closer;
        CallRecorder calls;
        RunInstaller();
        EXPECT_EQ(InstallerRunState.launch.started, FALSE);
        EXPECT_EQ(InstallerRunState.launch.process, (HANDLE)NULL);
        EXPECT_EQ(calls.exitCodeQueries, 0);
        EXPECT_EQ(calls.infiniteWaits, 0);
        ASSERT_EQ(calls.shellRequests.size(), 1u);
        EXPECT_EQ(calls.shellRequests[0].file, workspace + "Install.exe");
        EXPECT_GE(closer.Closed(), 1) << "the shell showed no message";
        for (const std::string& text : closer.Texts())
            std::printf("shell message: %s\n", text.c_str());
        CleanUpWorkspace();
        EXPECT_TRUE(calls.sleeps.empty());
        EXPECT_FALSE(wintest::IsFolder(workspace)) << "the staged files stayed";
    }
}

// Hunts a bare "install.exe" started from the current folder (the shell's
// own search) when there is no workspace, and a clean-up that then probes
// and pauses on the current folder's Install.exe.
TEST_F(InstallerRunTest, NoWorkspaceStartsAndRemovesNothing)
{
    ASSERT_TRUE(SetCurrentDirectoryA(workspace.c_str()));
    ResetWorkspaceState();
    ASSERT_EQ(WorkspacePath[0], '\0');
    ScopedEnv env(Env());
    CallRecorder calls;
    RunInstaller();
    CleanUpWorkspace();
    EXPECT_TRUE(calls.shellRequests.empty());
    EXPECT_TRUE(calls.sleeps.empty());
    EXPECT_FALSE(wintest::IsFile(report));
    EXPECT_TRUE(wintest::IsFile(workspace + "Install.exe"));
}

}  // namespace
