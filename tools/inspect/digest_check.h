// Every payload of a bootstrap checked against the record build wrote of
// their lengths and SHA-256 digests (tools/digest/payload_digests.h): the
// packs, which nothing else checks, and the named payloads. A bootstrap
// without a record (an older packboot, another tool) is not wrong: its
// packs simply cannot be checked, and the check says so. Reads only; the
// packs are hashed window by window through the mapping, each window let
// go after it, so a large bootstrap is checked in bounded memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/digest/payload_digests.h"
#include "tools/inspect/bootstrap_file.h"

namespace packboot {

struct DigestCheck {
    bool recorded = false;                   // the file carries a record
    std::string problem;                     // the record is damaged; "" when sound or absent
    size_t entries = 0;                      // payloads the record lists
    std::vector<DigestMismatch> mismatches;  // each payload that differs, named
    bool Sound() const { return problem.empty() && mismatches.empty(); }
};

// The record alone (no payload is hashed): whether there is one, and its
// entries. For list without --check.
DigestCheck ReadDigestRecord(const Bootstrap& b);

// The record and every payload resource compared with it. A data block
// that several resources share is hashed once.
DigestCheck CheckPayloadDigests(const Bootstrap& b);

// Why one payload differs from the record, as a line's reason.
std::string MismatchReason(const DigestMismatch& m);

// The line verify prints when there is no record.
inline constexpr char kNoDigestRecord[] =
    "packs not checked: the bootstrap carries no payload digest record (built by an older packboot or another tool)";

}  // namespace packboot
