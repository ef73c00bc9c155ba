// The structures of an Authenticode signature; see signed_data.h.
#include "tools/signature/signed_data.h"

#include <cstring>

#include "tools/signature/der_reader.h"

namespace packboot::signature {

namespace {

// Object identifiers, as their encoded contents.
constexpr uint8_t kOidSignedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
// Passed by ReadSignedData as the inner type, where TimeStampTime passes kOidTstInfo.
// ReadEncapsulated compares it, so a time-stamp token is not read as a file signature or the other
// way round.
constexpr uint8_t kOidSpcIndirectData[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04};
constexpr uint8_t kOidTstInfo[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x04};
constexpr uint8_t kOidMessageDigest[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
constexpr uint8_t kOidSigningTime[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};
constexpr uint8_t kOidCountersignature[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x06};
constexpr uint8_t kOidTimeStampToken[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x03, 0x03, 0x01};
constexpr uint8_t kOidNestedSignature[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x04, 0x01};
constexpr uint8_t kOidRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr uint8_t kOidEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};

struct OidName {
    std::span<const uint8_t> oid;
    const char* name;
};
constexpr uint8_t kOidCn[] = {0x55, 0x04, 0x03}, kOidC[] = {0x55, 0x04, 0x06}, kOidL[] = {0x55, 0x04, 0x07},
                  kOidSt[] = {0x55, 0x04, 0x08}, kOidO[] = {0x55, 0x04, 0x0A}, kOidOu[] = {0x55, 0x04, 0x0B};
constexpr uint8_t kOidEmail[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};
// The order here does not affect the output, because NameText follows the order in the
// certificate. The spans point at the arrays above, which must therefore live as long as the
// table.
const OidName kNameParts[] = {{kOidCn, "CN"}, {kOidO, "O"}, {kOidOu, "OU"}, {kOidL, "L"},
                              {kOidSt, "ST"}, {kOidC, "C"}, {kOidEmail, "E"}};

struct OidDigest {
    std::span<const uint8_t> oid;
    DigestKind kind;
};
constexpr uint8_t kOidSha1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
constexpr uint8_t kOidSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr uint8_t kOidSha384[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
constexpr uint8_t kOidSha512[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};
const OidDigest kDigests[] = {{kOidSha1, DigestKind::Sha1}, {kOidSha256, DigestKind::Sha256},
                              {kOidSha384, DigestKind::Sha384}, {kOidSha512, DigestKind::Sha512}};

struct OidCurve {
    std::span<const uint8_t> oid;
    KeyKind kind;
};
constexpr uint8_t kOidP256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr uint8_t kOidP384[] = {0x2B, 0x81, 0x04, 0x00, 0x22};
constexpr uint8_t kOidP521[] = {0x2B, 0x81, 0x04, 0x00, 0x23};
const OidCurve kCurves[] = {{kOidP256, KeyKind::EcP256}, {kOidP384, KeyKind::EcP384}, {kOidP521, KeyKind::EcP521}};

// The algorithm of an AlgorithmIdentifier (SEQUENCE { OID, parameters }).
DigestKind ReadDigestAlgorithm(const DerElement& identifier)
{
    // Only the OID is read; parameters after it are ignored. A malformed identifier and an
    // algorithm not in kDigests both give Unknown, which the callers store without failing, so
    // users of the records have to test for it.
    DerReader r(identifier);
    DerElement oid;
    if (identifier.tag != kTagSequence || !r.Expect(kTagOid, oid))
        return DigestKind::Unknown;
    for (const OidDigest& d : kDigests)
        if (IsOid(oid, d.oid))
            return d.kind;
    return DigestKind::Unknown;
}

// Writes one code point in one to four bytes, chosen by its size. 0xE9 takes the second branch:
// 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9. c is not range-checked; StringText passes at most
// 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A directory string as UTF-8: UTF-8, printable and IA5 strings as they
// are, T.61 read as Latin-1, BMP strings from UTF-16 (big-endian). The
// text is made safe for a terminal where it is shown, not here.
std::string StringText(const DerElement& value)
{
    std::string out;
    switch (value.tag) {
    case kTagT61String:
        for (uint8_t b : value.contents)
            AppendUtf8(out, b);
        return out;
    case kTagBmpString:
        // Steps by whole 16-bit units, so an odd byte at the end is dropped.
        for (size_t i = 0; i + 1 < value.contents.size(); i += 2) {
            uint32_t c = uint32_t(value.contents[i]) << 8 | value.contents[i + 1];
            // A high surrogate is joined only when two more bytes are there for its partner; the
            // size test has to come before they are read.
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < value.contents.size()) {
                uint32_t low = uint32_t(value.contents[i + 2]) << 8 | value.contents[i + 3];
                if (low >= 0xDC00 && low < 0xE000) {
                    // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D <<
                    // 10) + 0x200 = 0x1F600. The extra step of i passes the low half, which would
                    // otherwise be written a second time.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            AppendUtf8(out, c);
        }
        return out;
    default:
        // Also takes values whose tag is no string type: their bytes are copied without
        // conversion.
        return std::string(value.contents.begin(), value.contents.end());
    }
}

// A Name (SEQUENCE OF SET OF { type, value }) as "CN=..., O=...", in
// stored order; parts of other types are left out.
std::string NameText(const DerElement& name)
{
    std::string out;
    DerReader sets(name);
    DerElement set, part, type, value;
    // Anything that is not a SET ends the walk, and the text gathered so far is returned; NameText
    // has no way to report a failure.
    while (!sets.AtEnd() && sets.Expect(kTagSet, set)) {
        DerReader parts(set);
        while (!parts.AtEnd() && parts.Expect(kTagSequence, part)) {
            DerReader fields(part);
            // Leaves only this SET; the outer loop goes on with the next one.
            if (!fields.Expect(kTagOid, type) || !fields.Next(value))
                break;
            for (const OidName& known : kNameParts)
                if (IsOid(type, known.oid))
                    out += (out.empty() ? "" : ", ") + std::string(known.name) + "=" + StringText(value);
        }
    }
    return out;
}

bool AllDigits(Bytes text, size_t count)
{
    // Must come before the loop, which indexes up to count - 1.
    if (text.size() < count)
        return false;
    for (size_t i = 0; i < count; i++)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// A UTCTime (YYMMDDHHMMSSZ) or GeneralizedTime (YYYYMMDDHHMMSS[.f]Z) as
// "YYYY-MM-DD HH:MM:SS UTC"; "" for any other form.
std::string TimeText(const DerElement& time)
{
    Bytes t = time.contents;
    std::string year;
    if (time.tag == kTagUtcTime && t.size() == 13 && AllDigits(t, 12) && t[12] == 'Z') {
        // A two-digit year follows the X.509 rule: 00 to 49 is 20xx, 50 to 99 is 19xx. The first
        // digit decides, so "49" becomes 2049 and "50" becomes 1950.
        year = (t[0] < '5' ? "20" : "19") + std::string(t.begin(), t.begin() + 2);
        // With the year cut off, both forms start at the month, so the offsets used below serve
        // either one.
        t = t.subspan(2);
    } else if (time.tag == kTagGeneralizedTime && t.size() >= 15 && AllDigits(t, 14) && t.back() == 'Z') {
        year = std::string(t.begin(), t.begin() + 4);
        t = t.subspan(4);
    } else {
        return "";
    }
    // At least 11 bytes are left in both forms (13 - 2 or 15 - 4), so the highest offset used, 8,
    // stays inside. A fraction of a second lies beyond it and is dropped: "20270103181348.5Z" ends
    // in "18:13:48 UTC".
    auto two = [&](size_t at) { return std::string(t.begin() + ptrdiff_t(at), t.begin() + ptrdiff_t(at) + 2); };
    return year + "-" + two(0) + "-" + two(2) + " " + two(4) + ":" + two(6) + ":" + two(8) + " UTC";
}

// The contents of ContentInfo { OID outer, [0] EXPLICIT SEQUENCE } read up
// to its encapsulated content: { version, digest algorithms, { OID
// inner, [0] EXPLICIT content } }. rest reads on after it (certificates,
// signer infos).
bool ReadEncapsulated(Bytes contentInfo, std::span<const uint8_t> inner, DerElement& content, DerReader& rest)
{
    // Each wrapper gets a reader of its own, opened on the contents of the element before. On
    // false, content and rest may be untouched or partly read, so callers must not use them.
    DerReader top(contentInfo);
    DerElement info, oid, explicitContent, signedData, version, algorithms, encapsulated, type, wrapped;
    if (!top.Expect(kTagSequence, info))
        return false;
    DerReader fields(info);
    if (!fields.Expect(kTagOid, oid) || !IsOid(oid, kOidSignedData) || !fields.Expect(ContextTag(0), explicitContent))
        return false;
    DerReader wrapper(explicitContent);
    if (!wrapper.Expect(kTagSequence, signedData))
        return false;
    // Assigned to the caller's reader rather than a local one, so that its position after the
    // encapsulated content survives the return.
    rest = DerReader(signedData);
    if (!rest.Expect(kTagInteger, version) || !rest.Expect(kTagSet, algorithms) ||
        !rest.Expect(kTagSequence, encapsulated))
        return false;
    DerReader e(encapsulated);
    if (!e.Expect(kTagOid, type) || !IsOid(type, inner) || !e.Expect(ContextTag(0), wrapped))
        return false;
    DerReader w(wrapped);
    // Takes any tag, because the two callers expect different ones: a SEQUENCE for the file
    // digest, an OCTET STRING for a time stamp. Each tests the tag itself.
    return w.Next(content);
}

// genTime of an RFC 3161 time-stamp token (a ContentInfo of TSTInfo).
std::string TimeStampTime(Bytes token)
{
    DerElement octets, tstInfo, version, policy, imprint, serial, genTime;
    // DerReader has no default constructor, so it starts on empty bytes until ReadEncapsulated
    // replaces it. The braces matter: with Bytes() the line would declare a function.
    DerReader rest(Bytes{});
    if (!ReadEncapsulated(token, kOidTstInfo, octets, rest) || octets.tag != kTagOctetString)
        return "";
    // The octets hold a DER encoding of their own, so TSTInfo is opened with a further reader on
    // their contents.
    DerReader outer(octets);
    if (!outer.Expect(kTagSequence, tstInfo))
        return "";
    DerReader t(tstInfo);
    // The fields before genTime are read only to step over them; what follows it is not looked at.
    if (!t.Expect(kTagInteger, version) || !t.Expect(kTagOid, policy) || !t.Expect(kTagSequence, imprint) ||
        !t.Expect(kTagInteger, serial) || !t.Expect(kTagGeneralizedTime, genTime))
        return "";
    return TimeText(genTime);
}

// Declared ahead because the two functions call each other: ReadSignerInfo reads unsigned
// attributes, and a countersignature among them is again a signer info. Each level reads bytes
// strictly inside the one above, so the recursion ends.
bool ReadSignerInfo(const DerElement& info, SignerInfoRecord& signer, std::string& error);

// Calls visit(type, values) for each attribute (a SEQUENCE of its type's
// OID and a SET of values) of an attribute list; one that is not so formed
// is passed over.
template <typename Visit>
void ForEachAttribute(const DerElement& attributes, Visit visit)
{
    DerReader r(attributes);
    DerElement attribute, type, values;
    // A SEQUENCE with the wrong fields is skipped, but an element that is no SEQUENCE fails r and
    // ends the walk. type and values are overwritten in each round, so visit must copy what it
    // keeps.
    while (!r.AtEnd() && r.Expect(kTagSequence, attribute)) {
        DerReader a(attribute);
        if (a.Expect(kTagOid, type) && a.Expect(kTagSet, values))
            visit(type, values);
    }
}

// The signed attributes: messageDigest and signingTime (the first value of
// each).
void ReadSignedAttributes(const DerElement& attributes, SignerInfoRecord& signer)
{
    ForEachAttribute(attributes, [&](const DerElement& type, const DerElement& values) {
        DerReader v(values);
        DerElement value;
        // An empty SET of values leaves the record as it was.
        if (!v.Next(value))
            return;
        // The octets are kept bare, without their tag, so the tag is tested here. With another tag
        // messageDigest stays empty, which means none. If the attribute occurs twice, the later
        // one replaces the earlier.
        if (IsOid(type, kOidMessageDigest) && value.tag == kTagOctetString)
            signer.messageDigest = value.contents;
        else if (IsOid(type, kOidSigningTime))
            signer.signingTime = TimeText(value);
    });
}

// The unsigned attributes: nested signatures, and the time of a
// countersignature or RFC 3161 time-stamp token.
void ReadUnsignedAttributes(const DerElement& attributes, SignerInfoRecord& signer)
{
    ForEachAttribute(attributes, [&](const DerElement& type, const DerElement& values) {
        DerReader v(values);
        DerElement value;
        // Goes through all values, unlike the signed attributes, so one attribute can supply
        // several nested signatures.
        while (!v.AtEnd() && v.Next(value)) {
            if (IsOid(type, kOidNestedSignature)) {
                // Kept with tag and length, because ReadSignedData expects a whole ContentInfo.
                // Nothing inside is read at this point.
                signer.nested.push_back(value.encoding);
            } else if (IsOid(type, kOidCountersignature) && signer.timeStampTime.empty()) {
                SignerInfoRecord counter;
                std::string ignored;
                // The time is the countersigner's own signed signingTime. If it cannot be read or
                // gives none, timeStampTime stays empty and a later value may still fill it; the
                // first time found wins, whichever of the two kinds it comes from.
                if (ReadSignerInfo(value, counter, ignored))
                    signer.timeStampTime = counter.signingTime;
            } else if (IsOid(type, kOidTimeStampToken) && signer.timeStampTime.empty()) {
                signer.timeStampTime = TimeStampTime(value.encoding);
            }
        }
    });
}

bool ReadSignerInfo(const DerElement& info, SignerInfoRecord& signer, std::string& error)
{
    // Reads the fields in their fixed order, filling signer as it goes, so after false the record
    // may be partly filled. error is written only on failure.
    DerReader r(info);
    DerElement version, issuerAndSerial, issuer, serial, digest, attributes, algorithm, signature, unsignedAttributes;
    if (info.tag != kTagSequence || !r.Expect(kTagInteger, version) || !r.Expect(kTagSequence, issuerAndSerial)) {
        error = "the signer is not named by issuer and serial number";
        return false;
    }
    DerReader is(issuerAndSerial);
    if (!is.Expect(kTagSequence, issuer) || !is.Expect(kTagInteger, serial) || !r.Expect(kTagSequence, digest)) {
        error = "the signer info cannot be read";
        return false;
    }
    // Issuer as encoding and serial as contents, the same forms CertificateRecord keeps, so the
    // two can be compared byte for byte to find the signer's certificate.
    signer.issuer = issuer.encoding;
    signer.serial = serial.contents;
    signer.digest = ReadDigestAlgorithm(digest);
    // Optional consumes nothing when the attributes are absent, so the next Expect still starts at
    // the algorithm; signedAttributes and messageDigest then stay empty.
    if (r.Optional(ContextTag(0), attributes)) {
        signer.signedAttributes = attributes.encoding;
        ReadSignedAttributes(attributes, signer);
    }
    // The signature algorithm is only stepped over and not recorded; the kind of key comes from
    // the certificate.
    if (!r.Expect(kTagSequence, algorithm) || !r.Expect(kTagOctetString, signature)) {
        error = "the signer info holds no signature";
        return false;
    }
    signer.signature = signature.contents;
    if (r.Optional(ContextTag(1), unsignedAttributes))
        ReadUnsignedAttributes(unsignedAttributes, signer);
    return true;
}

}  // namespace

std::optional<SignedDataRecord> ReadSignedData(Bytes contentInfo, std::string& error)
{
    SignedDataRecord record;
    DerElement spc, data, digestInfo, algorithm, digest, certificates, crls, signerInfos, first;
    DerReader rest(Bytes{});
    if (!ReadEncapsulated(contentInfo, kOidSpcIndirectData, spc, rest) || spc.tag != kTagSequence) {
        error = "the certificate table holds no Authenticode SignedData";
        return std::nullopt;
    }
    record.content = spc.contents;
    DerReader s(spc);
    // data is read only to reach the digest info behind it.
    if (!s.Expect(kTagSequence, data) || !s.Expect(kTagSequence, digestInfo)) {
        error = "the signed content holds no file digest";
        return std::nullopt;
    }
    DerReader d(digestInfo);
    if (!d.Expect(kTagSequence, algorithm) || !d.Expect(kTagOctetString, digest)) {
        error = "the signed content holds no file digest";
        return std::nullopt;
    }
    record.imageDigestKind = ReadDigestAlgorithm(algorithm);
    record.imageDigest = digest.contents;
    // The [0] element stands in place of a SET, so its contents are the certificates themselves.
    // Elements that are no SEQUENCE are left out, and an unreadable one ends the list without
    // failing rest.
    if (rest.Optional(ContextTag(0), certificates)) {
        DerReader c(certificates);
        DerElement certificate;
        while (!c.AtEnd() && c.Next(certificate))
            if (certificate.tag == kTagSequence)
                record.certificates.push_back(certificate.encoding);
    }
    // The revocation lists are not used but must be passed, or the Expect below would meet their
    // [1] tag and fail.
    rest.Optional(ContextTag(1), crls);
    if (!rest.Expect(kTagSet, signerInfos)) {
        error = "the signature has no signer";
        return std::nullopt;
    }
    DerReader signers(signerInfos);
    if (!signers.Next(first) || !ReadSignerInfo(first, record.signer, error)) {
        // For an empty SET ReadSignerInfo never runs and error is still empty, so the reason is
        // set here; otherwise its own reason is kept. This relies on the caller passing error in
        // empty.
        if (error.empty())
            error = "the signature has no signer";
        return std::nullopt;
    }
    return record;
}

namespace {

// SubjectPublicKeyInfo: the key's kind and numbers.
bool ReadPublicKey(const DerElement& info, CertificateRecord& record)
{
    // The first octet of a BIT STRING counts the unused bits at its end. A key is whole octets, so
    // that must be 0, and the emptiness test has to come before it is read.
    DerReader r(info);
    DerElement algorithm, oid, parameters, bits;
    if (!r.Expect(kTagSequence, algorithm) || !r.Expect(kTagBitString, bits) || bits.contents.empty() ||
        bits.contents[0] != 0)
        return false;
    const Bytes key = bits.contents.subspan(1);  // after the count of unused bits
    DerReader a(algorithm);
    if (!a.Expect(kTagOid, oid))
        return false;
    if (IsOid(oid, kOidRsaEncryption)) {
        // An RSA key is itself DER inside the bit string, a SEQUENCE of modulus and exponent.
        // record is written only once both are read, so a failure leaves its key Unknown.
        DerReader outer(key);
        DerElement sequence, modulus, exponent;
        if (!outer.Expect(kTagSequence, sequence))
            return false;
        DerReader numbers(sequence);
        if (!numbers.Expect(kTagInteger, modulus) || !numbers.Expect(kTagInteger, exponent))
            return false;
        record.key = KeyKind::Rsa;
        // INTEGER contents are kept with DER's sign octet: a 2048-bit modulus has its top bit set
        // and so takes 257 bytes, the first one 00.
        record.modulus = modulus.contents;
        record.exponent = exponent.contents;
        return true;
    }
    if (IsOid(oid, kOidEcPublicKey) && a.Expect(kTagOid, parameters)) {
        // The curve must be named by an OID. The point is the bare key bytes with no DER inside,
        // 65 for an uncompressed P-256 point (1 + 32 + 32); its length and form are not tested
        // here.
        for (const OidCurve& c : kCurves)
            if (IsOid(parameters, c.oid))
                record.key = c.kind;
        record.point = key;
        return record.key != KeyKind::Unknown;
    }
    return false;
}

}  // namespace

std::optional<CertificateRecord> ReadCertificate(Bytes certificate, std::string& error)
{
    CertificateRecord record;
    DerReader top(certificate);
    DerElement cert, tbs, version, serial, algorithm, issuer, validity, subject, publicKey;
    // Set ahead so that every early return carries the reason, and cleared once the fields have
    // been read.
    error = "a certificate cannot be read";
    if (!top.Expect(kTagSequence, cert))
        return std::nullopt;
    DerReader c(cert);
    if (!c.Expect(kTagSequence, tbs))
        return std::nullopt;
    DerReader t(tbs);
    // The version is absent in version 1 certificates, so a false result is no error; when present
    // it must be consumed before the serial number.
    t.Optional(ContextTag(0), version);
    // The fields have a fixed order, so algorithm and validity are read just to get past them.
    // Extensions after the public key are not read.
    if (!t.Expect(kTagInteger, serial) || !t.Expect(kTagSequence, algorithm) || !t.Expect(kTagSequence, issuer) ||
        !t.Expect(kTagSequence, validity) || !t.Expect(kTagSequence, subject) ||
        !t.Expect(kTagSequence, publicKey))
        return std::nullopt;
    record.issuer = issuer.encoding;
    record.serial = serial.contents;
    record.subject = NameText(subject);
    ReadPublicKey(publicKey, record);  // a key of another kind stays KeyKind::Unknown
    error.clear();
    return record;
}

}  // namespace packboot::signature
