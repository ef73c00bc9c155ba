// Whether a Windows program's Authenticode signature covers the file as it
// is. Three things are checked, for the signature and each signature
// nested in it:
//   1. the file's digest (the image hash: every byte up to the certificate
//      table, the checksum field and the certificate table's directory
//      entry left out) equals the digest in the signed content
//      (SpcIndirectDataContent);
//   2. the signed attributes' messageDigest equals the digest of that
//      content;
//   3. the signature over the signed attributes verifies with the public
//      key of the signer's certificate (RSA PKCS#1 v1.5 or ECDSA, through
//      libgcrypt).
// Nothing says whether the signer is to be trusted: no certificate chain,
// validity period or revocation is checked. Platform-free.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace packboot::signature {

enum class SignatureState {
    Unsigned,    // no certificate table
    Covers,      // every check holds
    Changed,     // a check fails: the file, or the signature, was changed after signing
    Unreadable,  // a certificate table that holds no signature these checks can read
};

struct SignerFacts {
    std::string subject;      // the signer certificate's subject, "CN=..., O=..."
    std::string signingTime;  // "2027-01-03 18:13:48 UTC"; "" when the signature gives none
    bool timeStamped = false; // signingTime is a time stamp's (a third party's), not the signer's own
};

struct SignatureFacts {
    SignatureState state = SignatureState::Unsigned;
    uint32_t tableBytes = 0;           // size of the certificate table
    std::vector<SignerFacts> signers;  // the signer, then each nested signature's
    std::string reason;                // Changed, Unreadable: the first check that failed
};

// Checks the signature of a PE file (PE32 or PE32+) given whole. A file
// that is no PE file reads as unsigned.
SignatureFacts CheckAuthenticode(std::span<const uint8_t> file);

}  // namespace packboot::signature
