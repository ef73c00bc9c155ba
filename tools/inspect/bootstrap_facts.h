// Everything list and verify report about one bootstrap, gathered into one
// record before a word is written: the named payloads the loader hands to
// the bootstrap (with what unpacking them gives), the numbered packs, the
// file's own facts and the problems. The commands render the record as
// text or as JSON; extract takes its targets from the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload/payload_names.h"
#include "tools/inspect/bootstrap_file.h"
#include "tools/inspect/digest_check.h"
#include "tools/inspect/loader_lookup.h"
#include "tools/inspect/unpack.h"
#include "tools/signature/authenticode.h"

namespace packboot {

// One named payload the loader hands over.
struct NamedPayloadFacts {
    size_t row = 0;                   // its row of PayloadNames
    std::string name;                 // its resource name as stored: "LOGO"
    const pe::ResourceView* resource = nullptr;  // the staged resource, inside the Bootstrap
    uint32_t packedLength = 0;        // the header's fields, read even from a block that
    uint32_t unpackedLength = 0;      // fails its checks; 0 when there is no whole header
    Unpacked result;                  // the checks, or the unpack (its bytes dropped)
    // The signature of a program payload (installer, uninstaller) as it
    // is staged; none for the others, or when it does not unpack.
    std::optional<signature::SignatureFacts> signature;
};

// One numbered pack the loader hands over.
struct PackFacts {
    uint32_t number = 0;              // 1, 2, ...
    std::string name;                 // its resource name as stored: "PACK1"
    std::string file;                 // the file it is staged as: "1"
    const pe::ResourceView* resource = nullptr;  // inside the Bootstrap
};

// The run mode the bootstrap was built for (payload/payload_names.h), as
// the bootstrap itself tells it: by the run-mode resource's presence.
struct RunModeFacts {
    bool passThrough = false;  // it carries the run-mode resource
    std::string problem;       // the resource holds other bytes than the mode's text; "" when
                               // sound or absent
    // "pass-through" or "default".
    const char* Name() const { return passThrough ? PassThroughModeText : "default"; }
};

struct BootstrapFacts {
    std::vector<NamedPayloadFacts> payloads;  // in staging order; absent ones left out
    std::vector<PackFacts> packs;             // in staging order
    size_t packsAskedFor = 0;         // packs up to the first the loader misses, those whose
                                      // language depends on the machine included
    bool hasInstaller = false;        // the loader hands over the installer payload
    int machineDependent = 0;         // named payloads whose language depends on the machine
    bool machineDependentRow[NamedPayloadCount] = {};  // which, by row of PayloadNames
    int badPayloads = 0;              // named payloads with a problem
    bool loaderMisses = false;        // see PayloadReport
    std::vector<std::string> warnings;  // one line each, printable
    std::vector<DuplicateName> duplicates;  // names carried more than once: they fail the check
    std::string loaderProblem;        // why Windows would not start it; "" when it would
    DigestCheck digests;              // the payload digest record, checked as deep as asked
    RunModeFacts mode;                // the run mode it was built for
    FileFacts file;                   // signature, icons, version texts, manifest
    bool stub = false;                // no payload resource at all (the stub, or another program)

    // Named payloads found sound.
    int GoodPayloads() const { return int(payloads.size()) - badPayloads; }
};

// How far the payloads are looked at.
enum class FactsDepth {
    Headers,        // headers, block checks and the digest record alone: time and
                    // memory bounded by the file's size
    HeaderDigests,  // the same, with every payload compared with the digest record
    Unpack,         // that, and every named payload unpacked as the bootstrap does,
                    // one at a time
};

BootstrapFacts GatherFacts(const Bootstrap& bootstrap, FactsDepth depth);

}  // namespace packboot
