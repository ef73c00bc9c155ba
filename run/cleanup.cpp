// ProbeFileSize, RemoveFolderTree and CleanUpWorkspace: the workspace is
// emptied and removed once the installer has ended, retried once a second
// while the installer file is still there; removed once, without a retry,
// when no installer process was started.
//
// Nothing is reported: the searches and the drive type steer the work and
// every other platform result is ignored. Each search handle is closed by
// the call that opened it. Paths are joined only through JoinPath, so a
// path that does not fit its text is refused and never used shortened.
#include "run/cleanup.h"

#include "bootstrap/workspace.h"
#include "payload/payload_names.h"
#include "run/launch.h"

// The one search record of the module: every level of a removal (and the
// probe) refills it. A level reads the current entry's attributes and name
// before it descends and nothing of that entry after the descent returns.
static WIN32_FIND_DATAA SearchRecord;

int ProbeFileSize(const char* path)
{
    if (path == NULL || path[0] == '\0')
        return ProbeNothing;
    char text[ProbeTextSize];
    if (!JoinPath(text, sizeof text, path, ""))
        return ProbeNothing;

    unsigned length = TextLength(text);
    if ((length == 2 || length == 3) && text[1] == ':') {
        if (length == 2) {
            text[2] = '\\';
            text[3] = '\0';
        }
        return GetDriveTypeA(text) > DRIVE_NO_ROOT_DIR ? ProbeFolder : ProbeNothing;
    }
    if (text[length - 1] == '\\')
        text[length - 1] = '\0';

    HANDLE search = FindFirstFileA(text, &SearchRecord);
    if (search == INVALID_HANDLE_VALUE)
        return ProbeNothing;
    int result = (SearchRecord.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? (int)ProbeFolder
                     : (int)SearchRecord.nFileSizeLow;
    FindClose(search);
    return result;
}

BOOL RemoveFolderTree(const char* folder, const char* pattern, DWORD flags)
{
    if (folder == NULL || folder[0] == '\0')
        return FALSE;
    char folderText[RemoveFolderTextSize];
    const char* separator = folder[TextLength(folder) - 1] == '\\' ? "" : "\\";
    if (!JoinPath(folderText, sizeof folderText, folder, separator))
        return FALSE;
    if (pattern == NULL || pattern[0] == '\0')
        pattern = "*.*";
    char searchText[RemoveSearchTextSize];
    if (!JoinPath(searchText, sizeof searchText, folderText, pattern))
        return FALSE;

    HANDLE search = FindFirstFileA(searchText, &SearchRecord);
    if (search == INVALID_HANDLE_VALUE)
        return FALSE;
    do {
        char entryPath[RemoveEntryPathSize];
        if (!JoinPath(entryPath, sizeof entryPath, folderText, SearchRecord.cFileName))
            continue;  // too long to name: left alone, so this folder stays
        unsigned steps = ChooseEntrySteps(SearchRecord.dwFileAttributes,
                                          SearchRecord.cFileName, flags);
        if (steps & EntryDescend)
            RemoveFolderTree(entryPath, pattern, flags);
        if (steps & EntryResetAttributes)
            SetFileAttributesA(entryPath, FILE_ATTRIBUTE_NORMAL);
        if (steps & EntryDeleteFile)
            DeleteFileA(entryPath);
        if (steps & EntryRemoveFolder)
            RemoveDirectoryA(entryPath);
    } while (FindNextFileA(search, &SearchRecord));
    FindClose(search);

    if (flags & RemoveResetAttributes)
        SetFileAttributesA(folderText, FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryA(folderText);
}

void CleanUpWorkspace(void)
{
    if (WorkspacePath[0] == '\0')
        return;
    const DWORD flags = RemoveRecursive | RemoveResetAttributes;
    // No installer process was started (the launch failed or handed back
    // none): nothing can want the staged files, so they go in one removal.
    if (InstallerRunState.launch.process == NULL) {
        RemoveFolderTree(WorkspacePath, "*.*", flags);
        return;
    }
    // The probe's path must be one the removal can delete, or the loop
    // would never end.
    char installer[RemoveEntryPathSize];
    if (!JoinPath(installer, sizeof installer, WorkspacePath, InstallerFileName))
        return;
    while (ProbeFileSize(installer) > 0) {
        RemoveFolderTree(WorkspacePath, "*.*", flags);
        Sleep(CleanUpPauseMs);
    }
}
