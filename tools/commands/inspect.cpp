// The inspecting commands: list (what a bootstrap carries), verify (every
// packed payload unpacks cleanly) and extract (write what the bootstrap
// would stage). Each reads the bootstrap once into a BootstrapFacts record
// (tools/inspect/) and then renders that record as text or JSON, or, for
// extract, writes the files it names. Nothing here calls exit(); every
// command returns its status.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/inspect/bootstrap_facts.h"
#include "tools/inspect/digest_check.h"
#include "tools/inspect/stored_names.h"
#include "tools/io/output_file.h"
#include "tools/io/native_path.h"
#include "tools/main/commands.h"
#include "tools/text/json.h"
#include "tools/text/printable.h"
#include "tools/text/text_out.h"

namespace packboot {

namespace {

// What verify says when the loader hands over no installer.
constexpr char kNoInstaller[] = "no INSTALL payload: the bootstrap would start nothing";

std::string Ratio(uint32_t packed, uint32_t unpacked)
{
    if (unpacked == 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * packed / unpacked);
    return text;
}

// "bad", "stored" or "compressed".
const char* Form(const Unpacked& u)
{
    return u.check != PackedOk ? "bad" : u.Stored() ? "stored" : "compressed";
}

// Reads the bootstrap at path into facts; refuses a file that carries no
// payload resource when command is given ("list", "verify").
std::optional<Bootstrap> ReadBootstrap(CommandIo& io, const std::string& path, const char* command,
                                       int& status)
{
    auto b = LoadBootstrap(io, path, "bootstrap", status);
    if (b && command != nullptr && !CarriesPayloads(*b)) {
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
        PrintError(io, "warning", path, w);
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

// The reason a check fails when the bootstrap's lookup misses a payload.
constexpr char kLookupMisses[] = "a payload the bootstrap's lookup does not find";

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

// Why a check fails, one short reason each; none when it passes. verify
// and list --check judge a file by this one list, so they agree on every
// file, and the last line of a failed check gives it whole.
std::vector<std::string> CheckFailures(const BootstrapFacts& facts)
{
    std::vector<std::string> reasons;
    for (const NamedPayloadFacts& p : facts.payloads)
        if (!p.result.problem.empty())
            reasons.push_back("payload " + p.name + " is damaged");
    for (size_t row = 0; row < NamedPayloadCount; row++)
        if (facts.machineDependentRow[row])
            reasons.push_back("payload " + StoredPayloadName(row) + " depends on the machine's language");
    if (!facts.hasInstaller && !facts.machineDependentRow[InstallPayloadRow])
        reasons.push_back("no INSTALL payload");
    if (facts.loaderMisses)
        reasons.push_back(kLookupMisses);
    if (!facts.loaderProblem.empty())
        reasons.push_back("too large for the Windows loader");
    AddDigestFailures(facts.digests, false, reasons);
    return reasons;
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

// ---- list ---------------------------------------------------------------

void PrintListText(CommandIo& io, const std::string& path, const BootstrapFacts& facts, bool check)
{
    std::FILE* out = io.out;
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
    if (file.certificateBytes != 0)
        PrintText(out, "\nsignature: Authenticode (certificate table of %u bytes)\n",
                  unsigned(file.certificateBytes));
    else
        PrintText(out, "\nsignature: none\n");
    std::string icons;
    for (const std::string& icon : file.icons)
        icons += (icons.empty() ? "" : ", ") + icon;
    PrintText(out, "icon: %s\n", icons.empty() ? "none" : icons.c_str());
    for (const auto& [key, value] : file.versionTexts)
        PrintText(out, "version text %s: %s\n", Printable(key, io.utf8Text).c_str(),
                  Printable(value, io.utf8Text).c_str());
    const DigestCheck& digests = facts.digests;
    if (!digests.recorded)
        PrintText(out, "payload digests: none (its packs cannot be checked)\n");
    else
        PrintText(out, "payload digests: recorded for %zu payload%s%s\n", digests.entries,
                  digests.entries == 1 ? "" : "s", check ? (digests.Sound() ? ", all match" : ", some differ") : "");
    PrintDigestProblems(io, path, digests);
    PrintWarnings(io, path, facts);
    if (!facts.loaderProblem.empty())
        PrintError(io, "warning", path, facts.loaderProblem);
}

// failures: the check's reasons (CheckFailures), or none without --check.
void PrintListJson(CommandIo& io, const std::string& path, const BootstrapFacts& facts,
                   const std::optional<std::vector<std::string>>& failures)
{
    using Layout = JsonWriter::Layout;
    JsonWriter json;
    json.Member("file", JsonString(path));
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
        }));
    json.EndArray();
    json.BeginArray("packs", Layout::PerLine);
    for (const PackFacts& p : facts.packs)
        json.Item(JsonRecord({{"name", JsonString(p.name)},
                              {"number", JsonNumber(p.number)},
                              {"file", JsonString(p.file)},
                              {"size", JsonNumber(p.resource->data.size())}}));
    json.EndArray();
    json.Member("signed", JsonBool(facts.file.certificateBytes != 0));
    json.Member("certificateBytes", JsonNumber(facts.file.certificateBytes));
    json.BeginArray("icons", Layout::OneLine);
    for (const std::string& icon : facts.file.icons)
        json.Item(JsonString(icon));
    json.EndArray();
    json.BeginArray("versionTexts", Layout::PerLine);
    for (const auto& [key, value] : facts.file.versionTexts)
        json.Item(JsonRecord({{"key", JsonString(key)}, {"value", JsonString(value)}}));
    json.EndArray();
    json.Member("digestEntries", JsonNumber(facts.digests.entries));
    DigestMembers(json, facts.digests);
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
    WriteText(io.out, json.Finish());
}

// Without check only the headers and the block checks are read; with it
// every packed payload is unpacked as verify does, and the file judged.
int RunList(bool json, bool check, const std::string& path, CommandIo& io)
{
    int status = ExitOk;
    auto b = ReadBootstrap(io, path, "list", status);
    if (!b)
        return status;
    const BootstrapFacts facts = GatherFacts(*b, check ? FactsDepth::Unpack : FactsDepth::Headers);
    std::optional<std::vector<std::string>> failures;
    if (check)
        failures = CheckFailures(facts);
    if (json)
        PrintListJson(io, path, facts, failures);
    else
        PrintListText(io, path, facts, check);
    if (!json && failures && !failures->empty())
        PrintCheckFailures(io, path, *failures);
    return failures && !failures->empty() ? ExitFailed : ExitOk;
}

// ---- verify -------------------------------------------------------------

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
                     const std::vector<std::string>& failures)
{
    for (const NamedPayloadFacts& p : facts.payloads) {
        const Unpacked& u = p.result;
        if (!u.problem.empty()) {
            PrintError(io, "bad payload " + p.name + " in", path, u.problem);
            continue;
        }
        PrintText(io.out, "%-10s ok (%s, %u bytes%s)\n", p.name.c_str(), Form(u),
                  unsigned(u.header.unpackedLength),
                  StreamChecksumChecked(u) ? "" : ", stream checksum 0: unchecked");
    }
    if (!facts.hasInstaller)
        PrintError(io, "bad bootstrap", path, kNoInstaller);
    if (!facts.loaderProblem.empty())
        PrintError(io, "bad bootstrap", path, facts.loaderProblem);
    const DigestCheck& digests = facts.digests;
    PrintDigestProblems(io, path, digests);
    if (!digests.recorded)
        PrintText(io.out, "%s\n", kNoDigestRecord);
    else if (digests.Sound())
        PrintText(io.out, "%zu payload%s match the digests build recorded\n", digests.entries,
                  digests.entries == 1 ? "" : "s");
    PrintWarnings(io, path, facts);
    // The summary counts every problem that fails the check, warnings such
    // as a payload the lookup misses included, so "0 bad" never stands
    // alone above a failed check.
    const int good = facts.GoodPayloads();
    const size_t packs = facts.packsAskedFor;
    PrintText(io.out, "%d packed payload%s ok, %d bad; %zu numbered pack%s", good, good == 1 ? "" : "s",
              BadCount(facts), packs, packs == 1 ? "" : "s");
    if (!failures.empty())
        PrintText(io.out, "; %zu problem%s fail%s the check", failures.size(), failures.size() == 1 ? "" : "s",
                  failures.size() == 1 ? "s" : "");
    PrintText(io.out, "\n");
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
    DigestMembers(json, facts.digests);
    json.Member("loaderProblem", JsonString(facts.loaderProblem));
    FailureMembers(json, failures);
    json.BeginArray("warnings", JsonWriter::Layout::PerLine);
    for (const std::string& w : facts.warnings)
        json.Item(JsonString(w));
    json.EndArray();
    WriteText(io.out, json.Finish());
}

int RunVerify(bool json, const std::string& path, CommandIo& io)
{
    int status = ExitOk;
    auto b = ReadBootstrap(io, path, "verify", status);
    if (!b)
        return status;
    const BootstrapFacts facts = GatherFacts(*b, FactsDepth::Unpack);
    const std::vector<std::string> failures = CheckFailures(facts);
    if (json)
        PrintVerifyJson(io, path, facts, failures);
    else
        PrintVerifyText(io, path, facts, failures);
    return failures.empty() ? ExitOk : ExitFailed;
}

// ---- extract ------------------------------------------------------------

// One file extract writes. Its name is a constant or a pack number, never
// taken from the file: nothing lands outside the folder.
struct Target {
    std::string name;                 // file name inside the folder
    std::string resource;             // its resource name
    const pe::ResourceView* source;   // its resource
    bool packed;                      // a packed block (else raw)
    uint64_t mostBytes;               // the most the bootstrap writes for it
};

// The files to write, in staging order. A payload whose language depends
// on the user's machine is not written.
std::vector<Target> ExtractTargets(const BootstrapFacts& facts)
{
    std::vector<Target> targets;
    for (const NamedPayloadFacts& p : facts.payloads)
        targets.push_back({PayloadNames[p.row].fileName, p.name, p.resource, true,
                           std::min<uint64_t>(p.unpackedLength, kMaxUnpackBytes)});
    for (const PackFacts& p : facts.packs)
        targets.push_back({p.file, p.name, p.resource, false, p.resource->data.size()});
    return targets;
}

// What extract would write, added up before anything is: a packed
// payload's unpacked length (the most the bootstrap writes for it), a
// pack's bytes; refused when the folder's file system has less free.
bool RoomFor(CommandIo& io, const std::string& path, const std::filesystem::path& dir,
             const std::vector<Target>& targets)
{
    uint64_t total = 0;
    for (const Target& t : targets)
        total += t.mostBytes;
    // The folder may not exist yet: its nearest existing parent is on the
    // file system it will be made on.
    std::error_code ec;
    std::filesystem::path existing = std::filesystem::absolute(dir, ec);
    while (!ec && !std::filesystem::exists(existing, ec) && existing.has_parent_path() &&
           existing.parent_path() != existing)
        existing = existing.parent_path();
    const std::filesystem::space_info space = std::filesystem::space(existing, ec);
    if (ec || total <= space.available)
        return true;
    PrintError(io, "cannot extract", path,
               "it would write " + std::to_string(total) + " bytes into " + Utf8FromPath(dir) +
                   ", whose file system has " + std::to_string(space.available) + " bytes free");
    return false;
}

// Writes bytes (inside the mapped bootstrap, or an unpacked buffer) to the
// file, window by window, letting each mapped window go after it.
bool WriteInWindows(const Bootstrap& b, const std::string& file, std::span<const uint8_t> bytes, std::string& reason)
{
    OutputFile out;
    if (!out.Open(file, reason, OutputFile::Existing::AlwaysReplace))
        return false;
    const auto all = b.mapped ? b.mapped->Bytes() : std::span<const uint8_t>();
    const bool mapped = !bytes.empty() && bytes.data() >= all.data() && bytes.data() < all.data() + all.size();
    bool written = VisitInWindows(mapped ? b.mapped.get() : nullptr, bytes, [&](std::span<const uint8_t> window) {
        return out.Write(window.data(), window.size(), reason);
    });
    return written && out.Commit(reason);
}

// Makes the folder and refuses before anything is written (too little room,
// a file there without --force), so that a refusal leaves it unchanged.
bool PrepareFolder(CommandIo& io, bool force, const std::string& path, const std::filesystem::path& dir,
                   const std::vector<Target>& targets)
{
    if (!RoomFor(io, path, dir, targets))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        PrintError(io, "cannot create folder", Utf8FromPath(dir), ec ? ec.message() : "not a folder");
        return false;
    }
    for (const Target& t : targets) {
        std::filesystem::path file = dir / t.name;
        auto status = std::filesystem::symlink_status(file, ec);
        if (!std::filesystem::exists(status))
            continue;
        if (!force) {
            PrintError(io, "will not overwrite", Utf8FromPath(file), "file exists (use --force)");
            return false;
        }
        if (std::filesystem::is_directory(status)) {
            PrintError(io, "cannot overwrite", Utf8FromPath(file), "is a folder");
            return false;
        }
    }
    return true;
}

