// The GUI entry point of bootstrap.exe, linked without the C runtime's
// start-up. It hands RunBootstrap the module instance handle and nothing
// else: the show state is never read, and the command line only by the
// installer run of a bootstrap built for pass-through (run/launch.cpp).
#include <windows.h>

#include "bootstrap/run_bootstrap.h"

extern "C" void WINAPI BootstrapEntry(void)
{
    RunBootstrap((HINSTANCE)GetModuleHandleA(NULL));
}
