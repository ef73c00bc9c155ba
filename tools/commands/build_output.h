// The last step of `packboot build`: the stub with its new resource
// section, the packs copied from their files piece by piece and the digest
// record made on the way, written to the output opened before the
// compression.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/commands/build_checks.h"
#include "tools/io/output_file.h"
#include "tools/pe/resource_tree.h"

namespace packboot {

// Refused, before a byte is written, when Windows could not start the
// result. size gets the bytes written.
int WriteBootstrap(CommandIo& io, const BuildRequest& request, const Bootstrap& stub,
                   const pe::ResourcePlacement& placement, std::vector<pe::Resource> resources,
                   const InputSizes& sizes, OutputFile& output, uint64_t& size);

}  // namespace packboot
