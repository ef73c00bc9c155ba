#include "tools/commands/build_resources.h"

#include <algorithm>

#include "tools/commands/build_checks.h"
#include "tools/commands/make_block.h"
#include "tools/inspect/stored_names.h"
#include "tools/inspect/unpack.h"
#include "tools/pe/bootstrap_writer.h"
#include "tools/pe/icon_file.h"
#include "tools/pe/version_block.h"
#include "tools/pe/version_edit.h"
#include "tools/signature/signature_words.h"

namespace packboot {

namespace {

using pe::Resource;
using pe::ResourceKey;

Resource PayloadResource(const std::string& name, std::vector<uint8_t> data)
{
    Resource r;
    r.type = ResourceKey::Text(StoredPayloadType());
    r.name = ResourceKey::Text(name);
    r.language = kNeutralLanguage;
    r.data = std::move(data);
    return r;
}

// A stub's own payloads, and the digest record and run mode of a bootstrap
// used as a stub, belong to another build: none is kept.
bool IsPayloadSetResource(const ResourceKey& type, const ResourceKey& name)
{
    return IsPayloadType(type) || (type == pe::DigestRecordType() && name == pe::DigestRecordName()) ||
           pe::IsRunModeResource(type, name);
}

// A stub's version block that cannot be read is a damaged stub; texts that
// cannot be set (not UTF-8, too long) are bad usage.
int ApplyVersionTexts(CommandIo& io, const BuildRequest& request, std::vector<Resource>& resources)
{
    std::string reason;
    switch (pe::EditVersionResources(resources, request.versionTexts, request.fileVersion, reason)) {
    case pe::VersionEditResult::Done:
        return ExitOk;
    case pe::VersionEditResult::DamagedBlock:
        PrintError(io, "cannot change the version block of", request.stub, reason);
        return ExitFailed;
    case pe::VersionEditResult::BadText:
        break;
    }
    PrintError(io, "cannot set version texts", request.stub, reason);
    return ExitUsage;
}

}  // namespace

std::optional<std::vector<Resource>> StubResources(CommandIo& io, const BuildRequest& request,
                                                   const Bootstrap& stub, uint64_t& kept)
{
    kept = 0;
    for (const pe::ResourceView& v : stub.directory.resources)
        if (!IsPayloadSetResource(stub.directory.TypeOf(v), stub.directory.NameOf(v)))
            kept += v.data.size();
    if (kept > kMaxResourceBytes) {
        PrintError(io, "cannot use stub", request.stub, "its resources are too large for a bootstrap");
        return std::nullopt;
    }
    std::vector<Resource> resources = pe::CopyResources(stub.directory);
    std::erase_if(resources, [](const Resource& r) { return IsPayloadSetResource(r.type, r.name); });
    return resources;
}

int AddPayloads(CommandIo& io, const BuildRequest& request, const EncoderOptions& encoder,
                std::vector<Resource>& resources, std::string& payloadSizes)
{
    for (size_t i = 0; i < NamedPayloadCount; i++) {
        const std::string& path = request.namedInputs[i];
        if (path.empty())
            continue;
        std::vector<uint8_t> input;
        if (!ReadInput(io, path, PayloadNames[i].projectKey, input, kMaxUnpackBytes))
            return ExitUsage;
        if (i == InstallPayloadRow && !CheckInstaller(io, path, input))
            return ExitFailed;
        if (signature::IsProgramPayloadRow(i) && !CheckProgramSigned(io, path, i, input, request.requireSigned))
            return ExitFailed;
        EncoderOptions fitted = encoder;
        if (!FitMemoryLimit(io, path, input.size(), fitted))
            return ExitUsage;
        std::vector<uint8_t> block = MakePackedBlock(input, true, fitted, io, path);
        const std::string name = StoredPayloadName(i);
        payloadSizes += std::string(payloadSizes.empty() ? "" : ", ") + name + " " +
                        std::to_string(input.size()) + " -> " + std::to_string(block.size());
        resources.push_back(PayloadResource(name, std::move(block)));
    }
    return ExitOk;
}

void AddRunMode(const BuildRequest& request, std::vector<Resource>& resources)
{
    if (!request.passThrough)
        return;
    Resource r;
    r.type = pe::RunModeType();
    r.name = pe::RunModeName();
    r.language = kNeutralLanguage;
    r.data.assign(PassThroughModeText, PassThroughModeText + sizeof PassThroughModeText - 1);
    resources.push_back(std::move(r));
}

void WarnAboutStubIdentity(CommandIo& io, const BuildRequest& request, const std::vector<Resource>& resources)
{
    auto has = [&](uint16_t type) {
        return std::any_of(resources.begin(), resources.end(),
                           [&](const Resource& r) { return r.type == ResourceKey::Number(type); });
    };
    if (request.icon.empty() && has(pe::kTypeGroupIcon))
        PrintWarning(io, "the output keeps the stub's own icon (Packboot's); give --icon F.ico "
                         "(icon = in a project file) for your product's");
    if (request.versionTexts.empty() && has(pe::kTypeVersion))
        PrintWarning(io, "the output keeps the stub's own version texts (CompanyName Packboot, ...); give "
                         "--version-text KEY=VALUE ([version] in a project file), e.g. ProductName, "
                         "CompanyName, FileVersion");
}


int ApplyIconAndVersion(CommandIo& io, const BuildRequest& request, std::vector<Resource>& resources)
{
    if (!request.icon.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadInput(io, request.icon, "icon", bytes))
            return ExitUsage;
        std::string reason;
        auto images = pe::ParseIconFile(bytes, reason);
        if (!images) {
            PrintError(io, "cannot use icon", request.icon, reason);
            return ExitFailed;
        }
        pe::ReplaceIconGroup(resources, kIconGroupId, *images, pe::kDefaultLanguage);
    }
    return request.versionTexts.empty() ? ExitOk : ApplyVersionTexts(io, request, resources);
}

}  // namespace packboot
