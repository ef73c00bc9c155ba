// packboot verify: every packed payload unpacks cleanly, the installer is
// there, the loader takes the file and the payloads match the digest
// record; the BootstrapFacts record rendered as text or JSON.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/commands/check_report.h"
#include "tools/inspect/stored_names.h"
#include "tools/signature/signature_words.h"
#include "tools/io/native_path.h"
#include "tools/io/output_file.h"
#include "tools/main/commands.h"
#include "tools/text/json.h"
#include "tools/text/printable.h"
#include "tools/text/text_out.h"

namespace packboot {

namespace {

// What verify says when the loader hands over no installer.
constexpr char kNoInstaller[] = "no INSTALL payload: the bootstrap would start nothing";

// A payload whose language depends on the machine counts as bad: its
// warning says why.
int BadCount(const BootstrapFacts& facts)
{
    return facts.badPayloads + facts.machineDependent;
}

bool StreamChecksumChecked(const Unpacked& u)
{
    return u.Stored() || !u.streamChecksumZero;
}

// failures: the check's reasons (CheckFailures).
void PrintVerifyText(CommandIo& io, const std::string& path, const BootstrapFacts& facts,
                     const std::vector<std::string>& failures, bool allowUnrecorded)
{
    for (const NamedPayloadFacts& p : facts.payloads) {
        const Unpacked& u = p.result;
        if (!u.problem.empty()) {
            PrintError(io, "bad payload " + p.name + " in", path, u.problem);
            continue;
        }
        PrintText(io.Report(), "%-10s ok (%s, %u bytes%s)\n", p.name.c_str(), Form(u),
                  unsigned(u.header.unpackedLength),
                  StreamChecksumChecked(u) ? "" : ", stream checksum 0: unchecked");
    }
    if (!facts.hasInstaller)
        PrintError(io, "bad bootstrap", path, kNoInstaller);
    if (!facts.loaderProblem.empty())
        PrintError(io, "bad bootstrap", path, facts.loaderProblem);
    PrintModeProblem(io, path, facts.mode);
    PrintDuplicates(io, path, facts);
    const DigestCheck& digests = facts.digests;
    PrintDigestProblems(io, path, digests);
    if (!digests.recorded && allowUnrecorded)
        PrintText(io.Report(), "%s\n", kNoDigestRecord);
    else if (!digests.recorded)
        PrintError(io, "bad bootstrap", path, kNoDigestRecordProblem);
    else if (digests.Sound())
        PrintText(io.Report(), "%zu payload%s match the digests build recorded\n", digests.entries,
                  digests.entries == 1 ? "" : "s");
    const signature::SignatureFacts& signature = facts.file.signature;
    if (signature.state == signature::SignatureState::Changed ||
        signature.state == signature::SignatureState::Unreadable)
        PrintError(io, "bad signature of", path, signature::SignatureLine(signature));
    else
        PrintText(io.Report(), "signature: %s\n", Printable(signature::SignatureLine(signature), io.utf8Text).c_str());
    PrintWarnings(io, path, facts);
    // The summary counts every problem that fails the check, warnings such
    // as a payload the lookup misses included, so "0 bad" never stands
    // alone above a failed check.
    const int good = facts.GoodPayloads();
    const size_t packs = facts.packsAskedFor;
    PrintText(io.Report(), "%d packed payload%s ok, %d bad; %zu numbered pack%s", good, good == 1 ? "" : "s",
              BadCount(facts), packs, packs == 1 ? "" : "s");
    if (!failures.empty())
        PrintText(io.Report(), "; %zu problem%s fail%s the check", failures.size(), failures.size() == 1 ? "" : "s",
                  failures.size() == 1 ? "s" : "");
    PrintText(io.Report(), "\n");
    if (!failures.empty()) {
        std::fflush(io.out);
        PrintCheckFailures(io, path, failures);
    }
}

void PrintVerifyJson(CommandIo& io, const std::string& path, const BootstrapFacts& facts,
                     const std::vector<std::string>& failures)
{
    JsonWriter json;
    json.Member("file", JsonString(path));
    json.Member("ok", JsonBool(failures.empty()));
    json.Member("installer", JsonBool(facts.hasInstaller));
    json.BeginArray("payloads", JsonWriter::Layout::PerLine);
    for (const NamedPayloadFacts& p : facts.payloads)
        json.Item(JsonRecord({
            {"name", JsonString(p.name)},
            {"ok", JsonBool(p.result.problem.empty())},
            {"form", JsonString(Form(p.result))},
            {"unpackedLength", JsonNumber(p.result.header.unpackedLength)},
            {"streamChecksumChecked", JsonBool(StreamChecksumChecked(p.result))},
            {"problem", JsonString(p.result.problem)},
        }));
    json.EndArray();
    json.Member("good", JsonNumber(uint64_t(facts.GoodPayloads())));
    json.Member("bad", JsonNumber(uint64_t(BadCount(facts))));
    json.Member("packs", JsonNumber(facts.packsAskedFor));
    json.Member("problem", JsonString(facts.hasInstaller ? "" : kNoInstaller));
    ModeMembers(json, facts.mode);
    DigestMembers(json, facts.digests);
    DuplicateMembers(json, facts);
    json.Member("loaderProblem", JsonString(facts.loaderProblem));
    json.Member("signature", SignatureJson(facts.file.signature));
    FailureMembers(json, failures);
    json.BeginArray("warnings", JsonWriter::Layout::PerLine);
    for (const std::string& w : facts.warnings)
        json.Item(JsonString(w));
    json.EndArray();
    WriteText(io.Report(), json.Finish());
}

int RunVerify(bool json, bool allowUnrecorded, const std::string& path, CommandIo& io)
{
    int status = ExitOk;
    auto b = ReadBootstrap(io, path, "verify", status);
    if (!b)
        return status;
    const BootstrapFacts facts = GatherFacts(*b, FactsDepth::Unpack);
    const std::vector<std::string> failures = CheckFailures(facts, allowUnrecorded);
    if (json)
        PrintVerifyJson(io, path, facts, failures);
    else
        PrintVerifyText(io, path, facts, failures, allowUnrecorded);
    return failures.empty() ? ExitOk : ExitFailed;
}

}  // namespace

CommandRunner SetUpVerifyCommand(CLI::App& app)
{
    struct VerifyOptions {
        bool json = false;             // --json
        bool allowUnrecorded = false;  // --allow-unrecorded
    };
    auto options = std::make_shared<VerifyOptions>();
    app.add_flag("--json", options->json, "print the result as JSON");
    AddAllowUnrecordedOption(app, options->allowUnrecorded);
    return [options](const std::vector<std::string>& operands, CommandIo& io) {
        return RunVerify(options->json, options->allowUnrecorded, operands[0], io);
    };
}

}  // namespace packboot
