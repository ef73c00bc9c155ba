// LaunchProgram and RunInstaller: the installer is opened through the shell
// from the workspace and waited for. Nothing is shown or logged here; what
// the shell itself reports on a failed start is left to the shell in the
// default mode, and asked of it not to show in the pass-through mode.
//
// Does not close the installer's process handle: it stays open until the
// bootstrap process ends.
#include "run/launch.h"

#include <shellapi.h>

#include "bootstrap/workspace.h"
#include "payload/payload_names.h"
#include "run/cleanup.h"
#include "run/run_rules.h"

struct InstallerRun InstallerRunState;
int PassThroughRun;

int ReadPassThroughMode(void)
{
    return FindResourceA(NULL, RunModeName, MAKEINTRESOURCEA(RunModeType)) != NULL;
}

// One shell request in either width: the ANSI and the UTF-16 record have
// the same layout, the width of their texts aside.
union ShellRequest {
    SHELLEXECUTEINFOA ansi;
    SHELLEXECUTEINFOW wide;
};

// Fills and sends one request: the process handle always asked for, no
// message of the shell's own with LaunchQuiet, every other field zero or
// null. The texts are ANSI, or UTF-16 when wide is set. With LaunchWait,
// returns only after the started process has ended.
__attribute__((noinline)) static struct LaunchResult SendShellRequest(const void* verb, const void* file,
                                            const void* parameters, const void* directory,
                                            DWORD flags, int wide)
{
    union ShellRequest request = {};
    request.ansi.cbSize = sizeof request.ansi;
    request.ansi.fMask = SEE_MASK_NOCLOSEPROCESS | ((flags & LaunchQuiet) ? SEE_MASK_FLAG_NO_UI : 0);
    request.ansi.lpVerb = (LPCSTR)verb;
    request.ansi.lpFile = (LPCSTR)file;
    request.ansi.lpParameters = (LPCSTR)parameters;
    request.ansi.lpDirectory = (LPCSTR)directory;
    request.ansi.nShow = (flags & LaunchHidden) ? SW_HIDE : SW_SHOWNORMAL;

    struct LaunchResult result = {FALSE, NULL};
    result.started = wide ? ShellExecuteExW(&request.wide) : ShellExecuteExA(&request.ansi);
    if (!result.started)
        return result;
    result.process = request.ansi.hProcess;
    if (result.process != NULL && (flags & LaunchWait))
        WaitForSingleObject(result.process, INFINITE);
    return result;
}

struct LaunchResult LaunchProgram(const char* file, const char* parameters,
                                  const char* directory, DWORD flags)
{
    struct LaunchResult result = {FALSE, NULL};
    if (file == NULL)
        return result;

    char derived[LaunchDirectorySize];
    const char* workingDirectory = DeriveWorkingDirectory(file, derived, sizeof derived);
    if (directory != NULL && directory[0] != '\0')
        workingDirectory = directory;
    return SendShellRequest("Open", file, parameters, workingDirectory, flags, 0);
}

struct LaunchResult LaunchProgramWide(const char* file, const wchar_t* parameters,
                                      const char* directory, DWORD flags)
{
    // The ANSI texts are the workspace and the workspace + a bare file
    // name; a text that does not convert whole is not launched.
    WCHAR wideFile[LaunchDirectorySize];
    WCHAR wideDirectory[LaunchDirectorySize];
    struct LaunchResult failed = {FALSE, NULL};
    if (MultiByteToWideChar(CP_ACP, 0, file, -1, wideFile, LaunchDirectorySize) == 0 ||
        MultiByteToWideChar(CP_ACP, 0, directory, -1, wideDirectory, LaunchDirectorySize) == 0)
        return failed;
    return SendShellRequest(L"Open", wideFile, parameters, wideDirectory, flags, 1);
}

void RunInstaller(void)
{
    InstallerRunState.launch.started = FALSE;
    InstallerRunState.launch.process = NULL;
    InstallerRunState.exitStatus = 0;
    InstallerRunState.statusRead = 0;
    InstallerRunState.installerStaged = 0;
    if (WorkspacePath[0] == '\0')
        return;

    char installer[WorkspacePathSize + LongestStagedName];
    if (!JoinPath(installer, sizeof installer, WorkspacePath, InstallerFileName))
        return;
    if (PassThroughRun) {
        // A deployment has nobody to read the shell's message about a
        // damaged installer: it is not started, and the exit code says why.
        InstallerRunState.installerStaged = ProbeFileSize(installer) > 0;
        if (!InstallerRunState.installerStaged)
            return;
        const char16_t* tail = CommandLineTail((const char16_t*)GetCommandLineW());
        InstallerRunState.launch = LaunchProgramWide(installer, (const wchar_t*)tail,
                                                     WorkspacePath, LaunchWait | LaunchQuiet);
    } else {
        // Launched even when the installer file is missing or empty (a
        // damaged download): the shell's own message is then the only sign.
        InstallerRunState.launch = LaunchProgram(installer, "", WorkspacePath, LaunchWait);
    }

    // Only a real process handle is polled. The wait has returned, so the
    // first query normally reads the final status. A status of 259 is
    // either a process still running or an installer that ended with 259
    // itself; a zero-timeout wait made before each query tells them apart:
    // a process seen ended before the query has reported its final status,
    // whatever its value. A wait that fails tells nothing, so the poll goes
    // on for as long as the status says the process is active.
    HANDLE process = InstallerRunState.launch.process;
    if (process == NULL)
        return;
    for (;;) {
        DWORD ended = WaitForSingleObject(process, 0);
        InstallerRunState.statusRead = GetExitCodeProcess(process, &InstallerRunState.exitStatus);
        if (!InstallerRunState.statusRead || InstallerRunState.exitStatus != STILL_ACTIVE ||
            ended == WAIT_OBJECT_0)
            break;
    }
}
