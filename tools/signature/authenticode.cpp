// Checking an Authenticode signature; see authenticode.h.
#include "tools/signature/authenticode.h"

#include <gcrypt.h>

#include <algorithm>
#include <optional>

#include "tools/digest/sha256.h"
#include "tools/signature/der_reader.h"
#include "tools/signature/signed_data.h"

namespace packboot::signature {

namespace {

// The headers' fields that the image hash leaves out or reads.
constexpr size_t kLfanewOffset = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kOptionalSizeField = 16;       // in the COFF header
constexpr size_t kChecksumField = 64;           // in the optional header, PE32 and PE32+
constexpr uint16_t kMagicPe32 = 0x10B, kMagicPe32Plus = 0x20B;
constexpr size_t kDirectoriesPe32 = 96, kDirectoriesPe32Plus = 112;
constexpr size_t kDirectoryCountBeforePe32 = 4; // NumberOfRvaAndSizes sits just before the directories
constexpr uint32_t kCertificateDirectory = 4;
// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the data.
constexpr size_t kWinCertificateHeader = 8;
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
// Nested signatures are read one level deep, as Windows writes them.
constexpr int kMaxNesting = 1;

uint32_t Le(std::span<const uint8_t> b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | b[at + size_t(i)];
    return v;
}

struct ImageLayout {
    size_t checksumAt = 0;   // file offset of the checksum field (4 bytes)
    size_t directoryAt = 0;  // file offset of the certificate table entry (8 bytes)
    uint32_t tableOffset = 0, tableSize = 0;
};

std::optional<ImageLayout> ReadLayout(std::span<const uint8_t> file)
{
    if (file.size() < kLfanewOffset + 4 || file[0] != 'M' || file[1] != 'Z')
        return std::nullopt;
    const uint64_t pe = Le(file, kLfanewOffset, 4);
    const uint64_t optional = pe + 4 + kCoffHeaderSize;
    if (optional + 2 > file.size() || Le(file, size_t(pe), 4) != 0x00004550)
        return std::nullopt;
    const uint32_t optionalSize = Le(file, size_t(pe) + 4 + kOptionalSizeField, 2);
    const uint32_t magic = Le(file, size_t(optional), 2);
    const uint64_t directories = optional + (magic == kMagicPe32Plus ? kDirectoriesPe32Plus : kDirectoriesPe32);
    const uint64_t entry = directories + 8 * kCertificateDirectory;
    if ((magic != kMagicPe32 && magic != kMagicPe32Plus) || entry + 8 > file.size() ||
        entry + 8 > optional + optionalSize ||
        Le(file, size_t(directories - kDirectoryCountBeforePe32), 4) <= kCertificateDirectory)
        return std::nullopt;
    ImageLayout layout;
    layout.checksumAt = size_t(optional + kChecksumField);
    layout.directoryAt = size_t(entry);
    layout.tableOffset = Le(file, size_t(entry), 4);
    layout.tableSize = Le(file, size_t(entry) + 4, 4);
    return layout;
}

int GcryptDigest(DigestKind kind)
{
    switch (kind) {
    case DigestKind::Sha1: return GCRY_MD_SHA1;
    case DigestKind::Sha256: return GCRY_MD_SHA256;
    case DigestKind::Sha384: return GCRY_MD_SHA384;
    case DigestKind::Sha512: return GCRY_MD_SHA512;
    case DigestKind::Unknown: break;
    }
    return GCRY_MD_NONE;
}

const char* DigestName(DigestKind kind) { return gcry_md_algo_name(GcryptDigest(kind)); }

// The digest of the pieces, in order.
std::vector<uint8_t> Digest(DigestKind kind, std::initializer_list<std::span<const uint8_t>> pieces)
{
    InitialiseCryptoLibrary();
    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GcryptDigest(kind), 0) != 0)
        return {};
    for (std::span<const uint8_t> p : pieces)
        if (!p.empty())
            gcry_md_write(md, p.data(), p.size());
    const uint8_t* out = gcry_md_read(md, GcryptDigest(kind));
    std::vector<uint8_t> digest(out, out + gcry_md_get_algo_dlen(GcryptDigest(kind)));
    gcry_md_close(md);
    return digest;
}

