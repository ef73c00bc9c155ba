// ProbeFileSize, RemoveFolderTree and CleanUpWorkspace under Wine, on real
// files and folders in a fresh test folder; for the clean-up, with the test
// installer really started by RunInstaller where a process has to hold a
// file. A CallRecorder notes the clean-up's pauses (Sleep calls).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/workspace.h"
#include "run/cleanup.h"
#include "run/launch.h"
#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

using runtest::CallRecorder;
using wintest::IsFile;
using wintest::IsFolder;
using wintest::ListFolder;
using wintest::WriteWholeFile;

class CleanUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = wintest::MakeTestFolder("clean");
        ASSERT_FALSE(root.empty());
        char current[MAX_PATH + 1] = "";
        GetCurrentDirectoryA(sizeof current, current);
        savedCurrent = current;
        StartedInstaller();
    }

    void TearDown() override
    {
        SetCurrentDirectoryA(savedCurrent.c_str());
        ResetWorkspaceState();
        InstallerRunState = {};
        wintest::RemoveTree(root);
    }

    // The run state after a launch that started an installer process (the
    // clean-up only tests that there is a handle).
    static void StartedInstaller() { InstallerRunState.launch = {TRUE, GetCurrentProcess()}; }

    // A folder inside root (made with its parents' help: one level only).
    std::string Folder(const std::string& name)
    {
        std::string folder = root + name + "\\";
        EXPECT_TRUE(CreateDirectoryA(folder.c_str(), NULL)) << folder;
        return folder;
    }

    std::string root, savedCurrent;
};

// Without the trailing backslash.
std::string Bare(const std::string& folder)
{
    return folder.substr(0, folder.size() - 1);
}

// A drive letter that names no drive here, or 0 when every letter is used.
char MissingDriveLetter()
{
    DWORD drives = GetLogicalDrives();
    for (int letter = 'Q'; letter <= 'Y'; letter++)
        if (!(drives & (1u << (letter - 'A'))))
            return (char)letter;
    return 0;
}

// Hunts: sizes read from the wrong field, folders reported as files, one
// trailing backslash not dropped (or more than one dropped), a drive form
// searched as a file or its backslash not added, null and "" not refused,
// a wildcard not answered by its first match, an unbounded copy of a long
// path.
TEST_F(CleanUpTest, ProbeTellsFilesFoldersDrivesAndNothingApart)
{
    std::string sub = Folder("sub");
    ASSERT_TRUE(WriteWholeFile(root + "ten.bin", "0123456789"));
    ASSERT_TRUE(WriteWholeFile(root + "empty.bin", ""));
    ASSERT_TRUE(WriteWholeFile(sub + "only-7.dat", "1234567"));
    // "C:y" names the file y in drive C's current folder; a drive form is
    // never searched, so this file's size must not come back.
    ASSERT_TRUE(WriteWholeFile(root + "y", "0123456789"));
    ASSERT_EQ(root.substr(0, 2), "C:");
    ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
    char missing = MissingDriveLetter();
    ASSERT_NE(missing, 0);
    std::string missingDrive = std::string(1, missing) + ":";

    const std::string longPath = root + std::string(5000, 'p');
    const std::vector<std::pair<std::string, int>> table = {
        {root + "ten.bin", 10},
        {root + "empty.bin", 0},
        {root + "missing.bin", ProbeNothing},
        {Bare(sub), ProbeFolder},
        {sub, ProbeFolder},
        {sub + "\\", ProbeNothing},  // two backslashes: only one is dropped
        {"C:", ProbeFolder},
        {"C:\\", ProbeFolder},
        {missingDrive, ProbeNothing},
        {missingDrive + "\\", ProbeNothing},
        // Never searched (the file y of drive C's current folder is not
        // reported); the platform answers "no root" for "C:y".
        {"C:y", ProbeNothing},
        {missingDrive + "y", ProbeNothing},
        {sub + "only-*", 7},
        {root + "t?n.bin", 10},
        {"", ProbeNothing},
        {longPath, ProbeNothing},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.first.substr(0, 80));
        EXPECT_EQ(ProbeFileSize(row.first.c_str()), row.second);
    }
    EXPECT_EQ(ProbeFileSize(nullptr), ProbeNothing);
}

