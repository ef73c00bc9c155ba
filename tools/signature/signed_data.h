// The structures of an Authenticode signature, read from the DER of a
// certificate table entry with der_reader.h: the PKCS#7 ContentInfo that
// wraps SignedData, the SpcIndirectDataContent it signs (the digest of the
// file's image), the first signer's info with its signed attributes, and
// of the certificates only what names the signer and holds its public
// key. Nothing is checked here but the shape: the digests and the
// signature are compared in authenticode.h. Platform-free; views into the
// bytes given, which must outlive the records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace packboot::signature {

using Bytes = std::span<const uint8_t>;

enum class DigestKind { Unknown, Sha1, Sha256, Sha384, Sha512 };
enum class KeyKind { Unknown, Rsa, EcP256, EcP384, EcP521 };

struct SignerInfoRecord {
    Bytes issuer;                // the issuer Name's encoding
    Bytes serial;                // the serial number INTEGER's contents
    DigestKind digest = DigestKind::Unknown;  // over the content and the attributes
    Bytes signedAttributes;      // the [0] element's encoding (signed with the SET tag)
    Bytes messageDigest;         // the messageDigest attribute's octets (empty: none)
    std::string signingTime;     // "2027-01-03 18:13:48 UTC", or "" when not given
    std::string timeStampTime;   // the time of a countersignature or RFC 3161 time stamp, or ""
    Bytes signature;             // the encryptedDigest octets
    std::vector<Bytes> nested;   // ContentInfo encodings of nested signatures
};

struct SignedDataRecord {
    DigestKind imageDigestKind = DigestKind::Unknown;  // SpcIndirectDataContent's algorithm
    Bytes imageDigest;           // the file's digest as signed
    Bytes content;               // SpcIndirectDataContent's contents octets (what messageDigest covers)
    std::vector<Bytes> certificates;  // each Certificate's encoding
    SignerInfoRecord signer;     // the first signer (Authenticode has exactly one)
};

struct CertificateRecord {
    Bytes issuer;                // Name encodings
    Bytes serial;                // INTEGER contents
    std::string subject;         // "CN=..., O=..." in stored order
    KeyKind key = KeyKind::Unknown;
    Bytes modulus, exponent;     // RSA
    Bytes point;                 // EC: the uncompressed point
};

// Reads a ContentInfo holding SignedData over SpcIndirectDataContent;
// nullopt with a one-line reason in error otherwise.
std::optional<SignedDataRecord> ReadSignedData(Bytes contentInfo, std::string& error);
// Reads a Certificate; nullopt with a reason in error otherwise. A public
// key of a kind not read here leaves key Unknown.
std::optional<CertificateRecord> ReadCertificate(Bytes certificate, std::string& error);

}  // namespace packboot::signature
