// packboot build: a bootstrap from a stub and the publisher's files. The
// request is completed and checked in build_request.cpp; this file reads
// the inputs, packs the named payloads, adds the packs, the icon and the
// version texts, and writes the stub with its new resource section. The
// PE work is in tools/pe/, the payload names in payload/payload_names.h.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/commands/build_request.h"
#include "tools/commands/make_block.h"
#include "tools/inspect/bootstrap_file.h"
#include "tools/inspect/program_checks.h"
#include "tools/inspect/stored_names.h"
#include "tools/inspect/unpack.h"
#include "tools/io/file_io.h"
#include "tools/io/native_path.h"
#include "tools/main/commands.h"
#include "tools/pe/icon_file.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"
#include "tools/pe/version_block.h"
#include "tools/text/ascii_case.h"
#include "tools/text/printable.h"

namespace packboot {

namespace {

using pe::Resource;
using pe::ResourceKey;

// Language of new icon and version resources when the stub has none:
// English (United States), as the stub's own resources.
constexpr uint16_t kDefaultLanguage = 0x0409;
constexpr uint16_t kVersionId = 1;
// A bootstrap's whole size must stay below 4 GiB; this leaves room for
// the headers, the directory and the alignment of the resource section.
constexpr uint64_t kMaxResourceBytes = 0xF0000000ull;


// The installer must be a Windows program the shell can start (a GUI or
// console executable, not a library), or the bootstrap starts nothing and
// the user sees only the shell's message; one for a machine other than x86
// gets a warning, since it will not start everywhere the bootstrap does.
bool CheckInstaller(CommandIo& io, const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty()) {
        PrintError(io, "cannot use install", path, "the file is empty; give the installer program");
        return false;
    }
    auto kind = ReadProgramKind(bytes);
    if (!kind) {
        PrintError(io, "cannot use install", path,
                   "not a Windows program (no MZ and PE headers); give the installer program");
        return false;
    }
    if (kind->IsDll()) {
        PrintError(io, "cannot use install", path,
                   "it is a DLL, which Windows does not start; give the installer program");
        return false;
    }
    if (!kind->Startable()) {
        PrintError(io, "cannot use install", path,
                   "not a GUI or console program (subsystem " + std::to_string(kind->subsystem) +
                       "), which Windows does not start; give the installer program");
        return false;
    }
    if (kind->machine == kMachineX64) {
        PrintWarning(io, "install " + path +
                             " is a program for x64 only: it will not start on 32-bit Windows, where the "
                             "bootstrap runs too (give --install an x86 installer to reach every Windows)");
    } else if (kind->machine != pe::kMachineI386) {
        char machine[16];
        std::snprintf(machine, sizeof machine, "0x%04X", unsigned(kind->machine));
        PrintWarning(io, "install " + path + " is a program for machine " + machine +
                             ": it will not start on x86 or x64 Windows (give --install an x86 installer)");
    }
    return true;
}

// The stub's own icon and version texts name Packboot, not the publisher:
// a warning for each the output keeps, naming the option that replaces it.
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

// Reads one input of at most maxBytes (checked before it is read).
bool ReadInput(CommandIo& io, const std::string& path, const char* what, std::vector<uint8_t>& bytes,
               uint64_t maxBytes = kMaxResourceBytes)
{
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason, maxBytes)) {
        if (maxBytes == kMaxUnpackBytes && reason.rfind("larger than", 0) == 0)
            reason += ", the most a bootstrap can be trusted to unpack";
        PrintError(io, std::string("cannot read ") + what, path, reason);
        return false;
    }
    return true;
}

Resource PayloadResource(const std::string& name, std::vector<uint8_t> data)
{
    Resource r;
    r.type = ResourceKey::Text(StoredPayloadType());
    r.name = ResourceKey::Text(name);
    r.language = kNeutralLanguage;
    r.data = std::move(data);
    return r;
}

// Empties every string table of a version block and keeps only the first
// table, so that no text of the stub is left for the publisher's to join.
void ClearVersionTexts(pe::VersionNode& root)
{
    for (pe::VersionNode& info : root.children) {
        if (info.key != u"StringFileInfo" || info.children.empty())
            continue;
        info.children.resize(1);
        info.children.front().children.clear();
    }
}

// --file-version over the numbers the texts set: the product numbers too,
// unless a ProductVersion text of four numbers gives its own.
void ApplyFileVersion(const BuildRequest& request, pe::VersionNode& root)
{
    if (request.fileVersion.empty())
        return;
    const auto product = std::find_if(request.versionTexts.begin(), request.versionTexts.end(),
                                      [](const auto& t) { return EqualIgnoringAsciiCase(t.first, "ProductVersion"); });
    pe::SetFixedVersionNumbers(root, request.fileVersion,
                               product == request.versionTexts.end() || !IsFourPartVersion(product->second));
}

