// Every payload checked against the digest record; see digest_check.h.
#include "tools/inspect/digest_check.h"

#include <map>
#include <utility>

#include "tools/digest/sha256.h"
#include "tools/io/mapped_file.h"
#include "tools/pe/bootstrap_writer.h"

namespace packboot {

namespace {

// The record's resource, or null; the first of several languages.
const pe::ResourceView* FindRecord(const Bootstrap& b)
{
    // The pointer returned leads into b.directory, so it is good only while b lives and its
    // resource list is unchanged.
    for (const pe::ResourceView& v : b.directory.resources)
        if (b.directory.TypeOf(v) == pe::DigestRecordType() && b.directory.NameOf(v) == pe::DigestRecordName())
            return &v;
    return nullptr;
}

// One hash runs through all the windows, so where they are cut has no effect on the digest.
Sha256Digest DigestInWindows(const Bootstrap& b, std::span<const uint8_t> bytes)
{
    Sha256 hash;
    VisitInWindows(b.mapped.get(), bytes, [&](std::span<const uint8_t> window) {
        hash.Add(window);
        return true;
    });
    return hash.Finish();
}

// The record's entries, with what check says of the record filled in;
// none when there is no record or it cannot be read.
std::optional<std::vector<PayloadDigest>> ReadRecordInto(const Bootstrap& b, DigestCheck& check)
{
    // Absent and damaged stay apart in check: without a record, recorded is false and problem is
    // empty; with an unreadable one, recorded is true and entries stays 0.
    const pe::ResourceView* record = FindRecord(b);
    if (record == nullptr)
        return std::nullopt;
    check.recorded = true;
    auto entries = ParseDigestRecord(record->data, check.problem);
    if (entries)
        check.entries = entries->size();
    return entries;
}

}  // namespace

DigestCheck ReadDigestRecord(const Bootstrap& b)
{
    DigestCheck check;
    // The parsed entries are dropped, as only their count is wanted. Mismatches stays empty, so
    // Sound() here speaks for the record and not for the payloads.
    ReadRecordInto(b, check);
    return check;
}

DigestCheck CheckPayloadDigests(const Bootstrap& b)
{
    DigestCheck check;
    auto entries = ReadRecordInto(b, check);
    // With nothing to compare against, no payload is hashed. An absent record still leaves Sound()
    // true, so a caller must look at recorded too.
    if (!entries)
        return check;
    std::vector<PayloadDigest> actual;
    std::map<std::pair<const uint8_t*, size_t>, Sha256Digest> hashed;  // shared blocks once
    for (const pe::ResourceView& v : b.directory.resources) {
        if (!IsPayloadType(b.directory.TypeOf(v)))
            continue;
        // The key is where a block lies and how long it is, not what it holds: equal bytes at two
        // addresses are hashed twice.
        auto key = std::make_pair(v.data.data(), v.data.size());
        auto found = hashed.find(key);
        if (found == hashed.end())
            found = hashed.emplace(key, DigestInWindows(b, v.data)).first;
        // Each resource gets its own entry even when its digest is reused, so the comparison sees
        // every name, and a name once per language.
        actual.push_back({b.directory.NameOf(v).Display(), v.data.size(), found->second});
    }
    check.mismatches = CompareDigests(*entries, actual);
    return check;
}

std::string MismatchReason(const DigestMismatch& m)
{
    switch (m.kind) {
    case DigestMismatch::Kind::Changed:
        // Length is tested first because it says more: 90 bytes against 100 recorded is reported
        // as such, and only equal lengths fall through to the digest.
        if (m.actualLength != m.recordedLength)
            return "it holds " + std::to_string(m.actualLength) + " bytes where build recorded " +
                   std::to_string(m.recordedLength);
        return "its bytes differ from the SHA-256 build recorded (damaged since it was built)";
    case DigestMismatch::Kind::Missing:
        return "build recorded it, but the file no longer carries it";
    case DigestMismatch::Kind::Unrecorded:
        return "the file carries it, but build did not record it (added since it was built)";
    }
    return "";
}

}  // namespace packboot
