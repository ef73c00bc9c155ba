// Test seams of the installer-run and clean-up tests; see run_test_hooks.h.
#include "tests/win/run_test_hooks.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "payload/crc32.h"
#include "payload/payload_names.h"
#include "tests/win/win_test_support.h"

// The import-table entries of this executable for the wrapped calls:
// every call of bootstrap_core's code jumps through them.
extern "C" {
// The asm labels bind each variable to a linker symbol of 32-bit stdcall imports, where the number
// after @ is the size of the arguments in bytes: seven 4-byte arguments give CreateFileA@28. As
// plain pointers the entries can be read and overwritten. Calls that system DLLs make among
// themselves do not go through this executable's entries, so they are not noted.
extern void* ImportShellExecuteExA __asm__("__imp__ShellExecuteExA@4");
extern void* ImportWaitForSingleObject __asm__("__imp__WaitForSingleObject@8");
extern void* ImportGetExitCodeProcess __asm__("__imp__GetExitCodeProcess@8");
extern void* ImportSleep __asm__("__imp__Sleep@4");
extern void* ImportFindResourceA __asm__("__imp__FindResourceA@12");
extern void* ImportCreateFileA __asm__("__imp__CreateFileA@28");
extern void* ImportWriteFile __asm__("__imp__WriteFile@20");
extern void* ImportFindFirstFileA __asm__("__imp__FindFirstFileA@8");
extern void* ImportGetTempFileNameA __asm__("__imp__GetTempFileNameA@16");
extern void* ImportCloseHandle __asm__("__imp__CloseHandle@4");
extern void* ImportFindClose __asm__("__imp__FindClose@4");
extern void* ImportCreateDirectoryA __asm__("__imp__CreateDirectoryA@8");
extern void* ImportGetShortPathNameW __asm__("__imp__GetShortPathNameW@12");
extern void* ImportWideCharToMultiByte __asm__("__imp__WideCharToMultiByte@32");
extern void* ImportGlobalAlloc __asm__("__imp__GlobalAlloc@8");
extern void* ImportGlobalFree __asm__("__imp__GlobalFree@4");
}

