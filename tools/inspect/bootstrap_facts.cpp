#include "tools/inspect/bootstrap_facts.h"

#include <algorithm>

#include "tools/inspect/stored_names.h"
#include "tools/pe/bootstrap_writer.h"
#include "tools/pe/loader_limit.h"
#include "tools/signature/signature_words.h"

namespace packboot {

namespace {

// "" when Windows can start the bootstrap; else why not, with the image
// it maps, its largest unpack buffer and the limit.
std::string LoaderLimitProblem(const Bootstrap& b, const BootstrapFacts& facts)
{
    const uint64_t image = pe::Get32(b.file.bytes, b.file.optionalOffset + pe::kOptSizeOfImage);
    uint64_t buffer = 0;
    // Payloads too short for a header are passed over, since no unpacked length was read from
    // them.
    for (const NamedPayloadFacts& p : facts.payloads)
        if (p.resource->data.size() >= PackedHeaderSize)
            buffer = std::max<uint64_t>(buffer, p.unpackedLength);
    return pe::FitsLoaderLimit(image, buffer) ? "" : pe::LoaderLimitReason(image, buffer);
}

// The signature of a program payload as the bootstrap stages it (unpacked
// here when the facts are gathered without unpacking); none when it does
// not unpack.
std::optional<signature::SignatureFacts> ProgramSignature(std::span<const uint8_t> data, const Unpacked& result)
{
    if (!result.problem.empty())
        return std::nullopt;
    if (result.bytes)
        return signature::CheckAuthenticode(std::span<const uint8_t>(result.bytes.get(), result.length));
    const Unpacked staged = UnpackPayload(data, Strictness::Bootstrap);
    if (!staged.problem.empty() || !staged.bytes)
        return std::nullopt;
    return signature::CheckAuthenticode(std::span<const uint8_t>(staged.bytes.get(), staged.length));
}

// The run-mode resource, the first of several languages: the bootstrap
// takes any one of them.
RunModeFacts ReadRunMode(const Bootstrap& b)
{
    RunModeFacts mode;
    for (const pe::ResourceView& v : b.directory.resources) {
        if (!pe::IsRunModeResource(b.directory.TypeOf(v), b.directory.NameOf(v)))
            continue;
        mode.passThrough = true;
        const std::string_view text(PassThroughModeText);
        if (v.data.size() != text.size() || !std::equal(text.begin(), text.end(), v.data.begin()))
            mode.problem = "the run-mode resource " + pe::RunModeName().Display() + " holds " +
                           std::to_string(v.data.size()) + " bytes other than \"" + std::string(text) +
                           "\" (damaged since it was built)";
        break;
    }
    return mode;
}

}  // namespace

BootstrapFacts GatherFacts(const Bootstrap& bootstrap, FactsDepth depth)
{
    BootstrapFacts facts;
    facts.stub = !CarriesPayloads(bootstrap);
    PayloadReport report = SurveyPayloads(bootstrap.directory);
    for (size_t row = 0; row < NamedPayloadCount; row++) {
        const Lookup& lookup = report.named[row];
        facts.machineDependent += lookup.machineDependent ? 1 : 0;
        facts.machineDependentRow[row] = lookup.machineDependent;
        if (lookup.found == nullptr)
            continue;
        NamedPayloadFacts p;
        p.row = row;
        p.name = StoredPayloadName(row);
        p.resource = lookup.found;
        const std::span<const uint8_t> data = lookup.found->data;
        if (data.size() >= PackedHeaderSize) {
            p.packedLength = ReadLe32(data.data() + PackedLengthOffset);
            p.unpackedLength = ReadLe32(data.data() + UnpackedLengthOffset);
        }
        p.result = depth == FactsDepth::Unpack ? UnpackPayload(data, Strictness::Bootstrap)
                                               : CheckPayload(data);
        if (signature::IsProgramPayloadRow(row))
            p.signature = ProgramSignature(data, p.result);
        p.result.bytes.reset();  // one unpacked payload in memory at a time
        facts.badPayloads += p.result.problem.empty() ? 0 : 1;
        facts.payloads.push_back(std::move(p));
    }
    for (size_t i = 0; i < report.packs.size(); i++) {
        if (report.packs[i].found == nullptr)
            continue;  // several languages: in the warnings
        const uint32_t number = uint32_t(i + 1);
        facts.packs.push_back({number, PackResourceName(number), PackFileName(number), report.packs[i].found});
    }
    facts.packsAskedFor = report.packs.size();
    facts.hasInstaller = report.named[InstallPayloadRow].found != nullptr;
    facts.loaderMisses = report.loaderMisses;
    facts.warnings = std::move(report.warnings);
    facts.duplicates = report.duplicates;
    facts.loaderProblem = LoaderLimitProblem(bootstrap, facts);
    facts.digests = depth == FactsDepth::Headers ? ReadDigestRecord(bootstrap) : CheckPayloadDigests(bootstrap, report);
    facts.file = ReadFileFacts(bootstrap);
    facts.mode = ReadRunMode(bootstrap);
    return facts;
}

}  // namespace packboot
