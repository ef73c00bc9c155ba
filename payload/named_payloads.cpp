// Placeholder until the named payloads land.
#include "payload/named_payloads.h"
void StageNamedPayloads(void) {}
void ResetUnpackState(void) {}
