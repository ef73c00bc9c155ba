// The resources of the bootstrap `packboot build` writes, but for the packs
// (copied from their files as the output is written, build_output.h): the
// stub's own resources without its payload set, the named payloads as
// packed blocks, the run mode, the publisher's icon and version texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/commands/build_request.h"
#include "tools/encoder/encoder.h"
#include "tools/inspect/bootstrap_file.h"
#include "tools/pe/resource_tree.h"

namespace packboot {

// The stub's resources without its payloads, nor the digest record of a
// bootstrap used as a stub: the payload set is exactly what this command is
// given. kept gets their size; refused when it is too large.
std::optional<std::vector<pe::Resource>> StubResources(CommandIo& io, const BuildRequest& request,
                                                       const Bootstrap& stub, uint64_t& kept);

// The named payloads as packed blocks. payloadSizes gets "INSTALL 5000 ->
// 1234, ..." for the summary line.
int AddPayloads(CommandIo& io, const BuildRequest& request, const EncoderOptions& encoder,
                std::vector<pe::Resource>& resources, std::string& payloadSizes);

// The run-mode resource when the request asks for the pass-through mode;
// nothing for the default mode.
void AddRunMode(const BuildRequest& request, std::vector<pe::Resource>& resources);

// A warning for each of the stub's own icon and version texts (Packboot's,
// not the publisher's) that the output keeps.
void WarnAboutStubIdentity(CommandIo& io, const BuildRequest& request, const std::vector<pe::Resource>& resources);

// The icon and the version texts the request gives, over the stub's.
int ApplyIconAndVersion(CommandIo& io, const BuildRequest& request, std::vector<pe::Resource>& resources);

}  // namespace packboot
