// The bootstrap's DLL search order, in-process under Wine: after start-up a
// library loaded by its bare name comes from the system folder only, never
// from the folder the bootstrap sits in (a downloads folder, where anyone
// may have left a DLL named like one the shell loads).
//
// RunBootstrap ends the process, so it runs on a thread of its own whose
// ExitProcess (a call through this executable's import table, as every
// platform call of bootstrap_core is) ends that thread instead. The library
// sits beside this executable as probe-before.dll and probe-after.dll, two
// copies, so that the load before the run cannot answer the one after it.
// This executable is alone in its process's DLL search state: the run's
// restriction lasts for the rest of the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "bootstrap/run_bootstrap.h"
#include "tests/win/win_test_support.h"

extern "C" {
extern void* ImportExitProcess __asm__("__imp__ExitProcess@4");
}

namespace {

void SetSlot(void** slot, void* value)
{
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

void WINAPI EndThreadInstead(UINT code)
{
    ExitThread(code);
}

DWORD WINAPI RunWholeBootstrap(void*)
{
    RunBootstrap(GetModuleHandleA(NULL));
    return 1;  // never reached: RunBootstrap ends with ExitProcess
}

// Hunts: the restriction of the DLL search dropped (the application's own
// folder, and the current one, searched again by a bare-name load), or made
// with a flag that still searches the application's folder
// (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, LOAD_LIBRARY_SEARCH_APPLICATION_DIR), or
// with one that shuts out the system folder itself.
TEST(DllSearch, BareNameLoadsAfterStartUpSkipTheBootstrapsFolder)
{
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(NULL, self, sizeof self), 0u);
    std::string folder(self, std::string(self).rfind('\\') + 1);
    ASSERT_TRUE(wintest::IsFile(folder + "probe-before.dll"));
    ASSERT_TRUE(wintest::IsFile(folder + "probe-after.dll"));
    // Without the restriction a bare name finds the copy beside us.
    HMODULE before = LoadLibraryA("probe-before.dll");
    ASSERT_NE((HMODULE)NULL, before) << "the planted library is not found by its bare name";
    FreeLibrary(before);

    // No workspace: phases 3 to 6 are skipped, nothing is staged or started.
    std::string missing = folder + "no-such-temp-folder";
    SetEnvironmentVariableA("TMP", missing.c_str());
    SetEnvironmentVariableA("TEMP", missing.c_str());
    void* realExit = ImportExitProcess;
    SetSlot(&ImportExitProcess, (void*)EndThreadInstead);
    HANDLE thread = CreateThread(NULL, 0, RunWholeBootstrap, NULL, 0, NULL);
    ASSERT_NE((HANDLE)NULL, thread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(0u, code);
    CloseHandle(thread);
    SetSlot(&ImportExitProcess, realExit);

    HMODULE after = LoadLibraryA("probe-after.dll");
    EXPECT_EQ((HMODULE)NULL, after) << "a library beside the bootstrap was loaded";
    if (after != NULL)
        FreeLibrary(after);
    HMODULE system = LoadLibraryA("version.dll");
    EXPECT_NE((HMODULE)NULL, system) << "the system folder is no longer searched";
    if (system != NULL)
        FreeLibrary(system);
}

}  // namespace
