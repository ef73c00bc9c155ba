// The demo installer: what a real installer started by the bootstrap would
// find. It looks at the folder it runs from, lists every file there with its
// size and CRC-32, checks that the payloads an installer relies on are
// beside it (logo.bmp, Settings, UnInstall.exe and the first pack, 1), reads
// the first line of Settings, and reports all of it (demo_report.h):
//
//   installer: <own full path>
//   folder: <the folder it runs from>
//   working directory: <current directory>
//   command line: <command line>
//   file <name> <size> <crc32, 8 hex digits>    one per file, sorted by name
//   missing <name>                              one per expected payload absent
//   settings: <first line of Settings>          "(none)" when unreadable
//   result: all payloads present | result: payloads missing
//
// It installs nothing and changes nothing: the report is its only output.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "payload/crc32.h"
#include "payload/payload_names.h"
#include "samples/demo_report.h"

static const char Title[] = "Packboot demo installer";

// The payloads an installer expects beside it (the installer is itself),
// in staging order: the other named payloads, then pack 1.
static const char* const ExpectedPayloads[] = {
    PayloadNames[LogoPayloadRow].fileName, PayloadNames[SettingsPayloadRow].fileName,
    PayloadNames[UninstallPayloadRow].fileName, "1"};

// Files listed at most; the demo's folder holds a handful.
enum { MaxListedFiles = 256 };

struct ListedFile {
    char name[MAX_PATH];  // file name inside the folder
    DWORD size;           // bytes (files of 4 GiB and more are not expected)
};

static struct DemoReport Report;
static struct ListedFile Files[MaxListedFiles];
static int FileCount;  // entries of Files in use

// CRC-32 of a whole file, read into memory; 0 with *ok cleared on failure.
static uint32_t FileCrc32(const char* path, DWORD size, int* ok)
{
    *ok = 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    uint8_t* bytes = (uint8_t*)malloc(size ? size : 1);
    DWORD got = 0;
    if (bytes != NULL && ReadFile(file, bytes, size, &got, NULL) && got == size)
        *ok = 1;
    uint32_t crc = *ok ? Crc32(bytes, size) : 0;
    free(bytes);
    CloseHandle(file);
    return crc;
}

static int CompareNames(const void* a, const void* b)
{
    return strcmp(((const struct ListedFile*)a)->name, ((const struct ListedFile*)b)->name);
}

// Fills Files with the plain files of folder (which ends in "\").
static void ListFolder(const char* folder)
{
    char pattern[MAX_PATH + 4];
    lstrcpynA(pattern, folder, MAX_PATH);
    lstrcatA(pattern, "*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        if (FileCount == MaxListedFiles)
            break;
        lstrcpynA(Files[FileCount].name, found.cFileName, MAX_PATH);
        Files[FileCount].size = found.nFileSizeLow;
        FileCount++;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    qsort(Files, FileCount, sizeof Files[0], CompareNames);
}

static int IsListed(const char* name)
{
    for (int i = 0; i < FileCount; i++)
        if (lstrcmpiA(Files[i].name, name) == 0)
            return 1;
    return 0;
}

// The first line of Settings (without its line end) into line; 0 when the
// file cannot be read.
static int ReadFirstLine(const char* path, char* line, int capacity)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD got = 0;
    BOOL ok = ReadFile(file, line, (DWORD)capacity - 1, &got, NULL);
    CloseHandle(file);
    if (!ok)
        return 0;
    line[got] = '\0';
    line[strcspn(line, "\r\n")] = '\0';
    return 1;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    BuildCrc32Table();

    char ownPath[MAX_PATH + 1] = "";
    GetModuleFileNameA(NULL, ownPath, MAX_PATH);
    char folder[MAX_PATH + 1];
    lstrcpynA(folder, ownPath, MAX_PATH);
    char* lastSlash = strrchr(folder, '\\');
    if (lastSlash != NULL)
        lastSlash[1] = '\0';  // keep the "\" for joining names
    char workingDirectory[MAX_PATH + 1] = "";
    GetCurrentDirectoryA(MAX_PATH, workingDirectory);

    AddReportLine(&Report, "installer: %s", ownPath);
    // The folder is reported without its trailing "\", like the working
    // directory, so the two compare equal when the installer runs in place.
    int folderLength = lstrlenA(folder);
    AddReportLine(&Report, "folder: %.*s", folderLength > 3 ? folderLength - 1 : folderLength,
                  folder);
    AddReportLine(&Report, "working directory: %s", workingDirectory);
    AddReportLine(&Report, "command line: %s", GetCommandLineA());

    ListFolder(folder);
    for (int i = 0; i < FileCount; i++) {
        char path[2 * MAX_PATH + 2];
        lstrcpynA(path, folder, MAX_PATH);
        lstrcatA(path, Files[i].name);
        int ok = 0;
        uint32_t crc = FileCrc32(path, Files[i].size, &ok);
        if (ok)
            AddReportLine(&Report, "file %s %lu %08lX", Files[i].name,
                          (unsigned long)Files[i].size, (unsigned long)crc);
        else
            AddReportLine(&Report, "file %s %lu unreadable", Files[i].name,
                          (unsigned long)Files[i].size);
    }

    int missing = 0;
    for (const char* name : ExpectedPayloads) {
        if (!IsListed(name)) {
            AddReportLine(&Report, "missing %s", name);
            missing++;
        }
    }

    char settingsPath[MAX_PATH + 16];
    lstrcpynA(settingsPath, folder, MAX_PATH);
    lstrcatA(settingsPath, PayloadNames[SettingsPayloadRow].fileName);
    char firstLine[256];
    if (ReadFirstLine(settingsPath, firstLine, sizeof firstLine))
        AddReportLine(&Report, "settings: %s", firstLine);
    else
        AddReportLine(&Report, "settings: (none)");

    AddReportLine(&Report, missing ? "result: payloads missing" : "result: all payloads present");
    DeliverReport(&Report, Title);
    return DemoExitCode();
}
