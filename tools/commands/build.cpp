// packboot build: a bootstrap from a stub and the publisher's files. The
// request is completed and checked in build_request.cpp; this file reads
// the inputs, packs the named payloads, adds the packs, the icon and the
// version texts, and writes the stub with its new resource section. The
// PE work is in tools/pe/, the payload names in payload/payload_names.h.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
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
#include "tools/io/output_file.h"
#include "tools/io/whole_file.h"
#include "tools/io/input_file.h"
#include "tools/io/native_path.h"
#include "tools/main/commands.h"
#include "tools/pe/bootstrap_writer.h"
#include "tools/pe/icon_file.h"
#include "tools/pe/loader_limit.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"
#include "tools/pe/version_block.h"
#include "tools/text/ascii_case.h"
#include "tools/text/printable.h"
#include "tools/text/text_out.h"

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


// "larger than N bytes", with what the bound is when it is the unpack limit.
std::string TooLargeReason(uint64_t maxBytes)
{
    std::string reason = InputTooLargeReason(maxBytes);
    if (maxBytes == kMaxUnpackBytes)
        reason += ", the most a bootstrap can be trusted to unpack";
    return reason;
}

// The size of one input from its metadata, of at most maxBytes; anything
// but a regular file is refused here, before a byte of any input is read.
bool MeasureInput(CommandIo& io, const std::string& path, const char* what, uint64_t& size,
                  uint64_t maxBytes = kMaxResourceBytes)
{
    std::string reason;
    if (!RegularFileSize(path, size, reason)) {
        PrintError(io, std::string("cannot read ") + what, path, reason);
        return false;
    }
    if (size > maxBytes) {
        PrintError(io, std::string("cannot read ") + what, path, TooLargeReason(maxBytes));
        return false;
    }
    return true;
}

// Reads one input of at most maxBytes (checked before it is read); only a
// regular file, which must not change while it is read.
bool ReadInput(CommandIo& io, const std::string& path, const char* what, std::vector<uint8_t>& bytes,
               uint64_t maxBytes = kMaxResourceBytes)
{
    InputFile file;
    std::string reason;
    if (!file.Open(path, reason) || !file.ReadAll(bytes, maxBytes, reason)) {
        if (reason.rfind("larger than", 0) == 0)
            reason = TooLargeReason(maxBytes);
        PrintError(io, std::string("cannot read ") + what, path, reason);
        return false;
    }
    return true;
}

// The inputs' sizes, from their metadata.
struct InputSizes {
    std::array<uint64_t, NamedPayloadCount> named{};  // 0 for a payload not given
    std::vector<uint64_t> packs;
    uint64_t icon = 0;
};

bool MeasureInputs(CommandIo& io, const BuildRequest& request, InputSizes& sizes)
{
    for (size_t i = 0; i < NamedPayloadCount; i++)
        if (!request.namedInputs[i].empty() &&
            !MeasureInput(io, request.namedInputs[i], PayloadNames[i].projectKey, sizes.named[i], kMaxUnpackBytes))
            return false;
    sizes.packs.resize(request.packs.size());
    for (size_t i = 0; i < request.packs.size(); i++)
        if (!MeasureInput(io, request.packs[i], "pack", sizes.packs[i]))
            return false;
    return request.icon.empty() || MeasureInput(io, request.icon, "icon", sizes.icon);
}

// "cannot build OUT: Windows would not start it: ..."; least: the image's
// size is a lower bound.
void PrintLoaderLimitError(CommandIo& io, const BuildRequest& request, uint64_t image, uint64_t buffer,
                           bool least)
{
    PrintError(io, "cannot build", request.output, pe::LoaderLimitReason(image, buffer, least));
}