bool ApplyVersionTexts(CommandIo& io, const BuildRequest& request, std::vector<Resource>& resources)
{
    const ResourceKey versionType = ResourceKey::Number(pe::kTypeVersion);
    bool found = false;
    std::string reason;
    for (Resource& r : resources) {
        if (!(r.type == versionType))
            continue;
        found = true;
        auto root = pe::ParseVersionBlock(r.data, reason);
        if (!root) {
            PrintError(io, "cannot change the version block of", request.stub, reason);
            return false;
        }
        ClearVersionTexts(*root);
        if (!pe::SetVersionTexts(*root, request.versionTexts, reason)) {
            PrintError(io, "cannot set version texts", request.stub, reason);
            return false;
        }
        ApplyFileVersion(request, *root);
        r.data = pe::WriteVersionBlock(*root);
    }
    if (!found) {
        pe::VersionNode root = pe::NewVersionBlock();
        if (!pe::SetVersionTexts(root, request.versionTexts, reason)) {
            PrintError(io, "cannot set version texts", request.stub, reason);
            return false;
        }
        ApplyFileVersion(request, root);
        Resource r;
        r.type = versionType;
        r.name = ResourceKey::Number(kVersionId);
        r.language = kDefaultLanguage;
        r.data = pe::WriteVersionBlock(root);
        resources.push_back(std::move(r));
    }
    return true;
}


// The stub must be a Packboot stub, unsigned (or its signature dropped),
// with room for a new resource section: the placement of that section.
std::optional<pe::ResourcePlacement> CheckStub(CommandIo& io, const BuildRequest& request,
                                               const Bootstrap& stub, int& status)
{
    status = ExitUsage;
    if (!IsPackbootStub(stub.file)) {
        PrintError(io, "cannot use stub", request.stub,
                   "not a Packboot stub (it never asks for payload resources); give bootstrap-stub.exe");
        status = ExitFailed;
        return std::nullopt;
    }
    if (stub.file.IsSigned() && !request.stripSignature) {
        PrintError(io, "cannot use stub", request.stub,
                   "it is signed, and a signature does not survive a changed resource section "
                   "(pass --strip-signature to drop it, then sign the output)");
        return std::nullopt;
    }
    std::string reason;
    auto placement = pe::PlanResourceRva(stub.file, reason);
    if (!placement)
        PrintError(io, "cannot use stub", request.stub, reason);
    return placement;
}

// A --memory limit that cannot hold a payload is refused before any
// payload is compressed (a file that cannot be read is reported later).
bool MemoryHoldsPayloads(CommandIo& io, const BuildRequest& request, const EncoderOptions& encoder)
{
    for (const std::string& path : request.namedInputs) {
        std::error_code error;
        uint64_t size = path.empty() ? 0 : std::filesystem::file_size(PathFromUtf8(path), error);
        EncoderOptions fitted = encoder;
        if (!path.empty() && !error && !FitMemoryLimit(io, path, size, fitted))
            return false;
    }
    return true;
}

// The stub's resources without its payloads: the payload set is exactly
// what this command is given. Copied once their size is known to fit.
std::optional<std::vector<Resource>> StubResources(CommandIo& io, const BuildRequest& request,
                                                   const Bootstrap& stub)
{
    uint64_t kept = 0;
    for (const pe::ResourceView& v : stub.directory.resources)
        if (!IsPayloadType(stub.directory.TypeOf(v)))
            kept += v.data.size();
    if (kept > kMaxResourceBytes) {
        PrintError(io, "cannot use stub", request.stub, "its resources are too large for a bootstrap");
        return std::nullopt;
    }
    std::vector<Resource> resources = pe::CopyResources(stub.directory);
    std::erase_if(resources, [](const Resource& r) { return IsPayloadType(r.type); });
    return resources;
}

// The named payloads as packed blocks, then the packs raw. payloadSizes
// gets "INSTALL 5000 -> 1234, ..." for the summary line.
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
        EncoderOptions fitted = encoder;
        if (!FitMemoryLimit(io, path, input.size(), fitted))
            return ExitUsage;
        std::vector<uint8_t> block = MakePackedBlock(input, true, fitted, io, path);
        const std::string name = StoredPayloadName(i);
        payloadSizes += std::string(payloadSizes.empty() ? "" : ", ") + name + " " +
                        std::to_string(input.size()) + " -> " + std::to_string(block.size());
        resources.push_back(PayloadResource(name, std::move(block)));
    }
    for (size_t i = 0; i < request.packs.size(); i++) {
        std::vector<uint8_t> input;
        if (!ReadInput(io, request.packs[i], "pack", input))
            return ExitUsage;
        resources.push_back(PayloadResource(PackResourceName(uint32_t(i + 1)), std::move(input)));
    }
    return ExitOk;
}

