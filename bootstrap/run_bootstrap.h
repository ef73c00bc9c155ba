// The whole life of the bootstrap process: seven phases, then its exit code.
#ifndef PACKBOOT_BOOTSTRAP_RUN_BOOTSTRAP_H
#define PACKBOOT_BOOTSTRAP_RUN_BOOTSTRAP_H

#include <windows.h>

// Runs phases 1 to 6 of one bootstrap run without ending the process, so
// that tests can drive a whole run in-process. The instance handle is the
// executable's own.
void RunBootstrapPhases(HINSTANCE instance);

// The exit code of the run RunBootstrapPhases made: 0 in the default mode;
// in the pass-through mode the installer's own exit status, or the code of
// what kept it from running (PassThroughExitCodes, run/run_rules.h).
DWORD RunExitCode(void);

// Phases 1 to 7: everything RunBootstrapPhases does, then RunExitCode.
// Does not return.
__attribute__((noreturn)) void RunBootstrap(HINSTANCE instance);

#endif
