// Temporary folders whose names the ANSI code page cannot write, under Wine
// with the code page of an English, German or French Windows (1252; this
// test runs in a prefix of its own with that locale, see CMakeLists.txt):
// GetTempFolder in-process, and whole runs of timed-bootstrap.exe (the stub
// with the test installer as its installer) started with such a folder as
// TMP and TEMP. The folders are made on the prefix's own drive C:, some
// beside a folder that the best-fit conversion of their name would give.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bootstrap/workspace.h"
#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

const DWORD RunTimeoutMs = 60000;  // a run that has not ended by then hangs
const UINT WesternCodePage = 1252;

std::string Utf8(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& ansi)
{
    int size = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring out(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &out[0], size);
    return out;
}

// The text in the ANSI code page when it converts exactly, else "".
std::string ExactAnsi(const std::wstring& text)
{
    BOOL usedDefault = FALSE;
    char out[1024] = "";
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, out,
                                   sizeof out, nullptr, &usedDefault);
    return size > 0 && !usedDefault ? std::string(out) : std::string();
}

// What a best-fit conversion makes of the text ("O" for a Greek omega).
std::string BestFitAnsi(const std::wstring& text)
{
    char out[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return out;
}

std::wstring ShortForm(const std::wstring& path)
{
    wchar_t out[1024] = L"";
    DWORD length = GetShortPathNameW(path.c_str(), out, 1024);
    return length > 0 && length < 1024 ? std::wstring(out) : std::wstring();
}

bool MakeFolders(const std::wstring& path)
{
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> ListFolderW(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveTreeW(const std::wstring& folder)
{
    for (const std::wstring& name : ListFolderW(folder)) {
        std::wstring path = folder + L"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            RemoveTreeW(path);
        else
            DeleteFileW(path.c_str());
    }
    RemoveDirectoryW(folder.c_str());
}

// The folders of the rows. Each temporary folder is given without its
// trailing "\"; twin is the folder a best-fit conversion of it would name
// (made beside it, so that a run there could succeed), or "" when there is
// none. Every folder is made fresh.
struct TempCase {
    const char* label;
    std::wstring temp;
    std::wstring twin;
    enum Form { Long, Short, None } form;  // the form GetTempFolder must give
};

// Thirty one-character Greek folders: the long path is short, but each
// component's 8.3 form is nine characters, so the short path does not fit
// a path buffer, and the name has no exact ANSI form either.
std::wstring DeepGreek(wchar_t letter)
{
    std::wstring path = L"C:\\pbcp\\deep";
    for (int i = 0; i < 30; i++)
        path += std::wstring(L"\\") + letter;
    return path + L"\\Temp";
}

std::vector<TempCase> TempCases()
{
    return {
        {"Cyrillic user name", L"C:\\pbcp\\Users2\\\u0418\u0432\u0430\u043d\\Temp", L"",
         TempCase::Short},
        {"Polish user name beside its best fit", L"C:\\pbcp\\Users2\\\u0141ukasz\\Temp",
         L"C:\\pbcp\\Users2\\Lukasz\\Temp", TempCase::Short},
        {"Chinese folder at the root", L"C:\\\u7528\u6237\\Temp", L"", TempCase::Short},
        {"Greek folder beside its best fit", L"C:\\\u03a9mega\\Temp", L"C:\\Omega\\Temp",
         TempCase::Short},
        {"German user name (exact in 1252)", L"C:\\pbcp\\M\u00fcller\\Temp", L"",
         TempCase::Long},
        {"no exact form, short form too long", DeepGreek(L'\u03a9'), DeepGreek(L'O'),
         TempCase::None},
    };
}

void MakeCaseFolders(const TempCase& c)
{
    RemoveTreeW(c.temp);
    ASSERT_TRUE(MakeFolders(c.temp)) << Utf8(c.temp);
    if (!c.twin.empty()) {
        RemoveTreeW(c.twin);
        ASSERT_TRUE(MakeFolders(c.twin)) << Utf8(c.twin);
        ASSERT_TRUE(wintest::WriteWholeFile(BestFitAnsi(c.twin) + "\\keep.txt", "twin"));
    }
}

// The twin holds only what MakeCaseFolders put there.
void ExpectTwinUntouched(const TempCase& c)
{
    if (c.twin.empty())
        return;
    EXPECT_EQ(ListFolderW(c.twin), std::vector<std::wstring>{L"keep.txt"}) << "the best-fit twin";
}

// What GetTempFolder must give for a row: the exact ANSI form, the ANSI
// form of the platform's short path, or "".
std::string ExpectedTempFolder(const TempCase& c)
{
    switch (c.form) {
    case TempCase::Long:
        return ExactAnsi(c.temp) + "\\";
    case TempCase::Short:
        return ExactAnsi(ShortForm(c.temp)) + "\\";
    case TempCase::None:
        break;
    }
    return "";
}

// Sets TMP and TEMP of this process (in UTF-16) for the life of the object.
class WideTempOverride {
public:
    explicit WideTempOverride(const std::wstring& folder)
    {
        SetEnvironmentVariableW(L"TMP", folder.c_str());
        SetEnvironmentVariableW(L"TEMP", folder.c_str());
    }
    ~WideTempOverride()
    {
        SetEnvironmentVariableW(L"TMP", saved_.c_str());
        SetEnvironmentVariableW(L"TEMP", saved_.c_str());
    }

private:
    std::wstring saved_ = Wide(wintest::TempFolder());
};

// Hunts a test that passes for the wrong reason: the locale of the prefix
// did not give the code page of the rows.
TEST(CodePage, IsTheWesternOne)
{
    EXPECT_EQ(GetACP(), WesternCodePage);
}

// Hunts: the temporary folder read through the ANSI call (its "?" forms
// name nothing), a best-fit conversion taken for an exact one (Omega and
// Lukasz name another folder, which exists), the short form used where the
// long one is exact, and a folder with neither form handed on anyway. The
// unique name and the workspace land in the same form.
TEST(TempFolderForm, IsExactLongOrAsciiShortOrNone)
{
    ASSERT_EQ(GetACP(), WesternCodePage);
    for (const TempCase& c : TempCases()) {
        SCOPED_TRACE(c.label);
        MakeCaseFolders(c);
        std::string expected = ExpectedTempFolder(c);
        if (c.form == TempCase::None) {
            ASSERT_EQ(ExactAnsi(c.temp), "");
            ASSERT_GE(ShortForm(c.temp).size() + 1, size_t(TempTextSize) - 1)
                << "the short form fits after all";
        }
        if (c.form == TempCase::Short) {
            ASSERT_NE(expected, "\\") << "the platform gave no short form";
            for (char ch : expected)
                ASSERT_LT((unsigned char)ch, 0x80u) << expected;
        }
        WideTempOverride override(c.temp);
        ResetWorkspaceState();
        EXPECT_EQ(std::string(GetTempFolder()), expected);
        std::string workspace = CreateWorkspace();
        if (expected.empty()) {
            EXPECT_EQ(workspace, "");
            EXPECT_EQ(ListFolderW(c.temp), std::vector<std::wstring>{});
        } else {
            EXPECT_EQ(workspace.compare(0, expected.size() + 3, expected + "~PB"), 0) << workspace;
            EXPECT_EQ(ListFolderW(c.temp).size(), 1u);
            RemoveDirectoryA(workspace.substr(0, workspace.size() - 1).c_str());
        }
        ExpectTwinUntouched(c);
        ResetWorkspaceState();
    }
}

// Hunts the short form taken on trust where Windows gives none: on a drive
// that makes no short names Windows hands the long path back unchanged
// (still not ANSI), and a path it cannot look up fails; and a short form
// that is not plain ASCII (a component already short enough keeps its own
// letters) taken because it happens to convert. Each: no folder, nothing
// made. An exact long form never needs the short one.
TEST(TempFolderForm, NoShortNameGivesNoFolder)
{
    ASSERT_EQ(GetACP(), WesternCodePage);
    struct Row {
        const char* label;
        runtest::ShortNameAnswer answer;
        size_t tempCase;  // index into TempCases()
        bool folder;      // a folder is given
        std::wstring scripted;  // the short form a Scripted answer gives
    };
    const Row rows[] = {
        {"Cyrillic, short names off", runtest::ShortNameAnswer::LongUnchanged, 0, false, L""},
        {"Greek beside its twin, short names off", runtest::ShortNameAnswer::LongUnchanged, 3,
         false, L""},
        {"Chinese, short name lookup fails", runtest::ShortNameAnswer::Fail, 2, false, L""},
        {"German, short names off", runtest::ShortNameAnswer::LongUnchanged, 4, true, L""},
        {"Cyrillic, a short form with a German letter", runtest::ShortNameAnswer::Scripted, 0,
         false, L"C:\\PBCP\\M\u00dcLLER\\D40E~1\\TEMP"},
    };
    const std::vector<TempCase> cases = TempCases();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const TempCase& c = cases[row.tempCase];
        MakeCaseFolders(c);
        WideTempOverride override(c.temp);
        ResetWorkspaceState();
        std::string folder, workspace;
        {
            runtest::CallRecorder calls;
            calls.shortNameAnswer = row.answer;
            calls.scriptedShortName = row.scripted;
            folder = GetTempFolder();
            workspace = CreateWorkspace();
        }
        EXPECT_EQ(folder, row.folder ? ExactAnsi(c.temp) + "\\" : "");
        if (row.folder) {
            ASSERT_FALSE(workspace.empty());
            RemoveDirectoryA(workspace.substr(0, workspace.size() - 1).c_str());
        } else {
            EXPECT_EQ(workspace, "");
        }
        EXPECT_EQ(ListFolderW(c.temp), std::vector<std::wstring>{});
        ExpectTwinUntouched(c);
        ResetWorkspaceState();
    }
}

// Hunts a temporary folder refused on a system whose code page for
// non-Unicode programs is UTF-8 (Windows' option "Use Unicode UTF-8 for
// worldwide language support"): there Windows refuses the no-best-fit flag
// and the used-default pointer, so every folder, plain ASCII included,
// would give no workspace. Run by its own test entry with a locale whose
// code page is UTF-8; the recorder keeps Windows' rules for that code page.
TEST(Utf8CodePage, FolderIsUsedAsItIs)
{
    ASSERT_EQ(GetACP(), (UINT)CP_UTF8);
    const std::wstring temp = L"C:\\pbcp\\utf8\\Temp";
    RemoveTreeW(temp);
    ASSERT_TRUE(MakeFolders(temp));
    WideTempOverride override(temp);
    ResetWorkspaceState();
    std::string folder, workspace;
    {
        runtest::CallRecorder calls;
        calls.windowsUtf8Rules = true;
        folder = GetTempFolder();
        workspace = CreateWorkspace();
    }
    EXPECT_EQ(folder, "C:\\pbcp\\utf8\\Temp\\");
    ASSERT_EQ(workspace.compare(0, folder.size() + 3, folder + "~PB"), 0) << workspace;
    RemoveDirectoryA(workspace.substr(0, workspace.size() - 1).c_str());
    EXPECT_EQ(ListFolderW(temp), std::vector<std::wstring>{});
    ResetWorkspaceState();
}

// A child process with TMP and TEMP (and the test installer's variables)
// set in UTF-16; returns how it ended.
wintest::ChildResult RunWithTemp(const std::string& program, const std::wstring& temp,
                                 const std::vector<std::pair<std::wstring, std::wstring>>& more,
                                 const std::string& current)
{
    wintest::ChildResult result = {false, false, 0};
    std::vector<std::pair<std::wstring, std::wstring>> vars = {{L"TMP", temp}, {L"TEMP", temp}};
    vars.insert(vars.end(), more.begin(), more.end());
    std::vector<std::wstring> saved;
    for (const auto& var : vars) {
        wchar_t old[4096] = L"";
        GetEnvironmentVariableW(var.first.c_str(), old, 4096);
        saved.push_back(old);
        SetEnvironmentVariableW(var.first.c_str(), var.second.c_str());
    }
    std::wstring programW = Wide(program);
    std::wstring line = L"\"" + programW + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    result.started = CreateProcessW(programW.c_str(), &line[0], nullptr, nullptr, FALSE, 0,
                                    nullptr, Wide(current).c_str(), &startup, &child) != 0;
    for (size_t i = 0; i < vars.size(); i++)
        SetEnvironmentVariableW(vars[i].first.c_str(),
                                saved[i].empty() ? nullptr : saved[i].c_str());
    if (!result.started)
        return result;
    result.finished = WaitForSingleObject(child.hProcess, RunTimeoutMs) == WAIT_OBJECT_0;
    if (!result.finished)
        TerminateProcess(child.hProcess, 1);
    GetExitCodeProcess(child.hProcess, &result.exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return result;
}

std::string FileBytes(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(wintest::ReadWholeFile(path, &bytes)) << path;
    return bytes;
}

// Every row is a whole run of the bootstrap with the row's folder as the
// user's temporary folder; its installer copies what it finds beside
// itself to a folder of the test and reports its working directory.
// Hunts: a run that makes no workspace for a name the code page cannot
// write (the installer never runs), one that runs in the best-fit twin
// (a folder the user did not choose: Omega, Lukasz), a payload missing or
// not byte for byte its source there, anything left in the folder or its
// twin, and, for a folder with neither form, anything made or started.
TEST(WholeRunInTempFolder, InstallerRunsInsideTheVeryFolderOrNothingHappens)
{
    ASSERT_EQ(GetACP(), WesternCodePage);
    const std::string bin = wintest::HostPath(PACKBOOT_BIN_DIR) + "\\";
    const std::string samples = wintest::HostPath(PACKBOOT_SOURCE_DIR) + "\\samples\\";
    const std::vector<std::pair<std::string, std::string>> payloads = {
        {"1", FileBytes(samples + "pack1.bin")},
        {"Install.exe", FileBytes(runtest::TestInstallerPath())},
        {"Settings", FileBytes(samples + "Settings")},
        {"UnInstall.exe", FileBytes(bin + "demo-uninstaller.exe")},
        {"logo.bmp", FileBytes(samples + "logo.bmp")},
    };
    const std::string program = wintest::HostPath(TIMED_BOOTSTRAP);
    for (const TempCase& c : TempCases()) {
        SCOPED_TRACE(c.label);
        MakeCaseFolders(c);
        std::string expectedTemp = ExpectedTempFolder(c);
        std::string out = wintest::MakeTestFolder("cp");
        ASSERT_FALSE(out.empty());
        ASSERT_TRUE(CreateDirectoryA((out + "copy").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((out + "cwd").c_str(), nullptr));
        ASSERT_TRUE(wintest::WriteWholeFile(out + "cwd\\keep.txt", "keep"));

        wintest::ChildResult run = RunWithTemp(
            program, c.temp,
            {{L"PBTEST_REPORT", Wide(out + "report.txt")}, {L"PBTEST_COPY", Wide(out + "copy")}},
            out + "cwd");
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        std::string report;
        bool ran = wintest::ReadWholeFile(out + "report.txt", &report);
        if (c.form == TempCase::None) {
            EXPECT_FALSE(ran) << "an installer ran:\n" << report;
            EXPECT_EQ(wintest::ListFolder(out + "copy"), std::vector<std::string>{});
        } else {
            ASSERT_TRUE(ran) << "the installer did not run";
            // Its folder, as it sees it and as a long path: a "~PB" folder
            // directly inside the very folder asked for.
            std::string seen = runtest::ReportValue(report, "working directory");
            EXPECT_EQ(seen.compare(0, expectedTemp.size() + 3, expectedTemp + "~PB"), 0) << seen;
            EXPECT_EQ(seen.find('\\', expectedTemp.size()), std::string::npos) << seen;
            std::string longSeen = runtest::ReportValue(report, "long working directory");
            std::string longTemp = Utf8(c.temp) + "\\~PB";
            EXPECT_EQ(longSeen.compare(0, longTemp.size(), longTemp), 0) << longSeen;
            EXPECT_EQ(longSeen.find('\\', longTemp.size()), std::string::npos) << longSeen;
            std::vector<std::string> names;
            for (const auto& payload : payloads) {
                names.push_back(payload.first);
                std::string copied;
                EXPECT_TRUE(wintest::ReadWholeFile(out + "copy\\" + payload.first, &copied))
                    << payload.first;
                EXPECT_TRUE(copied == payload.second) << payload.first << " differs";
            }
            EXPECT_EQ(wintest::ListFolder(out + "copy"), names);
        }
        EXPECT_EQ(ListFolderW(c.temp), std::vector<std::wstring>{}) << "something left";
        ExpectTwinUntouched(c);
        EXPECT_EQ(wintest::ListFolder(out + "cwd"), std::vector<std::string>{"keep.txt"});
        wintest::RemoveTree(out);
    }
}

}  // namespace