// Sizes refused from the metadata alone, before anything is read: the
// total a bootstrap can hold (each named payload counted as stored, its
// largest form), and the loader's limit with the packs alone, which no
// compression makes smaller.
bool SizesFit(CommandIo& io, const BuildRequest& request, const InputSizes& sizes, uint64_t kept, int& status)
{
    status = ExitFailed;
    uint64_t packs = 0, largest = 0, total = kept + sizes.icon;
    for (uint64_t size : sizes.packs)
        packs += size;
    for (uint64_t size : sizes.named) {
        largest = std::max(largest, size);
        total += size == 0 ? 0 : size + PackedHeaderSize;
    }
    total += packs;
    if (total > kMaxResourceBytes) {
        PrintError(io, "cannot build", request.output, "the payloads are too large for a bootstrap");
        return false;
    }
    if (!pe::FitsLoaderLimit(kept + packs, largest)) {
        PrintLoaderLimitError(io, request, kept + packs, largest, true);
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

// A stub's version block that cannot be read is a damaged stub; texts that
// cannot be set (not UTF-8, too long) are bad usage.
int ApplyVersionTexts(CommandIo& io, const BuildRequest& request, std::vector<Resource>& resources)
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
            return ExitFailed;
        }
        ClearVersionTexts(*root);
        if (!pe::SetVersionTexts(*root, request.versionTexts, reason)) {
            PrintError(io, "cannot set version texts", request.stub, reason);
            return ExitUsage;
        }
        ApplyFileVersion(request, *root);
        r.data = pe::WriteVersionBlock(*root);
    }
    if (!found) {
        pe::VersionNode root = pe::NewVersionBlock();
        if (!pe::SetVersionTexts(root, request.versionTexts, reason)) {
            PrintError(io, "cannot set version texts", request.stub, reason);
            return ExitUsage;
        }
        ApplyFileVersion(request, root);
        Resource r;
        r.type = versionType;
        r.name = ResourceKey::Number(kVersionId);
        r.language = kDefaultLanguage;
        r.data = pe::WriteVersionBlock(root);
        resources.push_back(std::move(r));
    }
    return ExitOk;
}


// The stub must be a Packboot stub, unsigned (or its signature dropped),
// with room for a new resource section: the placement of that section.
// Each refusal is of the stub: status ExitFailed.
std::optional<pe::ResourcePlacement> CheckStub(CommandIo& io, const BuildRequest& request,
                                               const Bootstrap& stub, int& status)
{
    status = ExitFailed;
    if (!IsPackbootStub(stub.file)) {
        PrintError(io, "cannot use stub", request.stub,
                   "not a Packboot stub (it never asks for payload resources); give bootstrap-stub.exe");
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
bool MemoryHoldsPayloads(CommandIo& io, const BuildRequest& request, const InputSizes& sizes,
                         const EncoderOptions& encoder)
{
    for (size_t i = 0; i < NamedPayloadCount; i++) {
        EncoderOptions fitted = encoder;
        if (!request.namedInputs[i].empty() && !FitMemoryLimit(io, request.namedInputs[i], sizes.named[i], fitted))
            return false;
    }
    return true;
}

// The stub's resources without its payloads: the payload set is exactly
// what this command is given. Copied once their size is known to fit.
// A stub's own payloads, and the digest record of a bootstrap used as a
// stub, describe another payload set: neither is kept.
bool IsPayloadSetResource(const ResourceKey& type, const ResourceKey& name)
{
    return IsPayloadType(type) || (type == pe::DigestRecordType() && name == pe::DigestRecordName());
}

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

// The named payloads as packed blocks. payloadSizes gets "INSTALL 5000 ->
// 1234, ..." for the summary line.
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
    return ExitOk;
}

// The icon and the version texts the request gives, over the stub's. An
// icon that is read but is no icon file is refused: ExitFailed.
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
        pe::ReplaceIconGroup(resources, kIconGroupId, *images, kDefaultLanguage);
    }
    return request.versionTexts.empty() ? ExitOk : ApplyVersionTexts(io, request, resources);
}

// A pack read from its file while the output is written: opened when its
// turn comes (a bootstrap may carry thousands) and closed after it, and
// refused when its size is no longer the one measured.
class PackReader : public pe::BlockReader {
public:
    PackReader(std::string path, uint64_t size) : path_(std::move(path)), size_(size) {}
    bool Read(std::span<uint8_t> into, size_t& got, std::string& error) override
    {
        got = 0;
        if (done_)
            return true;
        std::string reason;
        if (file_.NativeHandle() == -1) {
            if (!file_.Open(path_, reason))
                return Fail(reason, error);
            if (file_.Size() != size_)
                return Fail("its size changed since it was measured", error);
        }
        if (!file_.Read(into, got, reason))
            return Fail(reason, error);
        if (got == 0) {
            file_.Close();
            done_ = true;
        }
        return true;
    }
    bool Rewind(std::string&) override
    {
        file_.Close();
        done_ = false;
        return true;
    }

    const std::string& Path() const { return path_; }
    const std::string& Failure() const { return failure_; }

private:
    bool Fail(const std::string& reason, std::string& error)
    {
        failure_ = reason;
        error = "cannot read pack " + Printable(path_, true) + ": " + reason;
        file_.Close();
        return false;
    }
    std::string path_;
    std::string failure_;  // why the last read failed
    uint64_t size_;
    InputFile file_;
    bool done_ = false;
};

// The output file as the PE writer's sink.
class OutputSink : public pe::ImageSink {
public:
    explicit OutputSink(OutputFile& output) : output_(output) {}
    bool Append(std::span<const uint8_t> bytes, std::string& error) override
    {
        failed_ = !output_.Write(bytes.data(), bytes.size(), error);
        return !failed_;
    }
    bool Overwrite(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) override
    {
        failed_ = !output_.WriteAt(offset, bytes.data(), bytes.size(), error);
        return !failed_;
    }
    bool CanOverwrite() const override { return output_.CanWriteAt(); }
    bool Failed() const { return failed_; }

private:
    OutputFile& output_;
    bool failed_ = false;  // the output itself failed
};

