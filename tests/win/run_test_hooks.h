// Test seams for the installer-run and clean-up tests, without any change
// to the bootstrap's code: the platform calls of bootstrap_core go through
// this test executable's import table, and a CallRecorder swaps a few of
// its entries for wrappers that note each call made on the test's own
// thread and then pass it on to the real platform function unchanged
// (unless a test asks for one of the few scripted answers below).
//
// Also: a DialogCloser that presses OK on the message boxes the shell
// shows for a file it cannot start, in this process or in a bootstrap it
// started (nobody can see them under Wine's null display driver), and small
// helpers for the tests' own environment.
//
// Test code only: never linked into bootstrap.exe.
#ifndef PACKBOOT_TESTS_WIN_RUN_TEST_HOOKS_H
#define PACKBOOT_TESTS_WIN_RUN_TEST_HOOKS_H

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace runtest {

// One ShellExecuteExA request, as the code under test filled it.
struct ShellRequest {
    DWORD cbSize;                // size the caller announced
    ULONG fMask;                 // SEE_MASK_* bits
    bool hwndNull;               // no owner window
    bool verbNull, fileNull, parametersNull, directoryNull;  // which texts were null
    std::string verb, file, parameters, directory;           // the texts ("" when null)
    int nShow;                   // show command
    bool otherFieldsZero;        // hInstApp, lpIDList, lpClass, hkeyClass, dwHotKey,
                                 // hIcon and hProcess all zero on the way in
};

// What the shell wrapper answers.
enum class ShellAnswer {
    Real,                   // pass the request on to the real shell
    SuccessWithoutProcess,  // report success (non-zero) with hProcess null; start nothing
};

// What the wrapper of WaitForSingleObject answers.
enum class WaitAnswer {
    Real,            // wait for real
    InfiniteFails,   // an INFINITE wait returns WAIT_FAILED at once; others are real
    EveryWaitFails,  // every wait returns WAIT_FAILED at once, whatever its timeout
};

// What the wrapper of GetShortPathNameW answers.
enum class ShortNameAnswer {
    Real,           // ask the real platform
    LongUnchanged,  // copy the long path unchanged, as Windows does on a volume
                    // that makes no short names
    Fail,           // fail (0), as for a path that cannot be looked up
    Scripted,       // answer scriptedShortName
};

// What the wrapper of WriteFile does.
enum class WriteAnswer {
    Real,   // write for real
    Short,  // write at most writeLimit bytes for real, report that count and success
    Fail,   // write at most writeLimit bytes for real, then report failure
};

// While one of these lives, ShellExecuteExA, WaitForSingleObject,
// GetExitCodeProcess, Sleep, FindResourceA, CreateFileA, CloseHandle,
// WriteFile, FindFirstFileA, FindClose, GetTempFileNameA, CreateDirectoryA,
// GetShortPathNameW, WideCharToMultiByte, GlobalAlloc and GlobalFree called
// on the constructing thread are noted here. Only one may live at a time.
class CallRecorder {
public:
    CallRecorder();
    ~CallRecorder();
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;

    std::vector<ShellRequest> shellRequests;  // every ShellExecuteExA request, in order
    long long exitCodeQueries = 0;            // GetExitCodeProcess calls
    int infiniteWaits = 0;                    // WaitForSingleObject calls with INFINITE
    std::vector<DWORD> sleeps;                // every Sleep argument, in order
    std::vector<std::string> resourceNames;   // every FindResourceA name given as text, in order
    std::vector<std::string> createdFiles;    // every CreateFileA path, in order
    std::vector<std::string> searches;        // every FindFirstFileA text, in order
    std::vector<std::string> uniqueNames;     // every GetTempFileNameA name made ("" when it failed)
    std::vector<std::string> createdFolders;  // every CreateDirectoryA path, in order
    std::vector<DWORD> conversionFlags;       // dwFlags of every WideCharToMultiByte call

    // What was acquired and not yet given back, by the call that gave it
    // back: valid handles from CreateFileA (CloseHandle), valid search
    // handles from FindFirstFileA (FindClose), blocks from GlobalAlloc
    // (GlobalFree). A release of something not in its list (a handle from
    // elsewhere, or one released twice) is counted in strayReleases.
    std::vector<HANDLE> openFiles;
    std::vector<HANDLE> openSearches;
    std::vector<HGLOBAL> heldBlocks;
    int strayReleases = 0;
    int fileOpens = 0, searchOpens = 0, blockAllocations = 0;  // successful acquisitions

    ShellAnswer shellAnswer = ShellAnswer::Real;
    WaitAnswer waitAnswer = WaitAnswer::Real;
    WriteAnswer writeAnswer = WriteAnswer::Real;
    ShortNameAnswer shortNameAnswer = ShortNameAnswer::Real;
    std::wstring scriptedShortName;  // what a Scripted GetShortPathNameW gives
    // WideCharToMultiByte keeps Windows' rules for a UTF-8 code page (the
    // system's ANSI code page when that is UTF-8), which Wine does not
    // enforce: any flag but WC_ERR_INVALID_CHARS fails with
    // ERROR_INVALID_FLAGS, a default character or used-default pointer with
    // ERROR_INVALID_PARAMETER.
    bool windowsUtf8Rules = false;
    DWORD writeLimit = 0;  // bytes a Short or Fail write really writes
    // Called after each recorded Sleep, with the number of Sleeps so far: a
    // test can end a loop that would otherwise never end.
    std::function<void(size_t)> afterSleep;
    // Called with each recorded ShellExecuteExA request before it is
    // answered: a test can look at what is about to be started.
    std::function<void(const ShellRequest&)> beforeShell;
    // Called with the path before each recorded CreateDirectoryA is passed
    // on: a test can take the name first. Calls made from inside it are
    // passed on without a note.
    std::function<void(const char*)> beforeCreateDirectory;
    // Called with each name a recorded GetTempFileNameA made, before it is
    // handed back: a test can put something of its own under the name, as
    // when the platform hands back a name that was already taken.
    std::function<void(const char*)> afterUniqueName;
};

// Presses OK on every dialog box of this process, and of the processes it
// started, while it lives; counts them and keeps their texts.
class DialogCloser {
public:
    DialogCloser();
    ~DialogCloser();
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;
    int Closed() const;
    // The message text of each dialog closed so far, in order.
    std::vector<std::string> Texts() const;

private:
    static DWORD WINAPI Run(void* self);
    HANDLE stop_ = NULL;    // set to end the thread
    HANDLE thread_ = NULL;  // the closing thread
    mutable std::mutex mutex_;        // guards texts_
    std::vector<std::string> texts_;  // one per dialog answered
};

// Sets environment variables of this process for the life of the object
// (the shell hands this environment to what it starts), restoring the
// previous values afterwards. An empty value removes the variable.
class ScopedEnv {
public:
    explicit ScopedEnv(const std::vector<std::pair<std::string, std::string>>& vars);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_;  // name, old value
    std::vector<bool> existed_;                               // whether each was set
};

// The lines "label: value" of a test installer's report, by label; the
// value of the first line with that label, or "" when there is none.
std::string ReportValue(const std::string& report, const std::string& label);

// The Windows path of the test installer program built beside the tests.
std::string TestInstallerPath();

// Checks the report of the demo installer (samples/demo_installer.cpp) that
// bootstrap.exe carries, from a run whose temporary folder was temp (ending
// in "\"): it ran from a "~PB" workspace directly inside temp, with that
// workspace as its working directory, and found beside it exactly the
// sample payloads, each with the size and CRC-32 of its source file.
// Returns the workspace folder it reported ("" when there is no report).
std::string ExpectSampleReport(const std::string& report, const std::string& temp);

// Where DamagedCopy changes the installer block: the middle of its payload
// (covered by the CRC-32).
const size_t MiddleOfPayload = ~size_t(0);

// A copy of the bootstrap source in folder, named name, whose installer
// block (resource Install) has the bits of mask flipped in its byte at
// offset (MiddleOfPayload: the middle of the payload after the header).
// Returns its path.
std::string DamagedCopy(const std::string& source, const std::string& folder,
                        const std::string& name, size_t offset, unsigned char mask);

// Makes a file of the given size (sparse where the platform allows) at path.
bool MakeFileOfSize(const std::string& path, unsigned long long size);

}  // namespace runtest

#endif
