// How a signature check is said, in list, verify and build alike: one
// line of text, and the state's name in JSON. Each says that the signer
// is not judged (no certificate chain or revocation is checked).
#pragma once

#include <cstddef>
#include <string>

#include "payload/payload_names.h"
#include "tools/signature/authenticode.h"

namespace packboot::signature {

// "signed by CN=..., 2027-01-03 18:13:48 UTC; the signature covers this
// file (...)", "signed, but the file was changed after signing (...)",
// "none", ...
std::string SignatureLine(const SignatureFacts& facts);

// "none", "covers", "changed" or "unreadable".
const char* StateName(SignatureState state);

// The named payloads that are programs Windows starts (the installer and
// the uninstaller): the ones whose signatures Windows judges.
inline bool IsProgramPayloadRow(size_t row)
{
    return row == InstallPayloadRow || row == UninstallPayloadRow;
}

// What blocks an unsigned program that the bootstrap writes into a
// temporary folder and starts.
inline constexpr char kUnsignedBlockers[] =
    "Smart App Control and Defender's rule for programs that do not meet a prevalence, age or "
    "trusted-list criterion block unsigned programs started from a temporary folder";

}  // namespace packboot::signature