// The icon and the version texts the request gives, over the stub's.
bool ApplyIconAndVersion(CommandIo& io, const BuildRequest& request, std::vector<Resource>& resources)
{
    if (!request.icon.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadInput(io, request.icon, "icon", bytes))
            return false;
        std::string reason;
        auto images = pe::ParseIconFile(bytes, reason);
        if (!images) {
            PrintError(io, "cannot use icon", request.icon, reason);
            return false;
        }
        pe::ReplaceIconGroup(resources, kIconGroupId, *images, kDefaultLanguage);
    }
    return request.versionTexts.empty() || ApplyVersionTexts(io, request, resources);
}

// The stub with the new resource section, written to the output opened
// before the compression.
bool WriteBootstrap(CommandIo& io, const BuildRequest& request, const Bootstrap& stub,
                    const pe::ResourcePlacement& placement, std::vector<Resource> resources,
                    OutputFile& output, size_t& size)
{
    uint64_t total = 0;
    for (const Resource& r : resources)
        total += r.data.size();
    if (total > kMaxResourceBytes) {
        PrintError(io, "cannot build", request.output, "the payloads are too large for a bootstrap");
        return false;
    }
    std::vector<uint8_t> image = pe::LayOutResources(std::move(resources), placement.rva);
    pe::RebuildOptions options;
    options.stripSignature = request.stripSignature;
    std::string reason;
    auto out = pe::RebuildResourceSection(stub.file, placement, image, options, reason);
    if (!out) {
        PrintError(io, "cannot build", request.output, reason);
        return false;
    }
    if (!output.Write(out->data(), out->size(), reason) || !output.Commit(reason)) {
        PrintError(io, "cannot write", request.output, reason);
        return false;
    }
    size = out->size();
    return true;
}

int RunBuild(BuildRequest& request, const std::vector<std::string>& operands, CommandIo& io)
{
    int level = kDefaultLevel;
    if (!CompleteBuildRequest(request, operands, io, level))
        return ExitUsage;
    EncoderOptions encoder;  // threads and memory from the command line, the level as completed
    if (!ResolveEncoderOptions(request.level, io, encoder))
        return ExitUsage;
    encoder.level = level;
    if (request.namedInputs[InstallPayloadRow].empty()) {
        PrintError(io, "cannot build", request.output,
                   "no --install: the bootstrap would start nothing (give --install INSTALLER)");
        return ExitUsage;
    }
    if (!OutputIsNoInput(io, request))
        return ExitFailed;
    auto stub = LoadBootstrap(io, request.stub, "stub");
    if (!stub)
        return ExitUsage;
    int status = ExitOk;
    auto placement = CheckStub(io, request, *stub, status);
    if (!placement)
        return status;
    if (!MemoryHoldsPayloads(io, request, encoder))
        return ExitUsage;
    // The output is opened before the compression, so a path that cannot be
    // written is reported first and an interruption leaves nothing behind.
    OutputFile output;
    std::string reason;
    if (!output.Open(request.output, reason, OutputFile::Existing::WriteIntoSpecial, io.out)) {
        PrintError(io, "cannot write", request.output, reason);
        return ExitUsage;
    }
    auto resources = StubResources(io, request, *stub);
    if (!resources)
        return ExitUsage;
    std::string payloadSizes;
    if (int added = AddPayloads(io, request, encoder, *resources, payloadSizes); added != ExitOk)
        return added;
    WarnAboutStubIdentity(io, request, *resources);
    size_t size = 0;
    if (!ApplyIconAndVersion(io, request, *resources) ||
        !WriteBootstrap(io, request, *stub, *placement, std::move(*resources), output, size))
        return ExitUsage;
    if (!io.quiet)
        std::fprintf(io.err, "packboot: built %s: %zu bytes; payloads %s; %zu pack%s\n",
                     Printable(request.output).c_str(), size, payloadSizes.c_str(), request.packs.size(),
                     request.packs.size() == 1 ? "" : "s");
    return ExitOk;
}

}  // namespace

CommandRunner SetUpBuildCommand(CLI::App& app)
{
    auto request = std::make_shared<BuildRequest>();
    DeclareBuildOptions(app, *request);
    return [request](const std::vector<std::string>& operands, CommandIo& io) {
        return RunBuild(*request, operands, io);
    };
}

}  // namespace packboot
