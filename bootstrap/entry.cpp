// The GUI entry point of bootstrap.exe, linked without the C runtime's
// start-up. It hands RunBootstrap the module instance handle and nothing
// else: the command line and the show state are never read.
#include <windows.h>

#include "bootstrap/run_bootstrap.h"

extern "C" void WINAPI BootstrapEntry(void)
{
    RunBootstrap((HINSTANCE)GetModuleHandleA(NULL));
}
