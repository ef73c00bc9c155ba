// Placeholder until the launcher lands.
#include "run/launch.h"
void RunInstaller(void) {}
