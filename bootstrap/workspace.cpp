// Placeholder until the workspace lands.
#include "bootstrap/workspace.h"
char WorkspacePath[263];
const char* GetTempFolder(void) { return ""; }
const char* MakeUniqueTempName(void) { return ""; }
const char* CreateWorkspace(void) { return WorkspacePath; }
void ResetWorkspaceState(void) { WorkspacePath[0] = '\0'; }
