// Every payload of a bootstrap checked against the record build wrote of
// their lengths and SHA-256 digests (tools/digest/payload_digests.h): the
// packs, which nothing else checks, the named payloads and the run-mode
// resource. A resource one
// byte of the directory away from the record (its name one character off,
// or the record's name under another type) makes the record damaged, so
// that a changed byte cannot make the record look absent. A bootstrap
// without a record (an older packboot, another tool) cannot have its packs
// checked; verify and list --check fail it unless told to accept it. Reads only; the
// packs are hashed window by window through the mapping, each window let
// go after it, so a large bootstrap is checked in bounded memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/digest/payload_digests.h"
#include "tools/inspect/bootstrap_file.h"
#include "tools/inspect/loader_lookup.h"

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

// The record and every payload resource compared with it: for each name,
// the copy the loader stages (report's lookups), as the bootstrap writes
// it; for a name no lookup reaches, its first copy in the file. A data
// block that several resources share is hashed once.
DigestCheck CheckPayloadDigests(const Bootstrap& b, const PayloadReport& report);

// Why one payload differs from the record, as a line's reason.
std::string MismatchReason(const DigestMismatch& m);

// The line verify prints when there is no record.
inline constexpr char kNoDigestRecord[] =
    "packs not checked: the bootstrap carries no payload digest record (built by an older packboot or another tool)";

}  // namespace packboot
