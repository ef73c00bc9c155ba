// The run's private workspace: a fresh folder directly inside the user's
// temporary folder, named "~PB" plus the platform's unique part.
#ifndef PACKBOOT_BOOTSTRAP_WORKSPACE_H
#define PACKBOOT_BOOTSTRAP_WORKSPACE_H

// Text buffers for the temporary folder and the unique name (the platform
// writes up to 260 characters and the NUL), and for the workspace path: the
// unique name, the appended "\" and the NUL.
const int TempTextSize = 261;
const int WorkspacePathSize = TempTextSize + 2;

// Absolute path of the workspace folder, ending in exactly one "\";
// "" when this run has no workspace. Set once by phase 2.
extern char WorkspacePath[];

// The user's temporary folder ending in "\", in a form the ANSI calls name
// exactly (the folder itself or its ASCII short form); "" when there is
// none or it has no such form.
const char* GetTempFolder(void);
// Full path of a new empty unique file in the temporary folder, or "".
const char* MakeUniqueTempName(void);
// Makes the workspace folder; returns its path ending in "\", or "".
const char* CreateWorkspace(void);

// Builds the security descriptor CreateWorkspace gives the folder: a
// protected access list granting full control, inherited by everything made
// inside, to the current user, Administrators and SYSTEM only. Returns it
// (a SECURITY_DESCRIPTOR in module-wide memory), or null when a step failed.
void* BuildWorkspaceSecurity(void);

// Clears the module state of this file, so a test can run phase 2 again.
void ResetWorkspaceState(void);

#endif