// The image hash: the bytes up to the certificate table, less the
// checksum field and the certificate table's directory entry.
std::vector<uint8_t> ImageDigest(std::span<const uint8_t> file, const ImageLayout& layout, DigestKind kind)
{
    const size_t end = layout.tableOffset;
    return Digest(kind, {file.subspan(0, layout.checksumAt),
                         file.subspan(layout.checksumAt + 4, layout.directoryAt - layout.checksumAt - 4),
                         file.subspan(layout.directoryAt + 8, end - layout.directoryAt - 8)});
}

bool Same(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::span<const uint8_t> WithoutLeadingZeros(std::span<const uint8_t> integer)
{
    while (integer.size() > 1 && integer[0] == 0)
        integer = integer.subspan(1);
    return integer;
}

// The signature over digest (of the signed attributes) with the key.
bool VerifySignature(const CertificateRecord& key, DigestKind kind, const std::vector<uint8_t>& digest,
                     Bytes signature)
{
    gcry_sexp_t keySexp = nullptr, data = nullptr, sig = nullptr;
    gcry_error_t built = 0;
    if (key.key == KeyKind::Rsa) {
        built = gcry_sexp_build(&keySexp, nullptr, "(public-key(rsa(n%b)(e%b)))", int(key.modulus.size()),
                                key.modulus.data(), int(key.exponent.size()), key.exponent.data()) |
                gcry_sexp_build(&data, nullptr, "(data(flags pkcs1)(hash %s %b))", DigestName(kind),
                                int(digest.size()), digest.data()) |
                gcry_sexp_build(&sig, nullptr, "(sig-val(rsa(s%b)))", int(signature.size()), signature.data());
    } else {
        // ECDSA: the signature is SEQUENCE { r, s }; the digest is cut to
        // the curve's size in bytes (P-521's 66 exceed every digest here).
        const char* curve = key.key == KeyKind::EcP256 ? "NIST P-256"
                            : key.key == KeyKind::EcP384 ? "NIST P-384" : "NIST P-521";
        const size_t curveBytes = key.key == KeyKind::EcP256 ? 32 : key.key == KeyKind::EcP384 ? 48 : 66;
        DerReader outer(signature);
        DerElement sequence, r, s;
        if (!outer.Expect(kTagSequence, sequence))
            return false;
        DerReader numbers(sequence);
        if (!numbers.Expect(kTagInteger, r) || !numbers.Expect(kTagInteger, s))
            return false;
        const Bytes rv = WithoutLeadingZeros(r.contents), sv = WithoutLeadingZeros(s.contents);
        built = gcry_sexp_build(&keySexp, nullptr, "(public-key(ecc(curve %s)(q%b)))", curve,
                                int(key.point.size()), key.point.data()) |
                gcry_sexp_build(&data, nullptr, "(data(flags raw)(value %b))",
                                int(std::min(digest.size(), curveBytes)), digest.data()) |
                gcry_sexp_build(&sig, nullptr, "(sig-val(ecdsa(r%b)(s%b)))", int(rv.size()), rv.data(),
                                int(sv.size()), sv.data());
    }
    const bool good = built == 0 && gcry_pk_verify(sig, data, keySexp) == 0;
    gcry_sexp_release(keySexp);
    gcry_sexp_release(data);
    gcry_sexp_release(sig);
    return good;
}

struct Outcome {
    SignatureState state = SignatureState::Covers;
    std::string reason;
    bool Fail(SignatureState s, std::string why)
    {
        state = s;
        reason = std::move(why);
        return false;
    }
};

// The signer's certificate (issuer and serial number as the signer info
// names them), read.
std::optional<CertificateRecord> FindSigner(const SignedDataRecord& record, Outcome& outcome)
{
    for (Bytes encoding : record.certificates) {
        std::string error;
        auto certificate = ReadCertificate(encoding, error);
        if (!certificate || !Same(certificate->issuer, record.signer.issuer) ||
            !Same(certificate->serial, record.signer.serial))
            continue;
        if (certificate->key == KeyKind::Unknown) {
            outcome.Fail(SignatureState::Unreadable,
                         "the signer's key is of a kind not checked here (RSA, and ECDSA on P-256, P-384 and "
                         "P-521, are)");
            return std::nullopt;
        }
        return certificate;
    }
    outcome.Fail(SignatureState::Unreadable, "the signer's certificate is not in the signature");
    return std::nullopt;
}

bool CheckOne(std::span<const uint8_t> file, const ImageLayout& layout, Bytes contentInfo, int depth,
              SignatureFacts& facts, Outcome& outcome)
{
    std::string error;
    auto record = ReadSignedData(contentInfo, error);
    if (!record)
        return outcome.Fail(SignatureState::Unreadable, error);
    const SignerInfoRecord& signer = record->signer;
    if (GcryptDigest(record->imageDigestKind) == GCRY_MD_NONE || GcryptDigest(signer.digest) == GCRY_MD_NONE)
        return outcome.Fail(SignatureState::Unreadable,
                            "a digest algorithm not checked here (SHA-1, SHA-256, SHA-384 and SHA-512 are)");
    if (signer.signedAttributes.empty() || signer.messageDigest.empty())
        return outcome.Fail(SignatureState::Unreadable, "the signer signed no attributes with a message digest");
    if (!Same(ImageDigest(file, layout, record->imageDigestKind), record->imageDigest))
        return outcome.Fail(SignatureState::Changed, "the file's digest is not the one signed");
    if (!Same(Digest(signer.digest, {record->content}), signer.messageDigest))
        return outcome.Fail(SignatureState::Changed, "the signed content does not match its message digest");
    auto certificate = FindSigner(*record, outcome);
    if (!certificate)
        return false;
    // The attributes are signed as a SET, though stored as [0].
    const uint8_t setTag = kTagSet;
    const Bytes attributes = signer.signedAttributes;
    if (!VerifySignature(*certificate, signer.digest,
                         Digest(signer.digest, {Bytes(&setTag, 1), attributes.subspan(1)}), signer.signature))
        return outcome.Fail(SignatureState::Changed, "the signature does not verify with the signer's key");
    // A time stamp's time is a third party's word; the signing time
    // attribute only the signer's clock. (The time stamp's own signature is
    // not checked.)
    const bool stamped = !signer.timeStampTime.empty();
    facts.signers.push_back({certificate->subject, stamped ? signer.timeStampTime : signer.signingTime, stamped});
    if (depth < kMaxNesting)
        for (Bytes nested : signer.nested)
            if (!CheckOne(file, layout, nested, depth + 1, facts, outcome))
                return false;
    return true;
}

}  // namespace

