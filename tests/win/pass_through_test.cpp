// Whole runs of a bootstrap built for pass-through, as a child under Wine,
// beside timed-bootstrap.exe (the same kind of payloads in the default
// mode). Their installer is the test installer: it writes the command line
// it got (GetCommandLineW, as UTF-8) into its report and ends with the
// status it is told (PBTEST_EXIT) or by an access violation (PBTEST_CRASH).
// The command lines are handed to the bootstrap in UTF-16, so characters
// outside the ANSI code page reach it as they are.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/run_rules.h"
#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

using wintest::ListFolder;

const DWORD ChildTimeoutMs = 60000;  // a run that has not ended by then hangs

std::string PassThroughExe()
{
    return wintest::HostPath(PASS_THROUGH_BOOTSTRAP);
}

std::string DefaultExe()
{
    return wintest::HostPath(TIMED_BOOTSTRAP);
}

// What one run gave: how the child ended, and the installer's report ("" when
// no installer wrote one).
struct RunOutcome {
    wintest::ChildResult result;
    std::string report;
};

// Runs program with the command line line (UTF-8, the program's own name
// included) in a temporary folder temp of its own, the installer told
// installerEnd ("crash", or the exit status in decimal).
RunOutcome RunWithLine(const std::string& program, const std::string& line,
                       const std::string& temp, const std::string& installerEnd)
{
    RunOutcome outcome;
    std::string reports = wintest::MakeTestFolder("ptreport");
    bool crash = installerEnd == "crash";
    outcome.result = wintest::RunChildUtf8(program, line,
                                           {{"TMP", temp},
                                            {"TEMP", temp},
                                            {"PBTEST_REPORT", reports + "report.txt"},
                                            {"PBTEST_EXIT", crash ? "" : installerEnd},
                                            {"PBTEST_CRASH", crash ? "1" : ""}},
                                           reports, ChildTimeoutMs);
    wintest::ReadWholeFile(reports + "report.txt", &outcome.report);
    wintest::RemoveTree(reports);
    return outcome;
}

// Splits the installer's command line into its program name (quoted, as
// the shell writes it) and what follows the closing quote.
void SplitInstallerLine(const std::string& line, std::string* program, std::string* rest)
{
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line[0], '"') << line;
    size_t close = line.find('"', 1);
    ASSERT_NE(close, std::string::npos) << line;
    *program = line.substr(1, close - 1);
    *rest = line.substr(close + 1);
}

// How a row starts the bootstrap.
enum class StartedBy { QuotedPath, QuotedPathWithBlanks, BarePath };

// One command line, the tail the installer must get, and how the installer
// ends with the code the pass-through bootstrap must end with.
struct LineCase {
    const char* label;
    StartedBy startedBy;
    std::string arguments;     // what follows the program name on the command line, UTF-8
    std::string tail;          // what the installer must get after its own name
    std::string installerEnd;  // "crash" or the installer's exit status in decimal
    DWORD exitCode;            // the pass-through bootstrap's exit code
};

// One bootstrap the rows run, with its copies at a path with blanks and at
// a bare path (no blanks, started unquoted).
struct Variant {
    const char* label;
    std::string program;
    bool passThrough;
    std::string withBlanks, bare;
};