// Hunts sizes taken from more than the low 32 bits (4 GiB + 10 must probe
// as 10) and the sign of the low word lost (2 GiB + 5 probes negative), and
// a clean-up that treats such a negative size as an installer to remove.
TEST_F(CleanUpTest, ProbeReadsTheLowWordOfLargeFilesAsSigned)
{
    const unsigned long long fourGiB = 1ull << 32, twoGiB = 1ull << 31;
    ASSERT_TRUE(runtest::MakeFileOfSize(root + "big.bin", fourGiB + 10));
    EXPECT_EQ(ProbeFileSize((root + "big.bin").c_str()), 10);

    std::string workspace = Folder("ws");
    ASSERT_TRUE(runtest::MakeFileOfSize(workspace + "Install.exe", twoGiB + 5));
    EXPECT_EQ(ProbeFileSize((workspace + "Install.exe").c_str()), (int)(0x80000005u));
    lstrcpynA(WorkspacePath, workspace.c_str(), WorkspacePathSize);
    CallRecorder calls;
    CleanUpWorkspace();
    EXPECT_TRUE(calls.sleeps.empty());
    EXPECT_TRUE(IsFile(workspace + "Install.exe"));
    DeleteFileA((root + "big.bin").c_str());
}

// The tree that the removal tests work on: plain and read-only files at the
// top, and a read-only sub-folder holding a read-only file and a folder.
void MakeTree(const std::string& folder)
{
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    ASSERT_TRUE(WriteWholeFile(folder + "a.txt", "a"));
    ASSERT_TRUE(WriteWholeFile(folder + "b.dat", "b"));
    ASSERT_TRUE(WriteWholeFile(folder + "ro.txt", "r"));
    ASSERT_TRUE(SetFileAttributesA((folder + "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((folder + "rodir").c_str(), NULL));
    ASSERT_TRUE(WriteWholeFile(folder + "rodir\\inner.txt", "i"));
    ASSERT_TRUE(SetFileAttributesA((folder + "rodir\\inner.txt").c_str(),
                                   FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((folder + "rodir\\deeper.txt").c_str(), NULL));
    ASSERT_TRUE(SetFileAttributesA((folder + "rodir").c_str(), FILE_ATTRIBUTE_READONLY));
}

// Everything left below folder, as "name" and "sub\name" lines, sorted.
std::vector<std::string> Remaining(const std::string& folder)
{
    std::vector<std::string> lines;
    for (const std::string& name : ListFolder(folder)) {
        lines.push_back(name);
        if (IsFolder(folder + name))
            for (const std::string& inner : ListFolder(folder + name + "\\"))
                lines.push_back(name + "\\" + inner);
    }
    return lines;
}

// Hunts: read-only files deleted without the reset bit (or kept with it),
// sub-folders entered without the recursive bit, a read-only folder that
// cannot be removed because its own attribute is not reset, the pattern
// not applied below the top level, a null or "" pattern not read as
// "*.*", a folder given without its backslash handled differently, and a
// result that reports success while the folder is still there.
TEST_F(CleanUpTest, RemovalFollowsFlagsAndPatternAtEveryLevel)
{
    struct Case {
        const char* label;
        bool trailingBackslash;
        const char* pattern;
        DWORD flags;
        BOOL removed;
        std::vector<std::string> left;
    };
    const std::vector<std::string> rodirLeft = {"rodir", "rodir\\deeper.txt", "rodir\\inner.txt"};
    const Case cases[] = {
        {"flags 0", true, "*.*", 0, FALSE, {"ro.txt", "rodir", "rodir\\deeper.txt", "rodir\\inner.txt"}},
        {"reset only", false, "*.*", RemoveResetAttributes, FALSE, rodirLeft},
        {"recursive only", true, "*.*", RemoveRecursive, FALSE, {"ro.txt", "rodir", "rodir\\inner.txt"}},
        {"both bits", true, "*.*", RemoveRecursive | RemoveResetAttributes, TRUE, {}},
        {"both bits, no backslash", false, "*.*", RemoveRecursive | RemoveResetAttributes, TRUE, {}},
        {"null pattern", true, nullptr, RemoveRecursive | RemoveResetAttributes, TRUE, {}},
        {"empty pattern", false, "", RemoveRecursive | RemoveResetAttributes, TRUE, {}},
        // "rodir" does not match *.txt and is never entered; "deeper.txt"
        // inside it would match, so entering it would show.
        {"pattern *.txt", true, "*.txt", RemoveRecursive | RemoveResetAttributes, FALSE,
         {"b.dat", "rodir", "rodir\\deeper.txt", "rodir\\inner.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string folder = root + "tree\\";
        MakeTree(folder);
        std::string given = c.trailingBackslash ? folder : Bare(folder);
        EXPECT_EQ(RemoveFolderTree(given.c_str(), c.pattern, c.flags) != FALSE, c.removed != FALSE);
        EXPECT_EQ(IsFolder(folder), !c.removed);
        EXPECT_EQ(Remaining(folder), c.left);
        wintest::RemoveTree(folder);
    }
}

// Hunts a removal that follows a folder link out of the tree and empties
// what it points to. The link is a Unix symbolic link made by the ctest
// fixture win.cleanup_link_fixture (Windows code under Wine cannot make
// one); Wine reports it as a folder with FILE_ATTRIBUTE_REPARSE_POINT.
TEST_F(CleanUpTest, FolderLinkIsNeverEntered)
{
    const std::string fixture = wintest::HostPath(RUN_LINK_FIXTURE) + "\\";
    DWORD attributes = GetFileAttributesA((fixture + "tree\\link").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no folder link: run through ctest, whose fixture makes it";
    ASSERT_TRUE(WriteWholeFile(fixture + "tree\\plain.txt", "x"));
    RemoveFolderTree((fixture + "tree").c_str(), "*.*", RemoveRecursive | RemoveResetAttributes);
    EXPECT_FALSE(IsFile(fixture + "tree\\plain.txt"));
    std::string kept;
    EXPECT_TRUE(wintest::ReadWholeFile(fixture + "outside\\keep.txt", &kept));
    EXPECT_EQ(kept, "keep");
}

// Hunts: a null or "" folder turned into a search of the current folder
// (which would empty it), and a missing folder reported as removed.
TEST_F(CleanUpTest, RemovalWithoutAFolderTouchesNothing)
{
    ASSERT_TRUE(WriteWholeFile(root + "keep.txt", "k"));
    ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
    const DWORD both = RemoveRecursive | RemoveResetAttributes;
    EXPECT_EQ(RemoveFolderTree(nullptr, "*.*", both), FALSE);
    EXPECT_EQ(RemoveFolderTree("", "*.*", both), FALSE);
    EXPECT_EQ(RemoveFolderTree((root + "missing").c_str(), "*.*", both), FALSE);
    EXPECT_EQ(RemoveFolderTree((root + "missing\\").c_str(), nullptr, both), FALSE);
    EXPECT_EQ(ListFolder(root), std::vector<std::string>{"keep.txt"});
}

// Hunts a path cut short to fit its fixed text and then used, and a text
// shorter than the paths staging writes, each at its exact limit and one
// past it. The entry path holds 260 characters: at 261 the file is left
// alone, and its name cut to 260 characters (".ext" become ".ex", which
// the pattern "*.ext" does not match) names a file that must survive. The
// folder text holds 260 characters with its "\" and the search text that
// folder text and "*.*"; past 260 characters the platform's own search
// refuses, so the search texts handed to it are what shows those limits.
// Paths are relative to the test folder so that their lengths are exact;
// the files past the platform's limit are made through its wide calls.
TEST_F(CleanUpTest, PathsThatDoNotFitTheirTextsAreRefusedNotShortened)
{
    ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
    const DWORD both = RemoveRecursive | RemoveResetAttributes;

    // Folder text "d...d\" (11 characters) + name: 260 characters fit.
    const std::string d(10, 'd');
    ASSERT_TRUE(CreateDirectoryA(d.c_str(), NULL));
    const std::string fits = std::string(245, 'f') + ".ext";       // 11 + 249 = 260
    const std::string over = std::string(246, 't') + ".ext";       // 11 + 250 = 261
    const std::string shortened = std::string(246, 't') + ".ex";   // what a cut would name: 260
    ASSERT_TRUE(WriteWholeFile(d + "\\" + fits, "f"));
    std::wstring overWide = std::wstring(root.begin(), root.end()) + std::wstring(d.begin(), d.end()) +
                            L"\\" + std::wstring(over.begin(), over.end());
    HANDLE made = CreateFileW(overWide.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    ASSERT_TRUE(WriteWholeFile(d + "\\" + shortened, "s"));
    EXPECT_EQ(RemoveFolderTree(d.c_str(), "*.ext", both), FALSE);
    EXPECT_FALSE(IsFile(d + "\\" + fits)) << "a 260-character entry path must be deleted";
    EXPECT_EQ(GetFileAttributesW(overWide.c_str()) != INVALID_FILE_ATTRIBUTES, true)
        << "too long to name: left alone";
    EXPECT_TRUE(IsFile(d + "\\" + shortened)) << "deleted under a shortened name";

    struct Case {
        const char* label;
        std::string folder, pattern;
        bool searched;  // the search text reaches the platform
    };
    const std::string folder259(259, 'k');  // + "\" = 260 characters: fits
    const std::string folder260(260, 'k');  // + "\" = 261: does not
    const Case cases[] = {
        {"folder text at its limit", folder259, "*.*", true},
        {"folder text one past", folder260, "*.*", false},
        {"search text at its limit", d, std::string(252, '*'), true},   // 11 + 252 = 263
        {"search text one past", d, std::string(253, '*'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CallRecorder calls;
        EXPECT_EQ(RemoveFolderTree(c.folder.c_str(), c.pattern.c_str(), both), FALSE);
        EXPECT_EQ(calls.searches,
                  c.searched ? std::vector<std::string>{c.folder + "\\" + c.pattern}
                             : std::vector<std::string>{});
    }
    DeleteFileW(overWide.c_str());
}

// Hunts: a pause before the first probe, more than one removal and pause
// when the first removal took everything, a second pause after the probe
// found nothing, and a pause other than 1000 ms.
TEST_F(CleanUpTest, UsualCourseIsOneRemovalAndOnePause)
{
    std::string workspace = root + "ws\\";
    MakeTree(workspace);
    ASSERT_TRUE(WriteWholeFile(workspace + "Install.exe", "installer"));
    lstrcpynA(WorkspacePath, workspace.c_str(), WorkspacePathSize);
    CallRecorder calls;  // passes each Sleep on to the real one
    CleanUpWorkspace();
    EXPECT_EQ(calls.sleeps, std::vector<DWORD>{1000});
    EXPECT_FALSE(IsFolder(workspace));
    EXPECT_EQ(ListFolder(root), std::vector<std::string>{});
}

// Hunts, after a started installer, a removal attempted (or a pause made)
// when the installer file is missing, empty or a folder at the first probe
// (an installer that removed or emptied its own file keeps the workspace);
// and, after a launch that started no process, staged files left behind
// or a pause made: they go in one removal, whatever Install.exe holds.
TEST_F(CleanUpTest, InstallerFileAndLaunchDecideTheRemoval)
{
    struct Case {
        const char* label;
        bool started;           // the launch handed back a process
        const char* installer;  // Install.exe: "missing", "folder", or its content
        bool removed;           // the workspace is gone afterwards, without a pause
    };
    const Case cases[] = {
        {"started, installer empty", true, "", false},
        {"started, installer missing", true, "missing", false},
        {"started, installer a folder", true, "folder", false},
        {"not started, installer missing", false, "missing", true},
        {"not started, installer empty", false, "", true},
        {"not started, installer whole", false, "installer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string workspace = root + "ws\\";
        MakeTree(workspace);
        if (std::string(c.installer) == "folder") {
            ASSERT_TRUE(CreateDirectoryA((workspace + "Install.exe").c_str(), NULL));
        } else if (std::string(c.installer) != "missing") {
            ASSERT_TRUE(WriteWholeFile(workspace + "Install.exe", c.installer));
        }
        std::vector<std::string> before = Remaining(workspace);
        lstrcpynA(WorkspacePath, workspace.c_str(), WorkspacePathSize);
        if (c.started)
            StartedInstaller();
        else
            InstallerRunState.launch = {FALSE, NULL};
        CallRecorder calls;
        CleanUpWorkspace();
        EXPECT_TRUE(calls.sleeps.empty());
        EXPECT_EQ(IsFolder(workspace), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(Remaining(workspace), before);
        }
        wintest::RemoveTree(workspace);
    }
}

// Hunts a clean-up that stops while some other file is held open (it must
// end once the installer file is gone) or loops on it, and one that stops
// deleting the rest when one entry cannot go.
TEST_F(CleanUpTest, OtherFileHeldOpenLeavesOnlyItAndTheFolder)
{
    std::string workspace = root + "ws\\";
    MakeTree(workspace);
    ASSERT_TRUE(WriteWholeFile(workspace + "Install.exe", "installer"));
    ASSERT_TRUE(WriteWholeFile(workspace + "held.txt", "held"));
    HANDLE held = CreateFileA((workspace + "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    lstrcpynA(WorkspacePath, workspace.c_str(), WorkspacePathSize);
    CallRecorder calls;
    CleanUpWorkspace();
    EXPECT_EQ(calls.sleeps, std::vector<DWORD>{1000});
    EXPECT_EQ(ListFolder(workspace), std::vector<std::string>{"held.txt"});
    CloseHandle(held);
}

// Hunts a clean-up that gives up while the installer's child still holds
// Install.exe open, or that leaves anything once it could go. The test
// installer is really started by RunInstaller; its child keeps an
// inherited handle to Install.exe for about 2.5 s after the installer ends.
TEST_F(CleanUpTest, InstallerHeldByItsChildIsRetriedUntilItCanGo)
{
    std::string workspace = root + "ws\\";
    ASSERT_TRUE(CreateDirectoryA(workspace.c_str(), NULL));
    ASSERT_TRUE(CopyFileA(runtest::TestInstallerPath().c_str(),
                          (workspace + "Install.exe").c_str(), FALSE));
    ASSERT_TRUE(WriteWholeFile(workspace + "Settings", "s"));
    std::string report = root + "report.txt";
    runtest::ScopedEnv env({{"PBTEST_REPORT", report},
                            {"PBTEST_HOLD", "Install.exe"},
                            {"PBTEST_HOLD_MS", "2500"},
                            {"PBTEST_HELPER", runtest::TestInstallerPath()},
                            {"PBTEST_READONLY", "1"}});
    lstrcpynA(WorkspacePath, workspace.c_str(), WorkspacePathSize);
    CallRecorder calls;
    RunInstaller();
    ASSERT_NE(InstallerRunState.launch.process, (HANDLE)NULL);
    CloseHandle(InstallerRunState.launch.process);
    std::string text;
    ASSERT_TRUE(wintest::ReadWholeFile(report, &text));
    DWORD child = (DWORD)std::stoul(runtest::ReportValue(text, "child"));
    ASSERT_NE(child, 0u);
    HANDLE childProcess = OpenProcess(SYNCHRONIZE, FALSE, child);

    CleanUpWorkspace();
    EXPECT_GE(calls.sleeps.size(), 2u);
    for (DWORD pause : calls.sleeps)
        EXPECT_EQ(pause, 1000u);
    EXPECT_FALSE(IsFolder(workspace));
    if (childProcess != NULL) {
        EXPECT_EQ(WaitForSingleObject(childProcess, 0), (DWORD)WAIT_OBJECT_0)
            << "the clean-up ended while the child still held Install.exe";
        CloseHandle(childProcess);
    }
}

// Hunts an endless clean-up when the installer's path is too long for the
// removal to delete (the probe would find it for ever), and one that gives
// up on a path the removal can still name. The workspace is a relative path
// whose Install.exe path has 260 characters (the entry path's limit) or 261.
// Should the clean-up loop anyway, the third pause deletes the file so the
// test ends and fails on the count.
TEST_F(CleanUpTest, InstallerPathAtTheRemovalsLimitDecidesTheCleanUp)
{
    ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
    struct Case {
        const char* label;
        size_t folderLength;  // the workspace's characters with its "\"
        bool removed;
    };
    const Case cases[] = {
        {"installer path of 260 characters", 249, true},
        {"installer path of 261 characters", 250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string workspace = std::string(c.folderLength - 1, 'w') + "\\";
        ASSERT_TRUE(CreateDirectoryA(workspace.c_str(), NULL));
        std::wstring installer = std::wstring(root.begin(), root.end()) +
                                 std::wstring(workspace.begin(), workspace.end()) + L"Install.exe";
        HANDLE made = CreateFileW(installer.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(made, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(made, "installer", 9, &written, NULL);
        CloseHandle(made);
        ASSERT_TRUE(WriteWholeFile(workspace + "Settings", "s"));
        lstrcpynA(WorkspacePath, workspace.c_str(), WorkspacePathSize);
        CallRecorder calls;
        calls.afterSleep = [&](size_t count) {
            if (count >= 3)
                DeleteFileW(installer.c_str());
        };
        CleanUpWorkspace();
        EXPECT_EQ(calls.sleeps.size(), c.removed ? 1u : 0u);
        EXPECT_EQ(IsFolder(workspace), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(ListFolder(workspace), (std::vector<std::string>{"Install.exe", "Settings"}));
        }
        DeleteFileW(installer.c_str());
        wintest::RemoveTree(workspace);
    }
}

}  // namespace
