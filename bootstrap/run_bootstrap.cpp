// RunBootstrap: the phase table of one run, from start-up to exit.
//
// Every phase runs once, in order, on the only thread. No phase stops the
// run: results are ignored except inside the phases' own loops. Without a
// workspace (phase 2 failed) phases 3 to 6 are skipped, so nothing is
// written into the current folder, launched or deleted. The exit code is
// 0 in the default mode; a bootstrap built for pass-through ends with its
// installer's exit code, or with the code of what kept it from running
// (PassThroughExitCode, run/run_rules.h).
#include "bootstrap/run_bootstrap.h"

#include "bootstrap/workspace.h"
#include "payload/crc32.h"
#include "payload/named_payloads.h"
#include "payload/resource_payload.h"
#include "run/cleanup.h"
#include "run/launch.h"

// Loads of system libraries made after this point (the shell loads many
// while it starts a program) search the system folder only, never the
// folder the bootstrap was downloaded into. Looked up at run time: older
// systems lack the call and keep their default search order.
static void RestrictDllSearch(void)
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == NULL)
        return;
    SetDefaultDllDirectoriesFn setDirectories = (SetDefaultDllDirectoriesFn)(void*)GetProcAddress(
        kernel, "SetDefaultDllDirectories");
    if (setDirectories != NULL)
        setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Phase 1: empty module state, the run mode, then the CRC-32 table.
static void StartUp(void)
{
    ResetWorkspaceState();
    ResetUnpackState();
    ResetPackState();
    PassThroughRun = ReadPassThroughMode();
    BuildCrc32Table();
}

// Phase 2: the workspace; WorkspacePath is "" when there is none.
static void MakeWorkspace(void)
{
    CreateWorkspace();
}

struct Phase {
    void (*run)(void);
    int needsWorkspace;  // 1: skipped when phase 2 made no workspace
};

static const struct Phase Phases[] = {
    {StartUp, 0},             // 1 start-up
    {MakeWorkspace, 0},       // 2 workspace
    {StageNamedPayloads, 1},  // 3 named packed payloads
    {StageNumberedPacks, 1},  // 4 numbered raw packs
    {RunInstaller, 1},        // 5 installer run
    {CleanUpWorkspace, 1},    // 6 clean-up
};                            // 7 exit: RunBootstrap

void RunBootstrapPhases(HINSTANCE instance)
{
    (void)instance;  // resources are found through the module handle
    for (unsigned i = 0; i < sizeof Phases / sizeof Phases[0]; i++) {
        if (Phases[i].needsWorkspace && WorkspacePath[0] == '\0')
            continue;
        Phases[i].run();
    }
}

DWORD RunExitCode(void)
{
    if (!PassThroughRun)
        return 0;
    struct PassThroughOutcome outcome = {
        WorkspacePath[0] != '\0', InstallerRunState.installerStaged,
        InstallerRunState.statusRead, InstallerRunState.exitStatus};
    return PassThroughExitCode(&outcome);
}

void RunBootstrap(HINSTANCE instance)
{
    RestrictDllSearch();
    RunBootstrapPhases(instance);
    // Phase 7. The run's texts and buffers are static; the UnpackBuffer is
    // empty after phase 3. Nothing is left to release.
    ExitProcess(RunExitCode());
}
