// Starting the installer through the shell and waiting for it.
#ifndef PACKBOOT_RUN_LAUNCH_H
#define PACKBOOT_RUN_LAUNCH_H

// Phase 5: starts WorkspacePath + "install.exe" and waits until it ends.
void RunInstaller(void);

#endif
