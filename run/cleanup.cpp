// Placeholder until the clean-up lands.
#include "run/cleanup.h"
void CleanUpWorkspace(void) {}
