// The tool's one wording of a packed block's failed check, shared by the
// commands that read blocks (unpack, list, verify, extract).
#pragma once

#include "payload/packed_block.h"

namespace packboot {

// "block is shorter than its header says", "CRC-32 mismatch", ...
const char* PackedCheckReason(PackedCheck check);

}  // namespace packboot
