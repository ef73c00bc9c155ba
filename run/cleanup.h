// Removing the workspace once the installer has ended.
#ifndef PACKBOOT_RUN_CLEANUP_H
#define PACKBOOT_RUN_CLEANUP_H

// Phase 6: removes the workspace tree, once a second, while the installer
// file is still there with a size above 0.
void CleanUpWorkspace(void);

#endif