namespace runtest {

namespace {

// Each type repeats the exact signature and WINAPI convention of its call. With stdcall the callee
// removes the arguments from the stack, so a wrong argument list would unbalance the stack of the
// caller.
typedef BOOL(WINAPI* ShellFn)(SHELLEXECUTEINFOA*);
typedef DWORD(WINAPI* WaitFn)(HANDLE, DWORD);
typedef BOOL(WINAPI* ExitCodeFn)(HANDLE, DWORD*);
typedef void(WINAPI* SleepFn)(DWORD);
typedef HRSRC(WINAPI* FindResourceFn)(HMODULE, LPCSTR, LPCSTR);
typedef HANDLE(WINAPI* CreateFileFn)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE);
typedef HANDLE(WINAPI* FindFirstFn)(LPCSTR, WIN32_FIND_DATAA*);
typedef UINT(WINAPI* TempNameFn)(LPCSTR, LPCSTR, UINT, LPSTR);
typedef BOOL(WINAPI* WriteFileFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
// Serves both CloseHandle and FindClose, which have the same signature.
typedef BOOL(WINAPI* CloseFn)(HANDLE);
typedef BOOL(WINAPI* CreateFolderFn)(LPCSTR, LPSECURITY_ATTRIBUTES);
typedef DWORD(WINAPI* ShortNameFn)(LPCWSTR, LPWSTR, DWORD);
typedef int(WINAPI* ToMultiByteFn)(UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, LPBOOL);
typedef HGLOBAL(WINAPI* GlobalAllocFn)(UINT, SIZE_T);
typedef HGLOBAL(WINAPI* GlobalFreeFn)(HGLOBAL);

CallRecorder* Active = nullptr;  // the living recorder, if any
DWORD ActiveThread = 0;          // the thread whose calls it notes
// The Real pointers hold the addresses found in the import entries before the wrappers went in. A
// wrapper has to call through them: calling the function by its name would go through the replaced
// entry and back into the wrapper.
ShellFn RealShell = nullptr;
WaitFn RealWait = nullptr;
ExitCodeFn RealExitCode = nullptr;
SleepFn RealSleep = nullptr;
FindResourceFn RealFindResource = nullptr;
CreateFileFn RealCreateFile = nullptr;
WriteFileFn RealWriteFile = nullptr;
FindFirstFn RealFindFirst = nullptr;
TempNameFn RealTempName = nullptr;
CloseFn RealCloseHandle = nullptr;
CloseFn RealFindClose = nullptr;
CreateFolderFn RealCreateFolder = nullptr;
ShortNameFn RealShortName = nullptr;
ToMultiByteFn RealToMultiByte = nullptr;
GlobalAllocFn RealGlobalAlloc = nullptr;
GlobalFreeFn RealGlobalFree = nullptr;

// False on other threads, so a DialogCloser thread that waits or closes handles while a recorder
// is living goes straight to the real calls. This also keeps the recorder's lists, which have no
// lock, to a single thread.
bool Recording()
{
    return Active != nullptr && GetCurrentThreadId() == ActiveThread;
}

// The page with the import entries may be read-only, so it is made writable for the one store and
// then given back its former protection.
void WriteSlot(void** slot, void* value)
{
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    // The protection to restore is passed by value before the call writes to old, so one variable
    // can serve as both input and output.
    VirtualProtect(slot, sizeof *slot, old, &old);
}

// Building a std::string from a null pointer is undefined, so null becomes "". Where the
// difference matters, ShellRequest keeps it in separate flags such as verbNull.
std::string TextOrEmpty(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

// Copies the request, runs the test's beforeShell hook, then either answers itself or passes the
// request on. Copies are needed because the caller's strings may be gone when the test looks at
// them.
BOOL WINAPI ShellWrapper(SHELLEXECUTEINFOA* request)
{
    if (Recording()) {
        ShellRequest seen;
        seen.cbSize = request->cbSize;
        seen.fMask = request->fMask;
        seen.hwndNull = request->hwnd == NULL;
        seen.verbNull = request->lpVerb == nullptr;
        seen.fileNull = request->lpFile == nullptr;
        seen.parametersNull = request->lpParameters == nullptr;
        seen.directoryNull = request->lpDirectory == nullptr;
        seen.verb = TextOrEmpty(request->lpVerb);
        seen.file = TextOrEmpty(request->lpFile);
        seen.parameters = TextOrEmpty(request->lpParameters);
        seen.directory = TextOrEmpty(request->lpDirectory);
        seen.nShow = request->nShow;
        // Read before the real call, because ShellExecuteExA writes hInstApp and can write
        // hProcess into the same structure.
        seen.otherFieldsZero = request->hInstApp == NULL && request->lpIDList == nullptr &&
                               request->lpClass == nullptr && request->hkeyClass == NULL &&
                               request->dwHotKey == 0 && request->hIcon == NULL &&
                               request->hProcess == NULL;
        // Stored before the hook runs, so the hook already finds this request at the end of
        // shellRequests.
        Active->shellRequests.push_back(seen);
        if (Active->beforeShell)
            Active->beforeShell(seen);
        if (Active->shellAnswer == ShellAnswer::SuccessWithoutProcess) {
            // What the shell reports when it handed the file to a program
            // that was already running (a DDE server, for one).
            request->hInstApp = (HINSTANCE)(INT_PTR)42;
            // Success without a process handle: the caller has nothing to wait for, even if it
            // asked for the handle in fMask.
            request->hProcess = NULL;
            return TRUE;
        }
    }
    return RealShell(request);
}

// A scripted failure returns at once without waiting. With InfiniteFails, a wait of 50 ms still
// reaches the real call while an INFINITE one gets WAIT_FAILED; EveryWaitFails stops both.
// Infinite waits are counted before that choice, so failed ones count too.
DWORD WINAPI WaitWrapper(HANDLE handle, DWORD timeoutMs)
{
    if (Recording()) {
        if (timeoutMs == INFINITE)
            Active->infiniteWaits++;
        if (Active->waitAnswer == WaitAnswer::EveryWaitFails ||
            (Active->waitAnswer == WaitAnswer::InfiniteFails && timeoutMs == INFINITE))
            return WAIT_FAILED;
    }
    return RealWait(handle, timeoutMs);
}

HRSRC WINAPI FindResourceWrapper(HMODULE module, LPCSTR name, LPCSTR type)
{
    // A resource name may be a small integer carried in the pointer. Only real strings are noted,
    // since copying such an integer as text would read from an invalid address.
    if (Recording() && !IS_INTRESOURCE(name))
        Active->resourceNames.push_back(name);
    return RealFindResource(module, name, type);
}

// Notes each path asked for, including those that could not be opened, but keeps only handles that
// were really given out.
HANDLE WINAPI CreateFileWrapper(LPCSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE model)
{
    HANDLE file = RealCreateFile(path, access, share, security, disposition, flags, model);
    if (Recording()) {
        Active->createdFiles.push_back(TextOrEmpty(path));
        if (file != INVALID_HANDLE_VALUE) {
            Active->openFiles.push_back(file);
            // fileOpens only grows, while openFiles shrinks on each close. Together they tell a
            // run that opened nothing from one that closed everything it opened.
            Active->fileOpens++;
        }
    }
    return file;
}

// Takes item out of list; counts a stray release when it is not there.
template <typename T>
void Released(std::vector<T>* list, T item)
{
    // Removes one entry per release, matching the one entry added per open. Releasing the same
    // search or block twice therefore erases it the first time and counts as stray the second
    // time.
    auto found = std::find(list->begin(), list->end(), item);
    if (found == list->end())
        Active->strayReleases++;
    else
        list->erase(found);
}

HANDLE WINAPI FindFirstWrapper(LPCSTR text, WIN32_FIND_DATAA* record)
{
    HANDLE search = RealFindFirst(text, record);
    if (Recording()) {
        Active->searches.push_back(TextOrEmpty(text));
        if (search != INVALID_HANDLE_VALUE) {
            Active->openSearches.push_back(search);
            Active->searchOpens++;
        }
    }
    return search;
}

// Searches noted by FindFirstWrapper are the only ones expected here. INVALID_HANDLE_VALUE is
// never put on the list, so closing a failed search counts as a stray release.
BOOL WINAPI FindCloseWrapper(HANDLE search)
{
    if (Recording())
        Released(&Active->openSearches, search);
    return RealFindClose(search);
}

// Handles that CreateFileA did not give out (the process token, for one)
// are passed on without a note.
BOOL WINAPI CloseHandleWrapper(HANDLE handle)
{
    // A handle is looked up first because CloseHandle serves many kinds of object.
    // INVALID_HANDLE_VALUE, the result of a failed CreateFileA, is the one unlisted value that
    // counts as stray.
    if (Recording() &&
        std::find(Active->openFiles.begin(), Active->openFiles.end(), handle) !=
            Active->openFiles.end())
        Released(&Active->openFiles, handle);
    else if (Recording() && handle == INVALID_HANDLE_VALUE)
        Active->strayReleases++;
    return RealCloseHandle(handle);
}

HGLOBAL WINAPI GlobalAllocWrapper(UINT flags, SIZE_T size)
{
    HGLOBAL block = RealGlobalAlloc(flags, size);
    if (Recording() && block != NULL) {
        Active->heldBlocks.push_back(block);
        Active->blockAllocations++;
    }
    return block;
}

// A null block is never listed by GlobalAllocWrapper, so freeing NULL is counted as a stray
// release as well.
HGLOBAL WINAPI GlobalFreeWrapper(HGLOBAL block)
{
    if (Recording())
        Released(&Active->heldBlocks, block);
    return RealGlobalFree(block);
}

bool InFolderHook = false;  // the test's own calls from beforeCreateDirectory pass straight on

BOOL WINAPI CreateFolderWrapper(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    if (Recording() && !InFolderHook) {
        // The path is noted before the real call, so attempts that then fail are listed too.
        Active->createdFolders.push_back(TextOrEmpty(path));
        if (Active->beforeCreateDirectory) {
            // Without the flag, a hook that creates a folder itself would enter this wrapper again
            // and call itself without end. The hook runs before the real call, so a folder it
            // makes under the same path makes the real call fail as already existing.
            InFolderHook = true;
            Active->beforeCreateDirectory(path);
            InFolderHook = false;
        }
    }
    return RealCreateFolder(path, security);
}

// Stands in for GetShortPathNameW with the answer the test chose, keeping the real call's return
// values so that the caller's handling of failure and of small buffers is exercised.
DWORD WINAPI ShortNameWrapper(LPCWSTR longPath, LPWSTR shortPath, DWORD capacity)
{
    if (!Recording() || Active->shortNameAnswer == ShortNameAnswer::Real)
        return RealShortName(longPath, shortPath, capacity);
    if (Active->shortNameAnswer == ShortNameAnswer::Fail) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // Any answer other than Real, Fail and Scripted gives the long path back unchanged, as happens
    // for names that have no short form.
    std::wstring answer =
        Active->shortNameAnswer == ShortNameAnswer::Scripted ? Active->scriptedShortName : longPath;
    DWORD length = (DWORD)answer.size();
    // A buffer that is too small gets the size needed with the terminator, and nothing is written.
    // For an answer of 20 characters, capacity 20 returns 21; capacity 21 copies the text and
    // returns 20.
    if (length >= capacity)
        return length + 1;
    lstrcpyW(shortPath, answer.c_str());
    return length;
}

// With windowsUtf8Rules set, enforces what Windows documents for conversion to UTF-8 before the
// real call is reached: no flag but WC_ERR_INVALID_CHARS, and no default-character arguments. The
// flags are noted first, so refused calls appear in conversionFlags as well.
int WINAPI ToMultiByteWrapper(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                              LPSTR out, int outSize, LPCSTR defaultChar, LPBOOL usedDefault)
{
    if (Recording()) {
        Active->conversionFlags.push_back(flags);
        // CP_ACP is UTF-8 too when the active code page is, so the same rules have to apply to it.
        bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8);
        // Masking out the one permitted flag leaves the forbidden ones: WC_ERR_INVALID_CHARS alone
        // gives 0 and passes, WC_NO_BEST_FIT_CHARS stays set and is refused.
        if (Active->windowsUtf8Rules && utf8 && (flags & ~DWORD(WC_ERR_INVALID_CHARS)) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        if (Active->windowsUtf8Rules && utf8 && (defaultChar != nullptr || usedDefault != nullptr)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return RealToMultiByte(codePage, flags, wide, wideLength, out, outSize, defaultChar,
                           usedDefault);
}

UINT WINAPI TempNameWrapper(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name)
{
    UINT result = RealTempName(folder, prefix, unique, name);
    if (Recording()) {
        Active->uniqueNames.push_back(result != 0 ? TextOrEmpty(name) : std::string());
        if (result != 0 && Active->afterUniqueName)
            Active->afterUniqueName(name);
    }
    return result;
}

BOOL WINAPI WriteFileWrapper(HANDLE file, LPCVOID bytes, DWORD length, LPDWORD written,
                             LPOVERLAPPED overlapped)
{
    // The limit applies to each call, not to the file as a whole: with writeLimit 100, a write of
    // 4096 bytes puts 100 in the file and reports 100 in written.
    if (!Recording() || Active->writeAnswer == WriteAnswer::Real)
        return RealWriteFile(file, bytes, length, written, overlapped);
    // What a full disk does: part of the bytes reach the file.
    BOOL ok = RealWriteFile(file, bytes, std::min(length, Active->writeLimit), written, overlapped);
    // Short returns the real result, so only the written count reveals the loss. The remaining
    // answer reports failure although some bytes are already in the file.
    return Active->writeAnswer == WriteAnswer::Short ? ok : FALSE;
}

BOOL WINAPI ExitCodeWrapper(HANDLE process, DWORD* status)
{
    if (Recording())
        Active->exitCodeQueries++;
    return RealExitCode(process, status);
}

// Notes the sleep after it has passed and hands afterSleep its number, counted from 1, so a test
// can change something between two rounds of a polling loop.
void WINAPI SleepWrapper(DWORD milliseconds)
{
    RealSleep(milliseconds);
    if (Recording()) {
        Active->sleeps.push_back(milliseconds);
        if (Active->afterSleep)
            Active->afterSleep(Active->sleeps.size());
    }
}

}  // namespace

// Saves all the real addresses, then puts the wrappers in. Only one recorder may live at a time: a
// second would save the wrappers as the real calls, and they would then call themselves without
// end. A newly wrapped call needs its entry, its Real pointer, and a line in each of the three
// blocks here and in the destructor.
CallRecorder::CallRecorder()
{
    RealShell = (ShellFn)ImportShellExecuteExA;
    RealWait = (WaitFn)ImportWaitForSingleObject;
    RealExitCode = (ExitCodeFn)ImportGetExitCodeProcess;
    RealSleep = (SleepFn)ImportSleep;
    RealFindResource = (FindResourceFn)ImportFindResourceA;
    RealCreateFile = (CreateFileFn)ImportCreateFileA;
    RealWriteFile = (WriteFileFn)ImportWriteFile;
    RealFindFirst = (FindFirstFn)ImportFindFirstFileA;
    RealTempName = (TempNameFn)ImportGetTempFileNameA;
    RealCloseHandle = (CloseFn)ImportCloseHandle;
    RealFindClose = (CloseFn)ImportFindClose;
    RealCreateFolder = (CreateFolderFn)ImportCreateDirectoryA;
    RealShortName = (ShortNameFn)ImportGetShortPathNameW;
    RealToMultiByte = (ToMultiByteFn)ImportWideCharToMultiByte;
    RealGlobalAlloc = (GlobalAllocFn)ImportGlobalAlloc;
    RealGlobalFree = (GlobalFreeFn)ImportGlobalFree;
    Active = this;
    // Only the thread that creates the recorder is noted, so the code under test has to run on
    // that same thread.
    ActiveThread = GetCurrentThreadId();
    // From here on other threads may enter the wrappers too, which is why every Real pointer was
    // filled first.
    WriteSlot(&ImportShellExecuteExA, (void*)ShellWrapper);
    WriteSlot(&ImportWaitForSingleObject, (void*)WaitWrapper);
    WriteSlot(&ImportGetExitCodeProcess, (void*)ExitCodeWrapper);
    WriteSlot(&ImportSleep, (void*)SleepWrapper);
    WriteSlot(&ImportFindResourceA, (void*)FindResourceWrapper);
    WriteSlot(&ImportCreateFileA, (void*)CreateFileWrapper);
    WriteSlot(&ImportWriteFile, (void*)WriteFileWrapper);
    WriteSlot(&ImportFindFirstFileA, (void*)FindFirstWrapper);
    WriteSlot(&ImportGetTempFileNameA, (void*)TempNameWrapper);
    WriteSlot(&ImportCloseHandle, (void*)CloseHandleWrapper);
    WriteSlot(&ImportFindClose, (void*)FindCloseWrapper);
    WriteSlot(&ImportCreateDirectoryA, (void*)CreateFolderWrapper);
    WriteSlot(&ImportGetShortPathNameW, (void*)ShortNameWrapper);
    WriteSlot(&ImportWideCharToMultiByte, (void*)ToMultiByteWrapper);
    WriteSlot(&ImportGlobalAlloc, (void*)GlobalAllocWrapper);
    WriteSlot(&ImportGlobalFree, (void*)GlobalFreeWrapper);
}

// Puts the real addresses back. The Real pointers keep their values, so a wrapper still running on
// another thread can finish its call.
CallRecorder::~CallRecorder()
{
    WriteSlot(&ImportShellExecuteExA, (void*)RealShell);
    WriteSlot(&ImportWaitForSingleObject, (void*)RealWait);
    WriteSlot(&ImportGetExitCodeProcess, (void*)RealExitCode);
    WriteSlot(&ImportSleep, (void*)RealSleep);
    WriteSlot(&ImportFindResourceA, (void*)RealFindResource);
    WriteSlot(&ImportCreateFileA, (void*)RealCreateFile);
    WriteSlot(&ImportWriteFile, (void*)RealWriteFile);
    WriteSlot(&ImportFindFirstFileA, (void*)RealFindFirst);
    WriteSlot(&ImportGetTempFileNameA, (void*)RealTempName);
    WriteSlot(&ImportCloseHandle, (void*)RealCloseHandle);
    WriteSlot(&ImportFindClose, (void*)RealFindClose);
    WriteSlot(&ImportCreateDirectoryA, (void*)RealCreateFolder);
    WriteSlot(&ImportGetShortPathNameW, (void*)RealShortName);
    WriteSlot(&ImportWideCharToMultiByte, (void*)RealToMultiByte);
    WriteSlot(&ImportGlobalAlloc, (void*)RealGlobalAlloc);
    WriteSlot(&ImportGlobalFree, (void*)RealGlobalFree);
    // The recorder's lists are destroyed after this body, so Active must not point to it any
    // longer.
    Active = nullptr;
}

namespace {

// Lives on the closer thread's stack for the whole of its run. Only texts is shared with the
// test's thread, so only texts needs the lock.
struct CloserState {
    std::vector<HWND> seen;       // dialogs already answered
    std::vector<DWORD> children;  // processes this one started (refreshed each round)
    std::mutex* mutex;            // guards texts
    std::vector<std::string>* texts;
};

// The ids of the processes whose parent is this process.
std::vector<DWORD> ChildProcesses()
{
    // Finds direct children only, not their own children. When no snapshot can be taken the list
    // is empty, and only this process's dialogs are answered in that round.
    std::vector<DWORD> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId())
            children.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

// Called by EnumWindows for each top-level window. It returns TRUE on every path, because FALSE
// would end the enumeration before the remaining windows were looked at.
BOOL CALLBACK CloseIfDialog(HWND window, LPARAM context)
{
    CloserState* state = (CloserState*)context;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    // "#32770" is the system's window class for dialogs, message boxes included. A longer class
    // name cut to fit the buffer still has 15 characters and cannot match.
    if (lstrcmpA(className, "#32770") != 0)
        return TRUE;
    // Dialogs of unrelated programs on the same desktop are left alone.
    if (owner != GetCurrentProcessId() &&
        std::find(state->children.begin(), state->children.end(), owner) == state->children.end())
        return TRUE;
    // A dialog may still be open in the next round, so its text is taken once per window, while
    // the OK below is posted again in every round until the window is gone.
    if (std::find(state->seen.begin(), state->seen.end(), window) == state->seen.end()) {
        state->seen.push_back(window);
        // A message box keeps its text in the static control 0xFFFF.
        char text[512] = "";
        GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
        // Taken after the text has been read, since that read can wait on the dialog's own thread
        // and would hold up Closed and Texts meanwhile.
        std::lock_guard<std::mutex> lock(*state->mutex);
        state->texts->push_back(text);
    }
    // Has the effect of pressing OK. Posting does not wait for the dialog to handle the message,
    // so a busy dialog cannot block the closer.
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

}  // namespace

DialogCloser::DialogCloser()
{
    // Made before the thread, which waits on it. It is a manual-reset event, so it stays signalled
    // once set. If it could not be made, the wait in Run fails and the thread ends after one
    // round.
    stop_ = CreateEventA(NULL, TRUE, FALSE, NULL);
    thread_ = CreateThread(NULL, 0, Run, this, 0, NULL);
}

DialogCloser::~DialogCloser()
{
    // The order matters: signal the thread, wait for it to end, and only then close the event it
    // waits on.
    if (stop_ != NULL)
        SetEvent(stop_);
    if (thread_ != NULL) {
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
    }
    if (stop_ != NULL)
        CloseHandle(stop_);
}

int DialogCloser::Closed() const
{
    // Each dialog adds exactly one text, even an empty one, so the number of texts is the number
    // of dialogs answered.
    std::lock_guard<std::mutex> lock(mutex_);
    return (int)texts_.size();
}

std::vector<std::string> DialogCloser::Texts() const
{
    // Returns a copy made under the lock, so the caller can read it while the thread goes on
    // adding texts.
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

DWORD WINAPI DialogCloser::Run(void* self)
{
    DialogCloser* closer = (DialogCloser*)self;
    CloserState state;
    state.mutex = &closer->mutex_;
    state.texts = &closer->texts_;
    do {
        // Refreshed in every round, because the test may start a child after the closer.
        state.children = ChildProcesses();
        // The wait that follows is both the 20 ms pause between rounds and the check for the stop
        // signal: any result but a timeout ends the loop. The body runs before the first check, so
        // there is at least one round.
        EnumWindows(CloseIfDialog, (LPARAM)&state);
    } while (WaitForSingleObject(closer->stop_, 20) == WAIT_TIMEOUT);
    return 0;
}

// Sets the variables for the lifetime of the object; an empty value in vars removes the variable
// instead.
ScopedEnv::ScopedEnv(const std::vector<std::pair<std::string, std::string>>& vars)
{
    for (const auto& var : vars) {
        char old[4096];
        DWORD length = GetEnvironmentVariableA(var.first.c_str(), old, sizeof old);
        // A value of 1 to 4095 characters counts as existing. In any other case the destructor
        // removes the variable.
        existed_.push_back(length > 0 && length < sizeof old);
        saved_.push_back({var.first, existed_.back() ? std::string(old, length) : ""});
        SetEnvironmentVariableA(var.first.c_str(),
                                var.second.empty() ? nullptr : var.second.c_str());
    }
}

ScopedEnv::~ScopedEnv()
{
    // Undone in reverse so that a name listed twice ends with its original value: the second entry
    // saved what the first one had set, and the first entry, restored last, saved the original.
    for (size_t i = saved_.size(); i-- > 0;)
        SetEnvironmentVariableA(saved_[i].first.c_str(),
                                existed_[i] ? saved_[i].second.c_str() : nullptr);
}

// Returns the value of the first line that starts with the label, or "" when there is none.
// Matching at line starts keeps "working directory" from finding the line "long working
// directory".
std::string ReportValue(const std::string& report, const std::string& label)
{
    std::string key = label + ": ";
    size_t at = 0;
    while (at < report.size()) {
        // The last line may lack its newline; the end of the text then closes it. For "show: 5\n"
        // the key is 6 characters and the line ends at 7, which leaves the one character "5".
        size_t end = report.find('\n', at);
        if (end == std::string::npos)
            end = report.size();
        if (report.compare(at, key.size(), key) == 0)
            return report.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return "";
}

std::string TestInstallerPath()
{
    return wintest::HostPath(PBTEST_INSTALLER);
}

namespace {

std::string SourceBytes(const std::string& path)
{
    std::string bytes;
    // A failed read marks the test as failed but does not stop it, so the comparisons that follow
    // still run and report.
    EXPECT_TRUE(wintest::ReadWholeFile(path, &bytes)) << path;
    return bytes;
}

// The line the demo installer writes for a file: name, size, CRC-32.
std::string FileLine(const std::string& name, const std::string& bytes)
{
    char crc[16];
    // Eight upper-case digits with leading zeros, so a CRC of 1A2B is written as 00001A2B. The CRC
    // table must be built before this runs.
    wsprintfA(crc, "%08lX",
              (unsigned long)Crc32(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   uint32_t(bytes.size())));
    return "file " + name + " " + std::to_string(bytes.size()) + " " + crc;
}

}  // namespace

// Checks the demo installer's report against the source files and returns the folder it ran from,
// or "" for an empty report. temp must end in a backslash, since the folder's name is expected
// directly after it.
std::string ExpectSampleReport(const std::string& report, const std::string& temp)
{
    EXPECT_FALSE(report.empty()) << "the installer did not run";
    if (report.empty())
        return "";
    // Has to come before the FileLine calls below, which compute CRCs.
    BuildCrc32Table();
    const std::string bin = wintest::HostPath(PACKBOOT_BIN_DIR) + "\\";
    const std::string samples = wintest::HostPath(PACKBOOT_SOURCE_DIR) + "\\samples\\";
    const std::string settings = SourceBytes(samples + "Settings");
    // In the report's order (sorted by byte value): nothing missing, nothing extra.
    const std::vector<std::string> expected = {
        FileLine("1", SourceBytes(samples + "pack1.bin")),
        FileLine("Install.exe", SourceBytes(bin + "demo-installer.exe")),
        FileLine("Settings", settings),
        FileLine("UnInstall.exe", SourceBytes(bin + "demo-uninstaller.exe")),
        FileLine("logo.bmp", SourceBytes(samples + "logo.bmp")),
    };
    // Comparing the whole list at once catches a missing, extra, changed or misplaced file line in
    // a single check.
    std::vector<std::string> files;
    for (const std::string& line : wintest::Lines(report))
        if (line.compare(0, 5, "file ") == 0)
            files.push_back(line);
    EXPECT_EQ(files, expected);
    // The report carries only the first line of Settings. Without a line break find_first_of gives
    // npos, and substr then takes the whole text.
    EXPECT_EQ(ReportValue(report, "settings"), settings.substr(0, settings.find_first_of("\r\n")));
    EXPECT_EQ(wintest::Lines(report).back(), "result: all payloads present");

    std::string folder = ReportValue(report, "folder");
    EXPECT_EQ(ReportValue(report, "installer"), folder + "\\Install.exe");
    EXPECT_EQ(folder.compare(0, temp.size() + 3, temp + "~PB"), 0) << folder;
    EXPECT_EQ(folder.find('\\', temp.size()), std::string::npos) << "not directly in temp";
    EXPECT_EQ(ReportValue(report, "working directory"), folder);
    return folder;
}

std::string DamagedCopy(const std::string& source, const std::string& folder,
                        const std::string& name, size_t offset, unsigned char mask)
{
    std::string exe;
    EXPECT_TRUE(wintest::ReadWholeFile(source, &exe));
    HMODULE image = LoadLibraryExA(source.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(image, (HMODULE)NULL);
    HRSRC found = FindResourceA(image, PayloadNames[InstallPayloadRow].resourceName, PayloadType);
    EXPECT_NE(found, (HRSRC)NULL);
    std::string block((const char*)LockResource(LoadResource(image, found)),
                      SizeofResource(image, found));
    FreeLibrary(image);
    size_t at = exe.find(block);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(exe.find(block, at + 1), std::string::npos) << "the block is not unique";
    if (offset == MiddleOfPayload)
        offset = 16 + (block.size() - 16) / 2;
    exe[at + offset] ^= mask;
    std::string path = folder + name;
    EXPECT_TRUE(wintest::WriteWholeFile(path, exe));
    return path;
}

// Gives a file its size without writing any data, so very large files need no buffer and no long
// write. An existing file is replaced.
bool MakeFileOfSize(const std::string& path, unsigned long long size)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end;
    end.QuadPart = (LONGLONG)size;
    // Moving the pointer past the end does not change the file; SetEndOfFile then moves the end
    // there. It can fail, for example on a full disk, and the file itself stays behind in that
    // case.
    bool ok = SetFilePointerEx(file, end, NULL, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

}  // namespace runtest
