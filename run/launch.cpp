// LaunchProgram and RunInstaller: the installer is opened through the shell
// from the workspace and waited for. Nothing is shown or logged here; what
// the shell itself reports on a failed start is left to the shell.
//
// Does not close the installer's process handle: it stays open until the
// bootstrap process ends.
#include "run/launch.h"

#include <shellapi.h>

#include "bootstrap/workspace.h"
#include "run/run_rules.h"

struct InstallerRun InstallerRunState;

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

    // Every field not set here stays zero or null.
    SHELLEXECUTEINFOA request = {};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_NOCLOSEPROCESS;  // hand back the process; the shell's own error UI stays
    request.lpVerb = "Open";
    request.lpFile = file;
    request.lpParameters = parameters;
    request.lpDirectory = workingDirectory;
    request.nShow = (flags & LaunchHidden) ? SW_HIDE : SW_SHOWNORMAL;

    result.started = ShellExecuteExA(&request);
    if (!result.started)
        return result;
    result.process = request.hProcess;
    if (result.process != NULL && (flags & LaunchWait))
        WaitForSingleObject(result.process, INFINITE);
    return result;
}

void RunInstaller(void)
{
    InstallerRunState.launch.started = FALSE;
    InstallerRunState.launch.process = NULL;
    InstallerRunState.exitStatus = 0;
    if (WorkspacePath[0] == '\0')
        return;

    char installer[WorkspacePathSize + sizeof "install.exe"];
    if (!JoinPath(installer, sizeof installer, WorkspacePath, "install.exe"))
        return;
    // Launched even when the installer file is missing or empty (a damaged
    // download): the shell's own message is then the only sign of it.
    InstallerRunState.launch = LaunchProgram(installer, "", WorkspacePath, LaunchWait);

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
        if (!GetExitCodeProcess(process, &InstallerRunState.exitStatus) ||
            InstallerRunState.exitStatus != STILL_ACTIVE || ended == WAIT_OBJECT_0)
            break;
    }
}
