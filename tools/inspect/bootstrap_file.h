// A bootstrap read for inspection: the checked PE file with its resource
// tree, the test for a payload resource, and the facts list shows beside
// the payloads (signature, icon images, version texts). Reads only: build
// writes through tools/pe/, and the payloads are looked up in
// loader_lookup.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/inspect/program_checks.h"
#include "tools/pe/version_block.h"
#include "tools/io/mapped_file.h"
#include "tools/main/command_io.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"
#include "tools/signature/authenticode.h"

namespace packboot {

// Payloads go under the neutral language.
inline constexpr uint16_t kNeutralLanguage = 0;
// The icon group the bootstrap's icon is taken from.
inline constexpr uint16_t kIconGroupId = 1;

// A bootstrap read for inspection. The resources are views into
// file.bytes, which is never changed or copied.
struct Bootstrap {
    pe::PeFile file;                  // the checked PE file
    pe::ResourceDirectory directory;  // its resource tree, empty when it has none
    std::shared_ptr<const MappedFile> mapped;  // the file's bytes where it lies (also file.storage)
};

// Reads and checks the file at path; what names it in the error line
// ("bootstrap", "stub"). On failure status is ExitUsage when the file
// cannot be read, ExitFailed when it is read but is no PE file with a
// sound resource tree.
std::optional<Bootstrap> LoadBootstrap(CommandIo& io, const std::string& path, const char* what,
                                       int& status);

// True when a resource's type is the payload type, in any case.
bool IsPayloadType(const pe::ResourceKey& type);

// True when the file carries at least one payload resource: a bootstrap,
// and not the stub alone or some other program.
bool CarriesPayloads(const Bootstrap& b);

// What list shows beside the payloads: the signature, the icon images, the
// version texts and the manifest.
struct FileFacts {
    uint32_t certificateBytes = 0;     // size of the certificate table; 0 when unsigned
    signature::SignatureFacts signature;  // whether its signature covers the file
    std::vector<std::string> icons;    // "16x16 4-bit", per entry of the icon group
    VersionTexts versionTexts;         // every text of the version block, in order
    size_t manifestBytes = 0;          // size of the application manifest; 0 when it has none
};


FileFacts ReadFileFacts(const Bootstrap& b);

}  // namespace packboot
