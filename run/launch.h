// Starting a program through the shell and waiting for it; the installer
// run of the bootstrap (phase 5) in its default and its pass-through mode.
#ifndef PACKBOOT_RUN_LAUNCH_H
#define PACKBOOT_RUN_LAUNCH_H

#include <windows.h>

// LaunchFlags: a bit set passed to LaunchProgram; other bits have no effect.
enum LaunchFlagBits {
    LaunchWait = 1,   // wait without time limit until the started process has ended
    LaunchHidden = 2, // start it hidden (SW_HIDE) instead of shown normally (SW_SHOWNORMAL)
    LaunchQuiet = 4   // the shell shows no message of its own when it cannot start the file
};

// The derived working directory's buffer, its terminating zero included.
enum { LaunchDirectorySize = 512 };

// What one launch gave. Its three outcomes are told apart by the fields,
// never by the value of a handle:
//   started == 0                      the shell could not start the file
//   started != 0, process != NULL     a process was started; the caller owns the handle
//   started != 0, process == NULL     the shell reported success but started no
//                                     process of its own (nothing to wait for)
struct LaunchResult {
    BOOL started;    // ShellExecuteExA's result: 0 on failure, its non-zero result on success
    HANDLE process;  // the started process's handle, or NULL; never closed by LaunchProgram
};

// Opens file with the verb "Open" through the shell. parameters are handed
// on unchanged (may be "" or null). directory is the working directory; when
// null or "" the folder part of file is used (see DeriveWorkingDirectory),
// and when file has none the shell is given no directory. flags: LaunchFlags.
// A null file gives started == 0 without calling the shell; an empty file
// text is handed to the shell like any other. With LaunchWait, returns only
// after the started process has ended.
struct LaunchResult LaunchProgram(const char* file, const char* parameters,
                                  const char* directory, DWORD flags);

// LaunchProgram for a pass-through run: file and directory (ANSI texts, as
// the workspace names them, never null or "") are converted to UTF-16 and
// parameters (UTF-16, may be "") are handed on unchanged, so characters
// outside the ANSI code page reach the started program.
struct LaunchResult LaunchProgramWide(const char* file, const wchar_t* parameters,
                                      const char* directory, DWORD flags);

// The bootstrap's run mode (payload/payload_names.h): nonzero when this
// executable carries the mode resource. Its bytes are for the tool to show
// and check; the bootstrap goes by its name alone. Read once by phase 1.
int ReadPassThroughMode(void);
extern int PassThroughRun;  // ReadPassThroughMode's answer for this run

// The run state of phase 5, written by RunInstaller only. The bootstrap's
// exit code in pass-through mode is made of it; tests read it too.
struct InstallerRun {
    struct LaunchResult launch;  // the one launch of the run
    DWORD exitStatus;            // the exit status last read by the poll (0 when none was read)
    int statusRead;              // the poll read a final exit status of a started process
    int installerStaged;         // pass-through: the installer file was there, size above 0
};
extern struct InstallerRun InstallerRunState;

// Phase 5: starts WorkspacePath + InstallerFileName (the staged installer,
// payload/payload_names.h) with empty parameters and
// the workspace as working directory, waits until it has ended, then reads
// its exit status until it is no longer reported as running (259). An
// installer whose own final status is 259 ends the poll too: each query is
// preceded by a zero-timeout wait, and a status read after the process was
// seen ended is final, whatever its value; a wait that fails does not end
// the poll. Only a real process handle is polled. Resets InstallerRunState
// first; returns at once when WorkspacePath is "", so no bare installer name
// is ever searched for. The process handle is not closed.
//
// Default mode: the bootstrap's command line is ignored (empty parameters)
// and a missing or empty installer file is launched all the same: the
// shell's message about it is what the user sees.
// Pass-through mode (PassThroughRun): a missing or empty installer file is
// not launched; otherwise it gets the bootstrap's own arguments
// (CommandLineTail of GetCommandLineW) through the wide launch, and the
// shell is asked to show nothing (LaunchQuiet).
void RunInstaller(void);

#endif
