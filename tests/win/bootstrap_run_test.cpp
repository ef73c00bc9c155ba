// Whole runs of a bootstrap as a child process under Wine, each with its
// own temporary folder (TMP and TEMP) and its own current folder. The demo
// installer that bootstrap.exe carries reports what it found beside itself
// (PACKBOOT_DEMO_REPORT): the workspace is gone after a run, so its report
// is the evidence that the installer ran, from where, and with which files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

using wintest::ListFolder;

const DWORD ChildTimeoutMs = 60000;  // a run that has not ended by then hangs

std::string BootstrapExe()
{
    return wintest::HostPath(PACKBOOT_BIN_DIR "/bootstrap.exe");
}

// The current folder of a run: a program that would betray being started
// ("install.exe": writes marker-ran.txt) and a file that must stay put.
std::string MakeCurrentFolder()
{
    std::string folder = wintest::MakeTestFolder("cwd");
    std::string marker;
    EXPECT_TRUE(wintest::ReadWholeFile(wintest::HostPath(MARKER_PROGRAM), &marker));
    EXPECT_TRUE(wintest::WriteWholeFile(folder + "install.exe", marker));
    EXPECT_TRUE(wintest::WriteWholeFile(folder + "keep.txt", "keep"));
    return folder;
}

// Checks that the current folder holds exactly what MakeCurrentFolder put
// there: nothing written into it, nothing started from it, nothing deleted.
void ExpectCurrentFolderUntouched(const std::string& folder)
{
    EXPECT_EQ((std::vector<std::string>{"install.exe", "keep.txt"}), ListFolder(folder));
    std::string keep;
    EXPECT_TRUE(wintest::ReadWholeFile(folder + "keep.txt", &keep));
    EXPECT_EQ("keep", keep);
}

// What one run gave: how the child ended and the demo installer's report
// ("" when no installer wrote one).
struct RunOutcome {
    wintest::ChildResult result;
    std::string report;
};

// Runs program with TMP and TEMP set to temp in the current folder current,
// with arguments after its quoted name. The demo installer writes its report
// into a folder of its own instead of showing a message box, and ends with
// installerExit (PACKBOOT_DEMO_EXIT).
RunOutcome RunWhole(const std::string& program, const std::string& arguments,
                    const std::string& temp, const std::string& current,
                    const char* installerExit = "0")
{
    RunOutcome outcome;
    std::string reports = wintest::MakeTestFolder("report");
    outcome.result = wintest::RunChild(program, "\"" + program + "\"" + arguments,
                                       {{"TMP", temp},
                                        {"TEMP", temp},
                                        {"PACKBOOT_DEMO_REPORT", reports + "report.txt"},
                                        {"PACKBOOT_DEMO_EXIT", installerExit}},
                                       current, ChildTimeoutMs);
    wintest::ReadWholeFile(reports + "report.txt", &outcome.report);
    wintest::RemoveTree(reports);
    return outcome;
}

// A temporary folder of exactly length characters (no trailing "\") inside
// parent, made on the way; "" when parent is already longer.
std::string TempFolderOfLength(const std::string& parent, size_t length)
{
    if (parent.size() >= length)
        return "";
    std::string folder = parent + std::string(length - parent.size(), 't');
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), NULL)) << folder;
    return folder;
}

// Every row is a whole run that must show that the installer ran: its
// report names a "~PB" workspace directly in the temporary folder as its
// own folder and working directory, and lists every payload with the size
// and CRC-32 of its source (compressed at build time, unpacked by the
// bootstrap; pack 1 raw); the bootstrap exits 0 whatever the installer's
// exit status (259 reads as "still running"); the current folder is
// untouched (its install.exe never started); and the temporary folder is
// empty afterwards. Hunts: arguments read and acted upon, the installer's
// status passed on, a workspace elsewhere, a payload staged wrong, anything
// left behind, and a temporary folder whose length leaves just room for
// every staged path (232 characters: the workspace then has at most 245). A
// program that only exits 0, or a bootstrap that carries no payload, fails
// every row.
TEST(WholeRun, InstallerRunsFromTheWorkspaceWithEveryPayloadAndNothingIsLeft)
{
    struct Case {
        const char* label;
        std::string arguments;
        const char* installerExit;
        size_t tempLength;  // 0: a short temporary folder
    };
    const Case cases[] = {
        {"plain run", "", "0", 0},
        {"a switch", " /S", "0", 0},
        {"words", " --help extra words", "0", 0},
        {"a quoted path", " \"C:\\some where\\install.exe\" /D=C:\\", "0", 0},
        {"an overlong line", " " + std::string(3000, 'a'), "0", 0},
        {"installer exits 1", "", "1", 0},
        {"installer exits -1", "", "-1", 0},
        {"installer exits 259", "", "259", 0},
        {"temporary folder of 232 characters", "", "0", 232},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string root = wintest::MakeTestFolder("run");
        std::string temp = root + "temp";
        if (c.tempLength != 0)
            temp = TempFolderOfLength(root, c.tempLength);
        else
            ASSERT_TRUE(CreateDirectoryA(temp.c_str(), NULL));
        ASSERT_FALSE(temp.empty());
        std::string current = MakeCurrentFolder();
        RunOutcome run = RunWhole(BootstrapExe(), c.arguments, temp, current, c.installerExit);
        ASSERT_TRUE(run.result.started);
        ASSERT_TRUE(run.result.finished);
        EXPECT_EQ(0u, run.result.exitCode);
        runtest::ExpectSampleReport(run.report, temp + "\\");
        ExpectCurrentFolderUntouched(current);
        EXPECT_EQ(std::vector<std::string>{}, ListFolder(temp));
        wintest::RemoveTree(current);
        wintest::RemoveTree(root);
    }
}

