// Every payload checked against the digest record; see digest_check.h.
#include "tools/inspect/digest_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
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

// A resource outside the record's place that is the record damaged: an
// RCDATA resource whose name is one character off the record's, the
// record's name under another type, or a resource whose bytes begin as a
// record does (a changed directory field gave it another name). Why it is
// one ("the resource PACKBOOTDIGESTR of type #10 is one byte away from
// it"), or "" when v is none.
std::string MisplacedRecordReason(const Bootstrap& b, const pe::ResourceView& v)
{
    const pe::ResourceKey& type = b.directory.TypeOf(v);
    const pe::ResourceKey& name = b.directory.NameOf(v);
    const bool recordType = type == pe::DigestRecordType();
    if (recordType && name == pe::DigestRecordName())
        return "";  // the record's own place
    const std::string which = "the resource " + name.Display() + " of type " + type.Display();
    if (name.isText && (recordType ? NearDigestRecordName(name.text) : pe::KeyIsText(name, kDigestRecordName)))
        return which + " is one byte away from it";
    const std::string_view header = kDigestRecordHeader;
    if (v.data.size() >= header.size() && std::equal(header.begin(), header.end(), v.data.begin()))
        return which + " holds it";
    return "";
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
    const pe::ResourceView* record = FindRecord(b);
    std::optional<std::vector<PayloadDigest>> entries;
    if (record != nullptr)
        entries = ParseDigestRecord(record->data, check.problem);
    // A damaged record fails the check whatever it holds; where the record's
    // place is empty or does not read, the first misplaced copy that reads
    // still names each payload that differs from it.
    bool misplaced = false;
    for (const pe::ResourceView& v : b.directory.resources) {
        const std::string reason = MisplacedRecordReason(b, v);
        if (reason.empty())
            continue;
        if (!misplaced)
            check.problem = "the payload digest record is damaged: its place (" + pe::DigestRecordName().Display() +
                            " of type " + pe::DigestRecordType().Display() + ") " +
                            (record != nullptr ? "holds one, but " : "is empty, and ") + reason;
        misplaced = true;
        std::string ignored;
        if (!entries)
            entries = ParseDigestRecord(v.data, ignored);
    }
    check.recorded = record != nullptr || misplaced;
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

DigestCheck CheckPayloadDigests(const Bootstrap& b, const PayloadReport& report)
{
    DigestCheck check;
    auto entries = ReadRecordInto(b, check);
    if (!entries)
        return check;
    std::vector<PayloadDigest> actual;
    std::set<std::string> names;  // each name once: the copy added first
    std::map<std::pair<const uint8_t*, size_t>, Sha256Digest> hashed;  // shared blocks once
    auto add = [&](const pe::ResourceView& v) {
        std::string name = b.directory.NameOf(v).Display();
        if (!names.insert(name).second)
            return;
        auto key = std::make_pair(v.data.data(), v.data.size());
        auto found = hashed.find(key);
        if (found == hashed.end())
            found = hashed.emplace(key, DigestInWindows(b, v.data)).first;
        actual.push_back({std::move(name), v.data.size(), found->second});
    };
    // The copies the loader stages, which are what the bootstrap writes;
    // then the resources no lookup reaches.
    for (const std::vector<Lookup>* lookups : {&report.named, &report.packs})
        for (const Lookup& l : *lookups)
            if (l.found != nullptr)
                add(*l.found);
    for (const pe::ResourceView& v : b.directory.resources)
        if (IsPayloadType(b.directory.TypeOf(v)) ||
            pe::IsRunModeResource(b.directory.TypeOf(v), b.directory.NameOf(v)))
            add(v);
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
