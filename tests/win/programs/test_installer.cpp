// A stand-in installer for the launch, clean-up and complete-run tests. It
// opens no window; environment variables choose what it does:
//
//   PBTEST_REPORT=<path>    writes its report there (see below); nothing else is written
//   PBTEST_EXIT=<n>         ends with exit status n (default 0; 259 is allowed)
//   PBTEST_CRASH=1          ends by an access violation (status 0xC0000005), after
//                           writing its report
//   PBTEST_SLEEP=<ms>       sleeps that long before it ends
//   PBTEST_HOLD=<name>      opens <name> in its working directory (creating it when
//                           missing, no sharing but reading) and hands the handle to a
//                           child that keeps it open for PBTEST_HOLD_MS (default 3000)
//   PBTEST_HELPER=<path>    the program the holding child runs from: a copy of this one
//                           outside the workspace, so that only the handle holds anything
//   PBTEST_READONLY=1       creates, in its working directory, the read-only file ro.txt
//                           and the read-only folder rodir holding the read-only rodir\ro.txt
//   PBTEST_COPY=<folder>    copies every file of its working directory into <folder>
//   PBTEST_IDLE_MS=<ms>     starts a child from PBTEST_HELPER that holds nothing (no handle
//                           inherited, working directory the helper's folder) and sleeps
//                           that long, and ends without waiting for it
//
// Started as "<program> hold <ms>" it is the holding child: it sleeps, then ends.
//
// Report lines (each ends in "\n"):
//   start: <system time at entry, 100 ns units since 1601, decimal>
//   working directory: <current directory at entry>
//   long working directory: <the same as a long path, in UTF-8>
//   command line: <its full command line>
//   wide command line: <its full command line in UTF-16 (GetCommandLineW), as UTF-8>
//   show: <wShowWindow> | show: unset        from GetStartupInfoA
//   child: <process id of the holding child>  only with PBTEST_HOLD
//   idle child: <process id of the idle child> only with PBTEST_IDLE_MS
//   end: <system time just before it ends>
//
// Test code: uses the C library freely; never part of bootstrap.exe.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static unsigned long long Now()
{
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

static std::string Env(const char* name)
{
    char value[2048];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

static std::string Line(const char* label, const std::string& value)
{
    return std::string(label) + ": " + value + "\n";
}

// Starts "<helper> hold <ms>" in the helper's folder, inheriting handles
// when inherit is set; returns the child's id, or 0.
static DWORD StartSleeper(const std::string& helper, const std::string& holdMs, BOOL inherit)
{
    std::string line = "\"" + helper + "\" hold " + holdMs;
    std::string helperFolder = helper.substr(0, helper.find_last_of('\\') + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    // The child runs in the helper's folder, never in the workspace, so its
    // current directory does not keep the workspace in use.
    if (!CreateProcessA(helper.c_str(), &line[0], NULL, NULL, inherit, 0, NULL,
                        helperFolder.c_str(), &startup, &child))
        return 0;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return child.dwProcessId;
}

// Starts the holding child with an inherited handle to file; returns its id.
static DWORD HandOver(HANDLE file, const std::string& helper, const std::string& holdMs)
{
    if (!SetHandleInformation(file, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return 0;
    return StartSleeper(helper, holdMs, TRUE);
}

// The current directory as a long path in UTF-8 ("" when it cannot be read).
static std::string LongWorkingDirectory()
{
    wchar_t current[1024] = L"", longPath[1024] = L"";
    if (GetCurrentDirectoryW(1024, current) == 0 || GetLongPathNameW(current, longPath, 1024) == 0)
        return "";
    char utf8[4096] = "";
    WideCharToMultiByte(CP_UTF8, 0, longPath, -1, utf8, sizeof utf8, NULL, NULL);
    return utf8;
}

// The command line as the process got it, in UTF-8.
static std::string WideCommandLine()
{
    const wchar_t* line = GetCommandLineW();
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, NULL, 0, NULL, NULL);
    if (size <= 0)
        return "";
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, &utf8[0], size, NULL, NULL);
    utf8.resize(size - 1);
    return utf8;
}

// Copies every file of the current directory into folder.
static void CopyFilesTo(const std::string& folder)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA("*", &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            CopyFileA(entry.cFileName, (folder + "\\" + entry.cFileName).c_str(), FALSE);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

static void MakeReadOnlyEntries()
{
    HANDLE file = CreateFileA("ro.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_READONLY, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "read-only", 9, &written, NULL);
        CloseHandle(file);
    }
    CreateDirectoryA("rodir", NULL);
    file = CreateFileA("rodir\\ro.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_READONLY, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    SetFileAttributesA("rodir", FILE_ATTRIBUTE_READONLY);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    unsigned long long start = Now();
    int argc = __argc;
    char** argv = __argv;
    if (argc >= 3 && strcmp(argv[1], "hold") == 0) {
        Sleep((DWORD)strtoul(argv[2], NULL, 10));
        return 0;
    }

    char directory[1024] = "";
    GetCurrentDirectoryA(sizeof directory, directory);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);

    std::string report = Line("start", std::to_string(start));
    report += Line("working directory", directory);
    report += Line("long working directory", LongWorkingDirectory());
    report += Line("command line", GetCommandLineA());
    report += Line("wide command line", WideCommandLine());
    report += Line("show", (startup.dwFlags & STARTF_USESHOWWINDOW)
                               ? std::to_string(startup.wShowWindow)
                               : std::string("unset"));

    if (Env("PBTEST_READONLY") == "1")
        MakeReadOnlyEntries();

    std::string hold = Env("PBTEST_HOLD");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (!hold.empty()) {
        std::string holdMs = Env("PBTEST_HOLD_MS");
        held = CreateFileA(hold.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
        DWORD child = held == INVALID_HANDLE_VALUE
                          ? 0
                          : HandOver(held, Env("PBTEST_HELPER"), holdMs.empty() ? "3000" : holdMs);
        report += Line("child", std::to_string(child));
    }

    std::string copyTo = Env("PBTEST_COPY");
    if (!copyTo.empty())
        CopyFilesTo(copyTo);
    std::string idleMs = Env("PBTEST_IDLE_MS");
    if (!idleMs.empty())
        report += Line("idle child", std::to_string(StartSleeper(Env("PBTEST_HELPER"), idleMs,
                                                                 FALSE)));

    std::string sleepMs = Env("PBTEST_SLEEP");
    if (!sleepMs.empty())
        Sleep((DWORD)strtoul(sleepMs.c_str(), NULL, 10));
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);

    std::string exitText = Env("PBTEST_EXIT");
    UINT status = exitText.empty() ? 0 : (UINT)strtoul(exitText.c_str(), NULL, 10);
    std::string reportPath = Env("PBTEST_REPORT");
    if (!reportPath.empty()) {
        FILE* out = fopen(reportPath.c_str(), "wb");
        if (out != NULL) {
            report += Line("end", std::to_string(Now()));
            fwrite(report.data(), 1, report.size(), out);
            fclose(out);
        }
    }
    if (Env("PBTEST_CRASH") == "1") {
        volatile uintptr_t nowhere = 0;  // not known to be null, so a real store is made
        *(volatile int*)nowhere = 0;
    }
    ExitProcess(status);
}