// Writes one target as the bootstrap would: an empty file for a block that
// fails its checks, whose buffer it cannot get or whose stream does not
// decode to exactly its unpacked length.
// Unpacks one payload at a time, freed before the next. A payload that
// differs from the digest record is named after it is written.
int WriteTarget(CommandIo& io, const std::string& path, const std::filesystem::path& dir, const Bootstrap& b,
                const DigestCheck& digests, const Target& t)
{
    const std::string file = Utf8FromPath(dir / t.name);
    std::span<const uint8_t> bytes = t.source->data;
    int status = ExitOk;
    Unpacked u;
    if (t.packed) {
        u = UnpackPayload(t.source->data, Strictness::Bootstrap);
        bytes = std::span<const uint8_t>(u.bytes.get(), u.length);
        if (!u.problem.empty()) {
            PrintError(io, "cannot unpack " + t.resource + " in", path,
                       u.problem + (bytes.empty() ? "; " + t.name + " written empty"
                                                  : "; " + t.name + " written as the bootstrap would"));
            status = ExitFailed;
        }
    }
    std::string reason;
    if (!WriteInWindows(b, file, bytes, reason)) {
        PrintError(io, "cannot write", file, reason);
        return ExitUsage;
    }
    for (const DigestMismatch& m : digests.mismatches)
        if (m.name == t.resource && m.kind == DigestMismatch::Kind::Changed)
            PrintError(io, std::string(t.packed ? "damaged payload " : "damaged pack ") + t.resource + " in", path,
                       MismatchReason(m) + "; " + t.name + " written as the bootstrap would");
    PrintText(io.out, "%-13s %10zu bytes\n", t.name.c_str(), bytes.size());
    return status;
}

