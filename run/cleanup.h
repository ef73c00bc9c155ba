// Removing the workspace once the installer has ended: the file probe, the
// folder-tree removal and the clean-up loop (phase 6).
#ifndef PACKBOOT_RUN_CLEANUP_H
#define PACKBOOT_RUN_CLEANUP_H

#include <windows.h>

#include "run/run_rules.h"  // RemoveRecursive, RemoveResetAttributes

// Fixed path texts, each size with its terminating zero. A path that does
// not fit is refused, never shortened. The folder text and the entry path
// hold 260 characters, as many as any text staging writes a file under; the
// search text holds a folder text that fits followed by "*.*".
enum {
    ProbeTextSize = 1024,                             // the probe's working copy of the path
    RemoveFolderTextSize = 261,                       // the folder with its trailing backslash
    RemoveEntryPathSize = 261,                        // folder text followed by an entry's name
    RemoveSearchTextSize = RemoveFolderTextSize + 3   // folder text followed by the pattern
};

// ProbeFileSize results besides a file's size (0 or more).
enum ProbeResult {
    ProbeNothing = -1,  // null or "" path, nothing found, a path too long to probe,
                        // or a drive form whose drive type is 0 or 1
    ProbeFolder = -2    // a folder, or a drive form with a drive type above 1
};

// Pause after each removal attempt of the clean-up, in milliseconds.
enum { CleanUpPauseMs = 1000 };

// What path names: a file (the low 32 bits of its size, read as signed),
// a folder or drive (ProbeFolder), or nothing (ProbeNothing). A text of 2 or
// 3 characters with ":" second is a drive form, asked of GetDriveTypeA and
// never searched; otherwise one trailing "\" is dropped and the platform's
// search reports on the first entry that matches (wildcards allowed). A
// path of ProbeTextSize characters or more is not probed: ProbeNothing.
int ProbeFileSize(const char* path);

// Deletes the entries of folder (with or without a trailing "\") that match
// pattern ("*.*" when null or ""), with flags (RemoveFlags: RemoveRecursive,
// RemoveResetAttributes), then removes the folder itself. The pattern
// applies at every level. Links (junctions, symbolic links) found inside are
// removed as links and never followed. An entry whose path would not fit its
// text is left alone, so its folder stays; a folder or search text that
// would not fit makes the whole call do nothing. Returns non-zero when the
// folder itself was removed, 0 otherwise (also for a null or "" folder).
BOOL RemoveFolderTree(const char* folder, const char* pattern, DWORD flags);

// Phase 6. When the installer run started no process (InstallerRunState
// holds no process handle), removes the workspace tree once and returns.
// Otherwise, while WorkspacePath + InstallerFileName probes above 0, removes
// the workspace tree ("*.*", recursive, attributes reset) and pauses
// CleanUpPauseMs: an installer that removed or emptied its own file keeps
// the workspace. Returns at once when WorkspacePath is "", or when the
// installer's path could not be deleted by the removal (it would not fit
// RemoveEntryPathSize) so the loop could never end.
void CleanUpWorkspace(void);

#endif