// The stub with the new resource section, the packs copied from their
// files and the digest record made on the way, written to the output
// opened before the compression. Refused, before a byte is written, when
// Windows could not start it.
int WriteBootstrap(CommandIo& io, const BuildRequest& request, const Bootstrap& stub,
                   const pe::ResourcePlacement& placement, std::vector<Resource> resources,
                   const InputSizes& sizes, OutputFile& output, uint64_t& size)
{
    pe::BootstrapParts parts;
    parts.resources = std::move(resources);
    parts.payloadType = ResourceKey::Text(StoredPayloadType());
    parts.payloadLanguage = kNeutralLanguage;
    std::vector<std::unique_ptr<PackReader>> readers;
    for (size_t i = 0; i < request.packs.size(); i++) {
        readers.push_back(std::make_unique<PackReader>(request.packs[i], sizes.packs[i]));
        parts.packs.push_back({PackResourceName(uint32_t(i + 1)), uint32_t(sizes.packs[i]), readers.back().get()});
    }
    pe::RebuildOptions options;
    options.stripSignature = request.stripSignature;
    std::string reason;
    auto plan = pe::PlanBootstrap(stub.file, placement, parts, options, reason);
    if (!plan) {
        PrintError(io, "cannot build", request.output, reason);  // a stub or inputs refused
        return ExitFailed;
    }
    const uint64_t largest = *std::max_element(sizes.named.begin(), sizes.named.end());
    if (!pe::FitsLoaderLimit(plan->rebuild.sizeOfImage, largest)) {
        PrintLoaderLimitError(io, request, plan->rebuild.sizeOfImage, largest, false);
        return ExitFailed;
    }
    OutputSink sink(output);
    auto written = pe::WriteBootstrap(*plan, parts, sink, reason);
    if (!written) {
        for (const auto& reader : readers)
            if (!reader->Failure().empty()) {
                PrintError(io, "cannot read pack", reader->Path(), reader->Failure());
                return ExitUsage;
            }
        PrintError(io, sink.Failed() ? "cannot write" : "cannot build", request.output, reason);
        return ExitUsage;
    }
    if (!output.Commit(reason)) {
        PrintError(io, "cannot write", request.output, reason);
        return ExitUsage;
    }
    size = written->size;
    return ExitOk;
}

int RunBuild(BuildRequest& request, const std::vector<std::string>& operands, CommandIo& io)
{
    int level = kDefaultLevel;
    if (int status = CompleteBuildRequest(request, operands, io, level); status != ExitOk)
        return status;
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
    int status = ExitOk;
    auto stub = LoadBootstrap(io, request.stub, "stub", status);
    if (!stub)
        return status;
    auto placement = CheckStub(io, request, *stub, status);
    if (!placement)
        return status;
    // Every input is measured, and the sizes refused, before any is read.
    InputSizes sizes;
    uint64_t kept = 0;
    auto resources = StubResources(io, request, *stub, kept);
    if (!resources)
        return ExitFailed;
    if (!MeasureInputs(io, request, sizes))
        return ExitUsage;
    if (!SizesFit(io, request, sizes, kept, status))
        return status;
    if (!MemoryHoldsPayloads(io, request, sizes, encoder))
        return ExitUsage;
    // The output is opened before the compression, so a path that cannot be
    // written is reported first and an interruption leaves nothing behind.
    OutputFile output;
    std::string reason;
    if (!output.Open(request.output, reason, OutputFile::Existing::WriteIntoSpecial, io.out)) {
        PrintError(io, "cannot write", request.output, reason);
        return ExitUsage;
    }
    std::string payloadSizes;
    if (int added = AddPayloads(io, request, encoder, *resources, payloadSizes); added != ExitOk)
        return added;
    WarnAboutStubIdentity(io, request, *resources);
    if (int applied = ApplyIconAndVersion(io, request, *resources); applied != ExitOk)
        return applied;
    uint64_t size = 0;
    if (int written = WriteBootstrap(io, request, *stub, *placement, std::move(*resources), sizes, output, size);
        written != ExitOk)
        return written;
    if (!io.quiet)
        PrintText(io.err, "packboot: built %s: %llu bytes; payloads %s; %zu pack%s\n",
                  Printable(request.output, io.utf8Text).c_str(), static_cast<unsigned long long>(size),
                  payloadSizes.c_str(), request.packs.size(), request.packs.size() == 1 ? "" : "s");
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
