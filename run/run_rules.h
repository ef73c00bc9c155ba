// The platform-free decisions of the installer run and the workspace
// clean-up: joining path texts inside fixed buffers, the default working
// directory of a launch, what a pass-through run hands the installer and
// which exit code it ends with, and what the removal does with one folder
// entry.
//
// No platform calls and no C library: the bootstrap links this as it is and
// the host tests run it under the sanitizers. The Win32 calls that act on
// these decisions live in run/launch.cpp and run/cleanup.cpp.
#ifndef PACKBOOT_RUN_RUN_RULES_H
#define PACKBOOT_RUN_RUN_RULES_H

// Entry attributes as the platform's search reports them (the same bit
// values as FILE_ATTRIBUTE_DIRECTORY and FILE_ATTRIBUTE_REPARSE_POINT).
enum EntryAttributeBits {
    EntryIsFolder = 0x10,  // the entry is a folder (or a link to one)
    EntryIsLink = 0x400    // the entry is a reparse point: a junction or symbolic link
};

// What the removal does with one entry of a folder it is emptying. The steps
// run in this order: descend, reset attributes, delete file, remove folder.
enum EntrySteps {
    EntryLeaveAlone = 0,
    EntryDescend = 1,          // remove the sub-folder's tree by a recursive call
    EntryResetAttributes = 2,  // set the entry's attributes to normal first
    EntryDeleteFile = 4,       // delete the entry as a file (a file link: the link itself)
    EntryRemoveFolder = 8      // remove the entry as an empty folder (a folder link: the link itself)
};

// The removal's option bits (RemoveFlags), defined here so the decision can
// be made without the platform.
enum RemoveFlagBits {
    RemoveRecursive = 1,       // folder entries are removed by a recursive call
    RemoveResetAttributes = 2  // attributes are set to normal before a deletion
};

// Number of characters of text before its terminating zero.
unsigned TextLength(const char* text);

// Writes head followed by tail into out, which holds outSize bytes with the
// terminating zero. Returns 1 when the whole joined text fits; otherwise
// returns 0 and leaves out as "" so that no shortened path can be used.
int JoinPath(char* out, unsigned outSize, const char* head, const char* tail);

// The default working directory for a launch of file: the text of file up
// to and including its last backslash, searched from the last character
// back; the first character is never examined, so "\setup.exe" has none.
// Returns out (holding outSize bytes) with that text, or null when there is
// no backslash past the first character, or when the folder part does not
// fit in outSize - 1 characters (it is never shortened).
const char* DeriveWorkingDirectory(const char* file, char* out, unsigned outSize);

// The arguments of a command line: what follows the program's own name and
// the blanks after it, by the rule Windows programs read their command line
// with (the tail WinMain is given). The name is either quoted, running from
// the first '"' to the next one (no escapes: a file name holds no '"'), or
// bare, running to the first character at or below ' '; then every
// character at or below ' ' is skipped. Returns a pointer into line (its
// terminating zero when nothing follows); nothing is unquoted or changed.
// UTF-16 code units; a surrogate is never at or below ' '.
const char16_t* CommandLineTail(const char16_t* line);

// The exit codes of a pass-through run that could not run its installer,
// each a code deployment tools already read (Windows Installer's).
enum PassThroughExitCodes {
    ExitNoWorkspace = 1632,      // no workspace: the temporary folder is missing, full or
                                 // unusable (ERROR_INSTALL_TEMP_UNWRITABLE)
    ExitInstallerDamaged = 1620, // the installer was not staged whole: its payload is damaged
                                 // or missing (ERROR_INSTALL_PACKAGE_INVALID)
    ExitLaunchFailed = 1603      // the shell refused to start it, or no exit status could be
                                 // read of what it started (ERROR_INSTALL_FAILURE)
};

// What a pass-through run gave, for its exit code.
struct PassThroughOutcome {
    int workspace;        // phase 2 made a workspace
    int installerStaged;  // the installer file was there with a size above 0
    int statusRead;       // a process was started and its final exit status read
    unsigned status;      // that status
};

// The exit code of a pass-through run: the installer's own status, all 32
// bits, when it was read; else the code of the first step that failed.
unsigned PassThroughExitCode(const struct PassThroughOutcome* outcome);

// The steps for one entry found while emptying a folder with removeFlags:
//   "." and ".."                 -> leave alone
//   a folder, without recursion  -> leave alone
//   a folder link (junction or directory symbolic link), with recursion
//                                -> remove the link itself; its target is never entered
//   a folder, with recursion     -> descend
//   a file link                  -> delete the link itself; attributes are left as they
//                                   are, since changing them could reach the target
//   a file                       -> delete, after resetting attributes when asked
unsigned ChooseEntrySteps(unsigned attributes, const char* name, unsigned removeFlags);

#endif