// Hunts: with no usable temporary folder, payloads written into the current
// folder (a workspace path of "" plus a file name is a relative path), the
// current folder's install.exe started or deleted, a non-zero exit code;
// with a temporary folder of 244 characters, a workspace made whose paths
// are too long for its files (staged in part, its installer unstartable,
// left behind) or its placeholder file left there.
TEST(WholeRun, NoWorkspaceTouchesNothing)
{
    std::string parent = wintest::MakeTestFolder("notmp");
    ASSERT_TRUE(wintest::WriteWholeFile(parent + "plain-file", "x"));
    std::string tooLong = TempFolderOfLength(parent, 244);
    ASSERT_FALSE(tooLong.empty());
    struct Case {
        const char* what;
        std::string temp;
    };
    const Case cases[] = {
        {"missing folder", parent + "missing"},
        {"a file, not a folder", parent + "plain-file"},
        {"longer than a path may be", parent + std::string(300, 'L')},
        {"too long for the workspace's files", tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string current = MakeCurrentFolder();
        RunOutcome run = RunWhole(BootstrapExe(), "", c.temp, current);
        ASSERT_TRUE(run.result.started);
        ASSERT_TRUE(run.result.finished);
        EXPECT_EQ(0u, run.result.exitCode);
        EXPECT_EQ("", run.report) << "an installer ran";
        ExpectCurrentFolderUntouched(current);
        EXPECT_EQ((std::vector<std::string>{"plain-file", tooLong.substr(parent.size())}),
                  ListFolder(parent));
        EXPECT_EQ(std::vector<std::string>{}, ListFolder(tooLong));
        wintest::RemoveTree(current);
    }
    wintest::RemoveTree(parent);
}

using runtest::MiddleOfPayload;

// A copy of bootstrap.exe in folder, named name, whose installer block has
// the bits of mask flipped in its byte at offset: the middle of its payload
// (covered by the CRC-32), or the unpacked-length field (offset 8, not
// covered by it).
std::string DamagedBootstrap(const std::string& folder, const std::string& name, size_t offset,
                             unsigned char mask)
{
    return runtest::DamagedCopy(BootstrapExe(), folder, name, offset, mask);
}

// Hunts a damaged bootstrap that ends in silence (the installer file left
// empty by its failed check, or never staged, is not handed to the shell,
// whose message is the only sign of it), one that starts a damaged
// installer (an unpacked length with a flipped bit is not covered by the
// CRC-32: staged zero-padded or cut short, it would run), one that hangs,
// starts the current folder's install.exe, or leaves its staged files in
// the temporary folder: no installer process ran to want them. The test
// answers the shell's message box in the bootstrap's process.
TEST(WholeRun, BootstrapWithoutAWholeInstallerShowsTheShellsMessageAndLeavesNothing)
{
    std::string root = wintest::MakeTestFolder("damaged");
    struct Case {
        const char* label;
        std::string program;
    };
    const Case cases[] = {
        {"installer block with a flipped byte",
         DamagedBootstrap(root, "payload.exe", MiddleOfPayload, 0x20)},
        {"installer's unpacked length one more",
         DamagedBootstrap(root, "plus1.exe", 8, 0x01)},
        {"installer's unpacked length 2^20 more",
         DamagedBootstrap(root, "plus2e20.exe", 10, 0x10)},
        {"installer's unpacked length with bit 4 flipped",
         DamagedBootstrap(root, "bit4.exe", 8, 0x10)},
        {"stub without payloads", wintest::HostPath(PACKBOOT_BIN_DIR "/bootstrap-stub.exe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string temp = wintest::MakeTestFolder("tmp");
        std::string current = MakeCurrentFolder();
        runtest::DialogCloser closer;
        RunOutcome run = RunWhole(c.program, "", temp, current);
        ASSERT_TRUE(run.result.started);
        ASSERT_TRUE(run.result.finished);
        EXPECT_EQ(0u, run.result.exitCode);
        EXPECT_EQ("", run.report) << "an installer ran";
        EXPECT_GE(closer.Closed(), 1) << "no message from the shell";
        for (const std::string& text : closer.Texts())
            std::printf("shell message: %s\n", text.c_str());
        ExpectCurrentFolderUntouched(current);
        EXPECT_EQ(std::vector<std::string>{}, ListFolder(temp));
        wintest::RemoveTree(temp);
        wintest::RemoveTree(current);
    }
    wintest::RemoveTree(root);
}

}  // namespace
