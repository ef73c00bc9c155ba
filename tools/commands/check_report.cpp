#include "tools/commands/check_report.h"

#include "tools/inspect/program_checks.h"
#include "tools/inspect/stored_names.h"
#include "tools/signature/signature_words.h"

namespace packboot {

// "bad", "stored" or "compressed".
const char* Form(const Unpacked& u)
{
    return u.check != PackedOk ? "bad" : u.Stored() ? "stored" : "compressed";
}

// Reads the bootstrap at path into facts; refuses a file that carries no
// payload resource when command is given ("list", "verify"), but for a
// Packboot stub when stubTaken.
std::optional<Bootstrap> ReadBootstrap(CommandIo& io, const std::string& path, const char* command,
                                       int& status, bool stubTaken)
{
    auto b = LoadBootstrap(io, path, "bootstrap", status);
    if (b && command != nullptr && !CarriesPayloads(*b) && !(stubTaken && IsPackbootStub(b->file))) {
        PrintError(io, std::string("cannot ") + command, path,
                   "not a Packboot bootstrap (it carries no payload resources)");
        status = ExitFailed;
        return std::nullopt;
    }
    return b;
}

void PrintWarnings(CommandIo& io, const std::string& path, const BootstrapFacts& facts)
{
    for (const std::string& w : facts.warnings)
        PrintWarning(io, path + ": " + w);
}

// The line for a damaged digest record; none for a sound or absent one.
void PrintRecordProblem(CommandIo& io, const std::string& path, const DigestCheck& digests)
{
    if (!digests.problem.empty())
        PrintError(io, "bad bootstrap", path, digests.problem);
}

// That line, and one per payload that differs from the digest record.
void PrintDigestProblems(CommandIo& io, const std::string& path, const DigestCheck& digests)
{
    PrintRecordProblem(io, path, digests);
    for (const DigestMismatch& m : digests.mismatches)
        PrintError(io, std::string(PackNumber(m.name) != 0 ? "bad pack " : "bad payload ") + m.name + " in", path,
                   MismatchReason(m));
}

// The digest check as members of a JSON document: "digestRecord",
// "digestProblem", "digestMismatches".
void DigestMembers(JsonWriter& json, const DigestCheck& digests)
{
    json.Member("digestRecord", JsonBool(digests.recorded));
    json.Member("digestProblem", JsonString(digests.problem));
    json.BeginArray("digestMismatches", JsonWriter::Layout::PerLine);
    for (const DigestMismatch& m : digests.mismatches)
        json.Item(JsonRecord({{"name", JsonString(m.name)}, {"problem", JsonString(MismatchReason(m))}}));
    json.EndArray();
}

void PrintModeProblem(CommandIo& io, const std::string& path, const RunModeFacts& mode)
{
    if (!mode.problem.empty())
        PrintError(io, "bad bootstrap", path, mode.problem);
}

void ModeMembers(JsonWriter& json, const RunModeFacts& mode)
{
    json.Member("mode", JsonString(mode.Name()));
    json.Member("modeProblem", JsonString(mode.problem));
}

// The digest record's reasons for a failed check: a damaged record, and
// each payload that differs from it (changedOnly: only those whose bytes
// changed).
void AddDigestFailures(const DigestCheck& digests, bool changedOnly, std::vector<std::string>& reasons)
{
    if (!digests.problem.empty())
        reasons.push_back("the payload digest record is damaged");
    for (const DigestMismatch& m : digests.mismatches)
        if (!changedOnly || m.kind == DigestMismatch::Kind::Changed)
            reasons.push_back(m.name + " differs from the digest record");
}

// Each name carried more than once, as a reason for a failed check.
void AddDuplicateFailures(const BootstrapFacts& facts, std::vector<std::string>& reasons)
{
    for (const DuplicateName& d : facts.duplicates)
        reasons.push_back((PackNumber(d.name) != 0 ? "pack " : "payload ") + d.name + " has more than one copy");
}

// Why a check fails, one short reason each; none when it passes. verify
// and list --check judge a file by this one list, so they agree on every
// file, and the last line of a failed check gives it whole.
std::vector<std::string> CheckFailures(const BootstrapFacts& facts, bool allowUnrecorded)
{
    std::vector<std::string> reasons;
    for (const NamedPayloadFacts& p : facts.payloads)
        if (!p.result.problem.empty())
            reasons.push_back("payload " + p.name + " is damaged");
    AddDuplicateFailures(facts, reasons);
    for (size_t row = 0; row < NamedPayloadCount; row++)
        if (facts.machineDependentRow[row])
            reasons.push_back("payload " + StoredPayloadName(row) + " depends on the machine's language");
    if (!facts.hasInstaller && !facts.machineDependentRow[InstallPayloadRow])
        reasons.push_back("no INSTALL payload");
    if (facts.loaderMisses)
        reasons.push_back(kLookupMisses);
    if (!facts.loaderProblem.empty())
        reasons.push_back("too large for the Windows loader");
    if (!facts.mode.problem.empty())
        reasons.push_back("the run-mode resource is damaged");
    AddDigestFailures(facts.digests, false, reasons);
    const signature::SignatureState signature = facts.file.signature.state;
    if (signature == signature::SignatureState::Changed || signature == signature::SignatureState::Unreadable)
        reasons.push_back(kSignatureFails);
    if (!facts.digests.recorded && !allowUnrecorded)
        reasons.push_back("no payload digest record");
    return reasons;
}

std::string SignatureJson(const signature::SignatureFacts& facts)
{
    std::string signers;
    for (const signature::SignerFacts& s : facts.signers)
        signers += (signers.empty() ? "" : ", ") +
                   JsonRecord({{"subject", JsonString(s.subject)},
                               {"signingTime", JsonString(s.signingTime)},
                               {"timeStamped", JsonBool(s.timeStamped)}});
    return JsonRecord({{"state", JsonString(signature::StateName(facts.state))},
                       {"signers", "[" + signers + "]"},
                       {"problem", JsonString(facts.reason)},
                       {"text", JsonString(signature::SignatureLine(facts))}});
}

void AddAllowUnrecordedOption(CLI::App& app, bool& allowUnrecorded)
{
    app.add_flag("--allow-unrecorded", allowUnrecorded,
                 "accept a file without a payload digest record (its packs are then not checked)");
}

void PrintDuplicates(CommandIo& io, const std::string& path, const BootstrapFacts& facts)
{
    for (const DuplicateName& d : facts.duplicates)
        PrintError(io, std::string(PackNumber(d.name) != 0 ? "bad pack " : "bad payload ") + d.name + " in", path,
                   d.reason);
}

void DuplicateMembers(JsonWriter& json, const BootstrapFacts& facts)
{
    json.BeginArray("duplicates", JsonWriter::Layout::PerLine);
    for (const DuplicateName& d : facts.duplicates)
        json.Item(JsonRecord({{"name", JsonString(d.name)}, {"problem", JsonString(d.reason)}}));
    json.EndArray();
}

// The last line of a failed check, on standard error.
void PrintCheckFailures(CommandIo& io, const std::string& path, const std::vector<std::string>& reasons)
{
    std::string joined;
    for (const std::string& r : reasons)
        joined += (joined.empty() ? "" : "; ") + r;
    PrintError(io, "check failed for", path, joined);
}

// The reasons as a member of a JSON document, on one line.
void FailureMembers(JsonWriter& json, const std::vector<std::string>& reasons)
{
    json.BeginArray("problems", JsonWriter::Layout::OneLine);
    for (const std::string& r : reasons)
        json.Item(JsonString(r));
    json.EndArray();
}

}  // namespace packboot