SignatureFacts CheckAuthenticode(std::span<const uint8_t> file)
{
    SignatureFacts facts;
    auto layout = ReadLayout(file);
    if (!layout || layout->tableSize == 0)
        return facts;
    facts.tableBytes = layout->tableSize;
    Outcome outcome;
    const uint64_t tableEnd = uint64_t(layout->tableOffset) + layout->tableSize;
    if (layout->tableOffset < layout->directoryAt + 8 || tableEnd > file.size()) {
        outcome.Fail(SignatureState::Unreadable, "the certificate table lies outside the file");
    } else if (tableEnd != file.size()) {
        outcome.Fail(SignatureState::Changed, "data follows the certificate table");
    } else {
        const std::span<const uint8_t> table = file.subspan(layout->tableOffset, layout->tableSize);
        const uint32_t length = table.size() >= kWinCertificateHeader ? Le(table, 0, 4) : 0;
        if (length < kWinCertificateHeader || length > table.size() || Le(table, 4, 2) != kWinCertRevision2 ||
            Le(table, 6, 2) != kWinCertTypePkcsSignedData)
            outcome.Fail(SignatureState::Unreadable, "the certificate table holds no PKCS#7 signature");
        else
            CheckOne(file, *layout, table.subspan(kWinCertificateHeader, length - kWinCertificateHeader), 0, facts,
                     outcome);
    }
    facts.state = outcome.state;
    facts.reason = outcome.reason;
    if (facts.state != SignatureState::Covers)
        facts.signers.clear();
    return facts;
}

}  // namespace packboot::signature
