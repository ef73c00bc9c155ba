// Measures the memory the bootstrap's staging takes: runs phases 3 and 4
// in-process under Wine against this program's own payloads (the samples
// plus a 4 MiB installer stand-in) and prints the figures. Not a test: it
// passes or fails nothing, it reports.
//
// Two figures, both from GetProcessMemoryInfo:
// - peak working-set growth: PeakWorkingSetSize after the staging minus
//   WorkingSetSize before it (valid when the staging set a new peak, which
//   is checked and printed). Every payload's packed bytes are read once
//   before the baseline, so the image pages they occupy are resident already
//   and only the staging's own memory shows.
// - peak private growth: PagefileUsage sampled every millisecond by a second
//   thread while the staging runs, minus its value before. Wine's
//   PeakPagefileUsage is only the current value, hence the sampling.
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <string.h>

#include "bootstrap/workspace.h"
#include "payload/crc32.h"
#include "payload/named_payloads.h"
#include "payload/packed_block.h"
#include "payload/resource_payload.h"

static PROCESS_MEMORY_COUNTERS Counters(void)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

static volatile LONG Sampling;          // 1 while the sampler should run
static volatile SIZE_T PeakPrivate;     // largest PagefileUsage seen, bytes
static volatile LONG Samples;           // samples taken

static DWORD WINAPI SamplePrivate(void*)
{
    while (Sampling) {
        SIZE_T now = Counters().PagefileUsage;
        if (now > PeakPrivate)
            PeakPrivate = now;
        Samples = Samples + 1;
        Sleep(1);
    }
    return 0;
}

int main(void)
{
    BuildCrc32Table();
    ResetUnpackState();
    ResetPackState();

    char folder[MAX_PATH + 1];
    DWORD length = GetTempPathA(MAX_PATH - 32, folder);
    if (length == 0 || length > MAX_PATH - 32)
        return 1;
    wsprintfA(folder + length, "pbm-%lx\\", GetCurrentProcessId());
    if (!CreateDirectoryA(folder, NULL))
        return 1;
    lstrcpynA(WorkspacePath, folder, WorkspacePathSize);

    // Touch every packed byte; note the largest unpacked payload.
    const char* resources[] = {"Logo", "Install", "Settings", "Uninstall", "Pack1"};
    uint32_t largest = 0;
    const char* largestName = "";
    uint32_t touched = 0;
    for (const char* name : resources) {
        ResourceBlob blob = LocateResource(name);
        if (blob.bytes == NULL)
            continue;
        for (uint32_t i = 0; i < blob.length; i++)
            touched += blob.bytes[i];
        if (strcmp(name, "Pack1") != 0 && blob.length >= PackedHeaderSize &&
            ReadLe32(blob.bytes + 8) > largest) {
            largest = ReadLe32(blob.bytes + 8);
            largestName = name;
        }
        ReleaseResource(blob.releaseHandle);
    }

    PROCESS_MEMORY_COUNTERS before = Counters();
    PeakPrivate = before.PagefileUsage;
    Sampling = 1;
    HANDLE sampler = CreateThread(NULL, 0, SamplePrivate, NULL, 0, NULL);
    Sleep(20);  // the sampler's own stack and first samples come before the staging
    PROCESS_MEMORY_COUNTERS start = Counters();
    DWORD startTicks = GetTickCount();
    StageNamedPayloads();
    StageNumberedPacks();
    DWORD stagingMs = GetTickCount() - startTicks;
    Sleep(5);
    Sampling = 0;
    if (sampler != NULL) {
        WaitForSingleObject(sampler, INFINITE);
        CloseHandle(sampler);
    }
    PROCESS_MEMORY_COUNTERS after = Counters();

    printf("staging-memory: phases 3 and 4 in-process (packed bytes touched first, sum %u)\n",
           touched);
    printf("  largest unpacked payload:     %u bytes (%s), %.1f KiB\n", largest, largestName,
           largest / 1024.0);
    const double kib = 1024.0;
    double workingGrowth = (double(after.PeakWorkingSetSize) - double(start.WorkingSetSize)) / kib;
    printf("  staging took:                 %lu ms, %ld private-memory samples\n",
           (unsigned long)stagingMs, (long)Samples);
    printf("  working set before staging:   %.0f KiB; peak before %.0f KiB, after %.0f KiB (%s)\n",
           start.WorkingSetSize / kib, start.PeakWorkingSetSize / kib,
           after.PeakWorkingSetSize / kib,
           after.PeakWorkingSetSize > start.PeakWorkingSetSize ? "the staging set the peak"
                                                                : "peak from before: no figure");
    printf("  peak working-set growth:      %.0f KiB = largest payload + %.0f KiB\n",
           workingGrowth, workingGrowth - largest / kib);
    double privateGrowth = (double(PeakPrivate) - double(start.PagefileUsage)) / kib;
    printf("  peak private growth:          %.0f KiB = largest payload + %.0f KiB "
           "(PagefileUsage %.0f KiB before, peak %.0f KiB, %.0f KiB after)\n",
           privateGrowth, privateGrowth - largest / kib, start.PagefileUsage / kib,
           PeakPrivate / kib, after.PagefileUsage / kib);
    // The staged installer must be whole, or the figure means nothing.
    char path[MAX_PATH + 16];
    lstrcpynA(path, folder, MAX_PATH);
    lstrcatA(path, "Install.exe");
    WIN32_FILE_ATTRIBUTE_DATA data;
    int whole = GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
                data.nFileSizeLow == largest;
    printf("  staged Install.exe:           %s\n", whole ? "whole" : "NOT WHOLE");

    const char* names[] = {"logo.bmp", "Install.exe", "Settings", "UnInstall.exe", "1"};
    for (const char* name : names) {
        lstrcpynA(path, folder, MAX_PATH);
        lstrcatA(path, name);
        DeleteFileA(path);
    }
    RemoveDirectoryA(folder);
    return whole ? 0 : 1;
}
