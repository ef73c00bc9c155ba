// packboot list: what a bootstrap carries, read once into a BootstrapFacts
// record and rendered as text or JSON; with --check every packed payload is
// unpacked as verify does and the file judged by the same reasons.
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
#include "tools/signature/signature_words.h"
#include "tools/inspect/stored_names.h"
#include "tools/io/native_path.h"
#include "tools/io/output_file.h"
#include "tools/main/commands.h"
#include "tools/text/json.h"
#include "tools/text/printable.h"
#include "tools/text/text_out.h"

namespace packboot {

namespace {

std::string Ratio(uint32_t packed, uint32_t unpacked)
{
    if (unpacked == 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * packed / unpacked);
    return text;
}

// The version of list --json's output: raised when a member changes its
// meaning or goes, not when one is added.
constexpr int kListJsonFormat = 1;

// A stub carries no payloads: what it is, in the place of the table.
constexpr char kStubLine[] =
    "a Packboot stub: no payloads (packboot build adds them to a copy, with this icon, manifest and version "
    "texts unless it replaces them)";

void PrintListText(CommandIo& io, const std::string& path, const BootstrapFacts& facts, bool check,
                   bool allowUnrecorded)
{
    std::FILE* out = io.Report();
    if (facts.stub)
        PrintText(out, "%s\n", kStubLine);
    else
        PrintText(out, "%-10s %-13s %10s %10s %10s  %-10s %7s  %s\n", "RESOURCE", "FILE", "SIZE", "PACKED",
                  "UNPACKED", "FORM", "RATIO", "CRC-32");
    for (const NamedPayloadFacts& p : facts.payloads) {
        const Unpacked& u = p.result;
        const bool crcKnown = u.check == PackedOk || u.check == PackedBadCrc;
        PrintText(out, "%-10s %-13s %10zu %10u %10u  %-10s %7s  %s\n", p.name.c_str(),
                  PayloadNames[p.row].fileName, p.resource->data.size(), unsigned(p.packedLength),
                  unsigned(p.unpackedLength), Form(u), Ratio(p.packedLength, p.unpackedLength).c_str(),
                  u.check == PackedOk ? "ok" : (crcKnown ? "MISMATCH" : "-"));
        if (!u.problem.empty())
            PrintText(out, "           %s\n", Printable(u.problem, io.utf8Text).c_str());
    }
    for (const PackFacts& p : facts.packs)
        PrintText(out, "%-10s %-13s %10zu %10s %10s  %-10s %7s  %s\n", p.name.c_str(), p.file.c_str(),
                  p.resource->data.size(), "-", "-", "raw", "-", "-");
    const FileFacts& file = facts.file;
    // A stub has no run mode yet: build chooses it.
    PrintText(out, "\n");
    if (!facts.stub)
        PrintText(out, "mode: %s\n", facts.mode.Name());
    for (const NamedPayloadFacts& p : facts.payloads)
        if (p.signature)
            PrintText(out, "signature of %s: %s\n", p.name.c_str(),
                      Printable(signature::SignatureLine(*p.signature), io.utf8Text).c_str());
    PrintText(out, "signature: %s\n", Printable(signature::SignatureLine(file.signature), io.utf8Text).c_str());
    std::string icons;
    for (const std::string& icon : file.icons)
        icons += (icons.empty() ? "" : ", ") + icon;
    PrintText(out, "icon: %s\n", icons.empty() ? "none" : icons.c_str());
    if (file.manifestBytes != 0)
        PrintText(out, "manifest: %zu bytes\n", file.manifestBytes);
    else
        PrintText(out, "manifest: none\n");
    for (const auto& [key, value] : file.versionTexts)
        PrintText(out, "version text %s: %s\n", Printable(key, io.utf8Text).c_str(),
                  Printable(value, io.utf8Text).c_str());
    const DigestCheck& digests = facts.digests;
    if (facts.stub)
        ;
    else if (!digests.recorded)
        PrintText(out, "payload digests: none (its packs cannot be checked)\n");
    else
        PrintText(out, "payload digests: recorded for %zu payload%s%s\n", digests.entries,
                  digests.entries == 1 ? "" : "s", check ? (digests.Sound() ? ", all match" : ", some differ") : "");
    PrintModeProblem(io, path, facts.mode);
    if (check)
        PrintDuplicates(io, path, facts);
    else
        for (const DuplicateName& d : facts.duplicates)
            PrintWarning(io, path + ": " + d.name + ": " + d.reason);
    PrintDigestProblems(io, path, digests);
    if (check && !digests.recorded && !allowUnrecorded)
        PrintError(io, "bad bootstrap", path, kNoDigestRecordProblem);
    PrintWarnings(io, path, facts);
    if (!facts.loaderProblem.empty())
        PrintWarning(io, path + ": " + facts.loaderProblem);
}

// failures: the check's reasons (CheckFailures), or none without --check.
void PrintListJson(CommandIo& io, const std::string& path, const BootstrapFacts& facts,
                   const std::optional<std::vector<std::string>>& failures)
{
    using Layout = JsonWriter::Layout;
    JsonWriter json;
    json.Member("format", JsonNumber(kListJsonFormat));
    json.Member("file", JsonString(path));
    json.Member("stub", JsonBool(facts.stub));
    json.BeginArray("payloads", Layout::PerLine);
    for (const NamedPayloadFacts& p : facts.payloads)
        json.Item(JsonRecord({
            {"name", JsonString(p.name)},
            {"file", JsonString(PayloadNames[p.row].fileName)},
            {"size", JsonNumber(p.resource->data.size())},
            {"packedLength", JsonNumber(p.packedLength)},
            {"unpackedLength", JsonNumber(p.unpackedLength)},
            {"form", JsonString(Form(p.result))},
            {"ratio", p.unpackedLength == 0 ? "null" : std::to_string(double(p.packedLength) / p.unpackedLength)},
            {"crcOk", JsonBool(p.result.check == PackedOk)},
            {"problem", JsonString(p.result.problem)},
            {"signature", p.signature ? SignatureJson(*p.signature) : "null"},
        }));
    json.EndArray();
    json.BeginArray("packs", Layout::PerLine);
    for (const PackFacts& p : facts.packs)
        json.Item(JsonRecord({{"name", JsonString(p.name)},
                              {"number", JsonNumber(p.number)},
                              {"file", JsonString(p.file)},
                              {"size", JsonNumber(p.resource->data.size())}}));
    json.EndArray();
    ModeMembers(json, facts.mode);
    json.Member("signed", JsonBool(facts.file.certificateBytes != 0));
    json.Member("certificateBytes", JsonNumber(facts.file.certificateBytes));
    json.Member("signature", SignatureJson(facts.file.signature));
    json.BeginArray("icons", Layout::OneLine);
    for (const std::string& icon : facts.file.icons)
        json.Item(JsonString(icon));
    json.EndArray();
    json.Member("manifestBytes", JsonNumber(facts.file.manifestBytes));
    json.BeginArray("versionTexts", Layout::PerLine);
    for (const auto& [key, value] : facts.file.versionTexts)
        json.Item(JsonRecord({{"key", JsonString(key)}, {"value", JsonString(value)}}));
    json.EndArray();
    json.Member("digestEntries", JsonNumber(facts.digests.entries));
    DigestMembers(json, facts.digests);
    DuplicateMembers(json, facts);
    if (failures)
        FailureMembers(json, *failures);
    else
        json.Member("problems", "null");
    json.BeginArray("warnings", Layout::PerLine);
    for (const std::string& w : facts.warnings)
        json.Item(JsonString(w));
    if (!facts.loaderProblem.empty())
        json.Item(JsonString(facts.loaderProblem));
    json.EndArray();
    WriteText(io.Report(), json.Finish());
}

// Without check only the headers and the block checks are read; with it
// every packed payload is unpacked as verify does, and the file judged.
int RunList(bool json, bool check, bool allowUnrecorded, const std::string& path, CommandIo& io)
{
    int status = ExitOk;
    // A stub is listed (what it carries), never judged: --check refuses it
    // as verify does.
    auto b = ReadBootstrap(io, path, "list", status, !check);
    if (!b)
        return status;
    const BootstrapFacts facts = GatherFacts(*b, check ? FactsDepth::Unpack : FactsDepth::Headers);
    std::optional<std::vector<std::string>> failures;
    if (check)
        failures = CheckFailures(facts, allowUnrecorded);
    if (json)
        PrintListJson(io, path, facts, failures);
    else
        PrintListText(io, path, facts, check, allowUnrecorded);
    if (!json && failures && !failures->empty())
        PrintCheckFailures(io, path, *failures);
    return failures && !failures->empty() ? ExitFailed : ExitOk;
}

}  // namespace

CommandRunner SetUpListCommand(CLI::App& app)
{
    struct ListOptions {
        bool json = false;   // --json
        bool check = false;  // --check
        bool allowUnrecorded = false;  // --allow-unrecorded
    };
    auto options = std::make_shared<ListOptions>();
    app.add_flag("--json", options->json, "print the listing as JSON");
    app.add_flag("--check", options->check,
                 "unpack every packed payload as verify does (exit 1 when one is bad)");
    AddAllowUnrecordedOption(app, options->allowUnrecorded);
    return [options](const std::vector<std::string>& operands, CommandIo& io) {
        return RunList(options->json, options->check, options->allowUnrecorded, operands[0], io);
    };
}

}  // namespace packboot
