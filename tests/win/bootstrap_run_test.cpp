// The whole bootstrap.exe as a child process under Wine, each run with its
// own temporary folder (TMP and TEMP) and its own current folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// What a run left in its temporary folder: for each entry, its name's first
// three characters and, for a folder, the names inside it.
std::vector<std::string> TempShape(const std::string& temp)
{
    std::vector<std::string> shape;
    for (const std::string& name : ListFolder(temp)) {
        std::string line = name.substr(0, 3) + (wintest::IsFolder(temp + name) ? "/" : "");
        for (const std::string& inner : ListFolder(temp + name))
            line += " " + inner;
        shape.push_back(line);
    }
    return shape;
}

// Runs bootstrap.exe with TMP and TEMP set to temp in the current folder
// current. The sample installer it carries writes its report to a file
// instead of showing a message box (PACKBOOT_DEMO_REPORT, in a folder of its
// own) and ends with installerExit (PACKBOOT_DEMO_EXIT).
wintest::ChildResult RunBootstrap(const std::string& arguments, const std::string& temp,
                                  const std::string& current, const char* installerExit = "0")
{
    std::string reports = wintest::MakeTestFolder("report");
    std::string line = "\"" + BootstrapExe() + "\"" + arguments;
    wintest::ChildResult result =
        wintest::RunChild(BootstrapExe(), line,
                          {{"TMP", temp},
                           {"TEMP", temp},
                           {"PACKBOOT_DEMO_REPORT", reports + "report.txt"},
                           {"PACKBOOT_DEMO_EXIT", installerExit}},
                          current, ChildTimeoutMs);
    wintest::RemoveTree(reports);
    return result;
}

// Hunts: arguments read and acted upon (a switch, a path, an overlong
// line); the installer's exit code passed on; an exit code other than 0;
// anything written into or started from the current folder; a workspace
// outside TMP or not named "~PB...".
TEST(BootstrapRun, ArgumentsAndInstallerExitChangeNothing)
{
    struct Case {
        std::string arguments;
        const char* installerExit;
    };
    const Case cases[] = {
        {"", "0"},
        {" /S", "0"},
        {" --help extra words", "0"},
        {" \"C:\\some where\\install.exe\" /D=C:\\", "0"},
        {" " + std::string(3000, 'a'), "0"},
        {"", "1"},
        {"", "-1"},
    };
    std::vector<std::string> baseline;
    for (const Case& c : cases) {
        const std::string& arguments = c.arguments;
        SCOPED_TRACE("arguments:" + arguments.substr(0, 60) + " installer exit " +
                     c.installerExit);
        std::string temp = wintest::MakeTestFolder("tmp");
        std::string current = MakeCurrentFolder();
        wintest::ChildResult result = RunBootstrap(arguments, temp, current, c.installerExit);
        ASSERT_TRUE(result.started);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        ExpectCurrentFolderUntouched(current);
        std::vector<std::string> shape = TempShape(temp);
        for (const std::string& line : shape)
            EXPECT_EQ("~PB", line.substr(0, 3)) << line;
        if (&c == &cases[0])
            baseline = shape;
        else
            EXPECT_EQ(baseline, shape);
        wintest::RemoveTree(temp);
        wintest::RemoveTree(current);
    }
}

// Hunts: with no usable temporary folder, payloads written into the current
// folder (a workspace path of "" plus a file name is a relative path), the
// current folder's install.exe started or deleted, a non-zero exit code.
TEST(BootstrapRun, NoWorkspaceTouchesNothing)
{
    std::string parent = wintest::MakeTestFolder("notmp");
    ASSERT_TRUE(wintest::WriteWholeFile(parent + "plain-file", "x"));
    struct Case {
        const char* what;
        std::string temp;
    };
    const Case cases[] = {
        {"missing folder", parent + "missing"},
        {"a file, not a folder", parent + "plain-file"},
        {"longer than a path may be", parent + std::string(300, 'L')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string current = MakeCurrentFolder();
        wintest::ChildResult result = RunBootstrap("", c.temp, current);
        ASSERT_TRUE(result.started);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        ExpectCurrentFolderUntouched(current);
        EXPECT_EQ(std::vector<std::string>{"plain-file"}, ListFolder(parent));
        wintest::RemoveTree(current);
    }
    wintest::RemoveTree(parent);
}

// Hunts: a bootstrap with nothing to stage (the stub that packboot build
// starts from) handing the shell a launch of a missing installer, whose
// error box would keep it from ever ending, or starting the current
// folder's install.exe. Nothing is staged, so there is no installer file
// for the clean-up to find: the empty workspace stays, as for any run whose
// installer was never staged.
TEST(BootstrapRun, StubWithoutPayloadsEndsAndStartsNothing)
{
    std::string temp = wintest::MakeTestFolder("tmp");
    std::string current = MakeCurrentFolder();
    std::string stub = wintest::HostPath(PACKBOOT_BIN_DIR "/bootstrap-stub.exe");
    wintest::ChildResult result = wintest::RunChild(
        stub, "\"" + stub + "\"", {{"TMP", temp}, {"TEMP", temp}}, current, ChildTimeoutMs);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    ExpectCurrentFolderUntouched(current);
    EXPECT_EQ(std::vector<std::string>{"~PB/"}, TempShape(temp));
    wintest::RemoveTree(temp);
    wintest::RemoveTree(current);
}

}  // namespace