int RunExtract(bool force, const std::string& path, const std::filesystem::path& dir, CommandIo& io)
{
    int status = ExitOk;
    auto b = ReadBootstrap(io, path, "extract", status);
    if (!b)
        return status;
    const BootstrapFacts facts = GatherFacts(*b, FactsDepth::HeaderDigests);
    const std::vector<Target> targets = ExtractTargets(facts);
    if (!PrepareFolder(io, force, path, dir, targets))
        return ExitUsage;
    // Each payload that differs from the digest record is reported when it
    // is written, as a damaged packed payload is.
    const DigestCheck& digests = facts.digests;
    std::vector<std::string> failures;  // why the extract exits 1, for its last line
    if (facts.loaderMisses)
        failures.push_back(kLookupMisses);
    AddDigestFailures(digests, true, failures);
    status = failures.empty() ? ExitOk : ExitFailed;
    PrintRecordProblem(io, path, digests);
    for (const Target& t : targets) {
        const int written = WriteTarget(io, path, dir, *b, digests, t);
        if (written == ExitUsage)
            return ExitUsage;
        if (written != ExitOk) {
            status = written;
            failures.push_back("payload " + t.resource + " is damaged");
        }
    }
    // A payload gone or added since the build changes no file written:
    // worth a warning, as the payloads the bootstrap never stages are.
    for (const DigestMismatch& m : digests.mismatches)
        if (m.kind != DigestMismatch::Kind::Changed)
            PrintError(io, "warning", path, m.name + ": " + MismatchReason(m));
    PrintWarnings(io, path, facts);
    if (status == ExitFailed) {
        std::fflush(io.out);
        PrintCheckFailures(io, path, failures);
    }
    return status;
}

}  // namespace

// ---- the options of each command ------------------------------------------

CommandRunner SetUpListCommand(CLI::App& app)
{
    struct ListOptions {
        bool json = false;   // --json
        bool check = false;  // --check
    };
    auto options = std::make_shared<ListOptions>();
    app.add_flag("--json", options->json, "print the listing as JSON");
    app.add_flag("--check", options->check,
                 "unpack every packed payload as verify does (exit 1 when one is bad)");
    return [options](const std::vector<std::string>& operands, CommandIo& io) {
        return RunList(options->json, options->check, operands[0], io);
    };
}

CommandRunner SetUpVerifyCommand(CLI::App& app)
{
    auto json = std::make_shared<bool>(false);
    app.add_flag("--json", *json, "print the result as JSON");
    return [json](const std::vector<std::string>& operands, CommandIo& io) {
        return RunVerify(*json, operands[0], io);
    };
}

CommandRunner SetUpExtractCommand(CLI::App& app)
{
    auto force = std::make_shared<bool>(false);
    app.add_flag("--force", *force, "overwrite files that are already in DIR");
    return [force](const std::vector<std::string>& operands, CommandIo& io) {
        return RunExtract(*force, operands[0], PathFromUtf8(operands[1]), io);
    };
}

}  // namespace packboot
