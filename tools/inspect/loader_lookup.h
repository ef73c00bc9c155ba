// The Windows resource loader's lookup, as the bootstrap meets it: which
// resource the loader hands over for each name the bootstrap asks for, and
// why any other payload resource is never staged. Platform-free; it reads
// the resource tree that tools/pe/ has checked and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/resource_tree.h"

namespace packboot {


// What the bootstrap stages for one resource name, found as the loader
// finds it: the type and then the name by binary search in their tables
// (which must be sorted, names in capitals); then the neutral language,
// or the only language there is. With several languages and no neutral
// one, the loader takes the one its user's settings prefer: that depends
// on the machine, and is reported as such.
struct Lookup {
    const pe::ResourceView* found = nullptr;  // the staged resource, or null
    bool machineDependent = false;            // several languages, no neutral one
    std::vector<uint16_t> languages;          // the languages there are, when machineDependent
};


// A name the bootstrap asks for that the file carries more than once in
// the language table the loader searches. The loader stages one copy; the
// others are dead weight or a disguise (a check that read another copy
// would judge bytes the bootstrap never stages), so the file fails.
struct DuplicateName {
    std::string name;    // the resource name asked for: "SETTINGS"
    std::string reason;  // which copies there are and which one is staged
};

// The payload set of a bootstrap, as the loader hands it to the bootstrap.
struct PayloadReport {
    std::vector<Lookup> named;        // per row of PayloadNames
    std::vector<Lookup> packs;        // PACK1, PACK2, ... up to the first the loader misses
    std::vector<std::string> warnings;  // one line each, printable
    std::vector<DuplicateName> duplicates;  // in staging order
    bool loaderMisses = false;        // a payload the bootstrap asks for is where the loader
                                      // will not find it, or depends on the machine
};

PayloadReport SurveyPayloads(const pe::ResourceDirectory& directory);

}  // namespace packboot
