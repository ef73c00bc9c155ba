// Laying out and writing a bootstrap: the resources held in memory (what is
// kept of the stub, the packed named payloads, the icon, the version
// block), the packs copied from their files as the output is written, and
// the record of every payload's length and SHA-256 (payload_digests.h),
// made last from the digests taken on the way.
//
// The plan comes first and reads nothing: the layout needs only sizes, so
// the output's size and the image the loader would map are known (and can
// be refused) before the output is opened or a pack is read. Writing then
// goes through image_writer.h. Platform-free: the packs come through
// BlockReaders, the bytes go to an ImageSink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/digest/payload_digests.h"
#include "tools/pe/image_writer.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"

namespace packboot::pe {

// A payload copied unchanged from a reader (a numbered pack).
struct CopiedPayload {
    std::string name;              // resource name as stored ("PACK1")
    uint32_t size = 0;             // bytes, from the file's metadata
    BlockReader* reader = nullptr; // gives exactly size bytes
};

struct BootstrapParts {
    std::vector<Resource> resources;   // in memory, in the order they were added
    std::vector<CopiedPayload> packs;  // copied while writing, in this order
    ResourceKey payloadType;           // the payloads' resource type
    uint16_t payloadLanguage = 0;      // the packs' language
};

struct BootstrapPlan {
    std::vector<ResourceShape> shapes;  // resources, then packs, then the record
    SectionLayout layout;
    RebuildPlan rebuild;
    std::vector<std::string> digestNames;  // the record's entries, in order
    std::vector<size_t> digestShapes;      // the shape of each entry
};

// The record's place: resource type RT_RCDATA, kDigestRecordName, the
// neutral language.
ResourceKey DigestRecordType();
ResourceKey DigestRecordName();

// The run-mode resource of payload/payload_names.h as a resource table
// stores it (RT_RCDATA, BOOTSTRAPMODE); the record lists it beside the
// payloads, so that verify notices it changed, gone or added.
ResourceKey RunModeType();
ResourceKey RunModeName();
bool IsRunModeResource(const ResourceKey& type, const ResourceKey& name);

// Plans the output; fails with one line (a signed stub without
// options.stripSignature, an output above 4 GiB).
std::optional<BootstrapPlan> PlanBootstrap(const PeFile& stub, const ResourcePlacement& placement,
                                           const BootstrapParts& parts, const RebuildOptions& options,
                                           std::string& error);

// Writes the planned output into sink; the record lists every payload (of
// parts.payloadType) and the run-mode resource in the order added, the
// in-memory ones first.
std::optional<WrittenImage> WriteBootstrap(const BootstrapPlan& plan, const BootstrapParts& parts, ImageSink& sink,
                                           std::string& error);

}  // namespace packboot::pe