// Every row is a whole run of each bootstrap: the pass-through one built
// from a resource script, the same made by `packboot build --pass-through`,
// and the default one, with the same command line. Pass-through: the
// installer, started in the "~PB" workspace, gets exactly the tail of the
// bootstrap's command line after the program name and its blanks (quoted
// or bare name; quotes, backslashes and characters outside code page 1252
// untouched), and the bootstrap ends with the installer's own 32-bit
// status, a crash's included (the test prefix runs no debugger: wine-run
// disables winedbg, so a crash ends the process with its status). Default:
// the installer gets its own name alone and the exit code is 0. All leave
// nothing in the temporary folder. Hunts: arguments not passed, passed
// through the ANSI code page (Cyrillic and CJK become "?"), re-quoted or
// split, the program name or its blanks passed along, a bare name split at
// the wrong place, the status dropped, cut to 16 bits, read as "still
// running" (259) or as a signed value, a mode the tool writes that the
// bootstrap does not see, and a default bootstrap that passes either on.
TEST(PassThrough, InstallerGetsTheTailAndTheBootstrapEndsWithItsCode)
{
    ASSERT_EQ(GetACP(), 1252u) << "the rows need the ANSI code page 1252";
    std::string root = wintest::MakeTestFolder("pt");
    ASSERT_TRUE(CreateDirectoryA((root + "pass through").c_str(), NULL));
    std::vector<Variant> variants = {
        {"pass-through", PassThroughExe(), true, "", ""},
        {"built with --pass-through", wintest::HostPath(BUILT_PASS_THROUGH), true, "", ""},
        {"default", DefaultExe(), false, "", ""},
    };
    for (size_t i = 0; i < variants.size(); i++) {
        Variant& v = variants[i];
        v.withBlanks = root + "pass through\\set up " + std::to_string(i) + ".exe";
        v.bare = root + "bare" + std::to_string(i) + ".exe";
        ASSERT_EQ(v.bare.find(' '), std::string::npos) << "the bare row needs a path without blanks";
        ASSERT_TRUE(CopyFileA(v.program.c_str(), v.withBlanks.c_str(), TRUE));
        ASSERT_TRUE(CopyFileA(v.program.c_str(), v.bare.c_str(), TRUE));
    }
    const LineCase cases[] = {
        {"no arguments", StartedBy::QuotedPath, "", "", "0", 0},
        {"blanks only", StartedBy::QuotedPath, " \t  ", "", "2", 2},
        {"/S", StartedBy::QuotedPath, " /S", "/S", "1", 1},
        {"NSIS folder last and unquoted", StartedBy::QuotedPath,
         " /S /D=C:\\Program Files\\M\xC3\xBCller Spiele", "/S /D=C:\\Program Files\\M\xC3\xBCller Spiele",
         "3010", 3010},
        {"Inno switches and a quoted log path", StartedBy::QuotedPath,
         " /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"C:\\a b\\log.txt\"",
         "/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"C:\\a b\\log.txt\"", "1641", 1641},
        {"embedded quotes and backslashes before quotes", StartedBy::QuotedPath,
         " \"say \\\"hi\\\"\" C:\\dir\\ \"C:\\trail\\\\\" a\\\\\\\"b \"\"",
         "\"say \\\"hi\\\"\" C:\\dir\\ \"C:\\trail\\\\\" a\\\\\\\"b \"\"", "1618", 1618},
        {"started by a quoted path with blanks, blanks and a tab after it",
         StartedBy::QuotedPathWithBlanks, "  \t /S /quiet", "/S /quiet", "259", 259},
        {"started by a bare path", StartedBy::BarePath, " /S  two", "/S  two", "2147483647",
         0x7FFFFFFF},
        {"Cyrillic and CJK arguments, the installer crashing", StartedBy::QuotedPath,
         " /DIR=\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 /NAME=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "/DIR=\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 /NAME=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "crash", 0xC0000005},
    };
    for (const LineCase& c : cases) {
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(c.label) + ", " + v.label);
            std::string program = c.startedBy == StartedBy::QuotedPath           ? v.program
                                  : c.startedBy == StartedBy::QuotedPathWithBlanks ? v.withBlanks
                                                                                 : v.bare;
            std::string name = c.startedBy == StartedBy::BarePath ? program : "\"" + program + "\"";
            std::string temp = wintest::MakeTestFolder("pttmp");
            RunOutcome run = RunWithLine(program, name + c.arguments, temp, c.installerEnd);
            ASSERT_TRUE(run.result.started);
            ASSERT_TRUE(run.result.finished);
            EXPECT_EQ(run.result.exitCode, v.passThrough ? c.exitCode : 0u);
            std::string installerLine = runtest::ReportValue(run.report, "wide command line");
            std::string installer, rest;
            SplitInstallerLine(installerLine, &installer, &rest);
            EXPECT_EQ(installer.compare(0, temp.size() + 3, temp + "~PB"), 0) << installer;
            std::string expected = v.passThrough && !c.tail.empty() ? " " + c.tail : "";
            EXPECT_EQ(rest, expected);
            EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
            wintest::RemoveTree(temp);
        }
    }
    wintest::RemoveTree(root);
}

