#include "tools/commands/build_checks.h"

#include <algorithm>
#include <cstdio>

#include "payload/packed_block.h"
#include "tools/inspect/program_checks.h"
#include "tools/inspect/unpack.h"
#include "tools/io/input_file.h"
#include "tools/io/whole_file.h"
#include "tools/pe/loader_limit.h"
#include "tools/pe/pe_file.h"
#include "tools/signature/signature_words.h"

namespace packboot {

namespace {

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

}  // namespace

bool ReadInput(CommandIo& io, const std::string& path, const char* what, std::vector<uint8_t>& bytes,
               uint64_t maxBytes)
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

void PrintLoaderLimitError(CommandIo& io, const BuildRequest& request, uint64_t image, uint64_t buffer,
                           bool least)
{
    PrintError(io, "cannot build", request.output,
               pe::LoaderLimitReason(image, buffer, least) +
                   "; " + pe::kLoaderLimitAdvice);
}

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

bool CheckProgramSigned(CommandIo& io, const std::string& path, size_t row, const std::vector<uint8_t>& bytes,
                        bool require)
{
    const signature::SignatureFacts facts = signature::CheckAuthenticode(bytes);
    if (facts.state == signature::SignatureState::Covers)
        return true;
    const bool unsigned_ = facts.state == signature::SignatureState::Unsigned;
    const std::string what = unsigned_ ? "is unsigned"
                                       : "carries a signature that does not cover it (" +
                                             signature::SignatureLine(facts) + ")";
    const std::string key = PayloadNames[row].projectKey;
    constexpr char kHowToSign[] = "sign it before packing (osslsigncode sign or signtool sign)";
    if (require) {
        PrintError(io, "cannot use " + key, path,
                   std::string(unsigned_ ? "it is unsigned" : "its signature does not cover it") +
                       ", and --require-signed asks for a signature that does; " + kHowToSign);
        return false;
    }
    PrintWarning(io, key + " " + path + " " + what + ": " + signature::kUnsignedBlockers + "; " + kHowToSign);
    return true;
}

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

}  // namespace packboot
