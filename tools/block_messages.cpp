/*
 * Gives each failed check of a packed block its fixed English phrase; PackedOk and unlisted values
 * fall through to "bad block".
 */
#include "tools/block_messages.h"

namespace packboot {

const char* PackedCheckReason(PackedCheck check)
{
    switch (check) {
    case PackedTooShort:
        return "block is shorter than its header says";
    case PackedBadSignature:
        return "block does not begin with \"pack\"";
    case PackedBadCrc:
        return "CRC-32 mismatch";
    case PackedOk:
        break;
    }
    return "bad block";
}

}  // namespace packboot