// One bootstrap that cannot run its installer, and what it must end with.
struct FailureCase {
    const char* label;
    std::string program;
    std::string temp;  // "" for a fresh temporary folder
    DWORD exitCode;
    bool shellMessage;  // the shell's own message is shown (the default mode)
};

// Hunts a pass-through bootstrap that shows anything (the shell's message
// about a file it cannot start has nobody to answer it in a deployment, and
// hangs it), that starts a damaged installer or one that is no program,
// that reports success or the wrong cause, or that leaves the staged files
// behind; and a default bootstrap that stops showing the shell's message
// for its damaged installer or stops ending with 0. Without a usable
// temporary folder nothing is made anywhere.
TEST(PassThrough, BootstrapThatCannotRunItsInstallerShowsNothingAndSaysWhy)
{
    std::string root = wintest::MakeTestFolder("ptfail");
    ASSERT_TRUE(wintest::WriteWholeFile(root + "plain-file", "x"));
    const FailureCase cases[] = {
        {"damaged installer",
         runtest::DamagedCopy(PassThroughExe(), root, "damaged.exe", runtest::MiddleOfPayload, 0x20),
         "", ExitInstallerDamaged, false},
        {"installer's unpacked length one more",
         runtest::DamagedCopy(PassThroughExe(), root, "plus1.exe", 8, 0x01), "",
         ExitInstallerDamaged, false},
        {"installer that is no program", wintest::HostPath(PASS_THROUGH_NO_PROGRAM), "",
         ExitLaunchFailed, false},
        {"no temporary folder", PassThroughExe(), root + "missing", ExitNoWorkspace, false},
        {"a file for a temporary folder", PassThroughExe(), root + "plain-file", ExitNoWorkspace,
         false},
        {"a temporary folder longer than a path may be", PassThroughExe(),
         root + std::string(300, 'L'), ExitNoWorkspace, false},
        {"default mode, damaged installer",
         runtest::DamagedCopy(DefaultExe(), root, "default-damaged.exe", runtest::MiddleOfPayload,
                              0x20),
         "", 0, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string temp = c.temp.empty() ? wintest::MakeTestFolder("pttmp") : c.temp;
        runtest::DialogCloser closer;
        RunOutcome run = RunWithLine(c.program, "\"" + c.program + "\" /S", temp, "0");
        ASSERT_TRUE(run.result.started);
        ASSERT_TRUE(run.result.finished);
        EXPECT_EQ(run.result.exitCode, c.exitCode);
        EXPECT_EQ(run.report, "") << "an installer ran";
        if (c.shellMessage)
            EXPECT_GE(closer.Closed(), 1) << "no message from the shell";
        else
            EXPECT_EQ(closer.Closed(), 0) << "a window was shown";
        for (const std::string& text : closer.Texts())
            std::printf("shell message: %s\n", text.c_str());
        if (c.temp.empty()) {
            EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
            wintest::RemoveTree(temp);
        }
    }
    std::vector<std::string> left = ListFolder(root);
    std::vector<std::string> expected = {"damaged.exe", "default-damaged.exe", "plain-file",
                                         "plus1.exe"};
    EXPECT_EQ(left, expected) << "something was made beside the temporary folders";
    wintest::RemoveTree(root);
}

}  // namespace
