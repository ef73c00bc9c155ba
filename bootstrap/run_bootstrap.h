// The whole life of the bootstrap process: seven phases, then exit 0.
#ifndef PACKBOOT_BOOTSTRAP_RUN_BOOTSTRAP_H
#define PACKBOOT_BOOTSTRAP_RUN_BOOTSTRAP_H

#include <windows.h>

// Runs phases 1 to 6 of one bootstrap run without ending the process, so
// that tests can drive a whole run in-process. The instance handle is the
// executable's own.
void RunBootstrapPhases(HINSTANCE instance);

// Phases 1 to 7: everything RunBootstrapPhases does, then exit code 0.
// Does not return.
__attribute__((noreturn)) void RunBootstrap(HINSTANCE instance);

#endif
