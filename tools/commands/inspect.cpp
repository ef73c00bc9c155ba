// The inspecting commands: list (what a bootstrap carries), verify (every
// packed payload unpacks cleanly) and extract (write what the bootstrap
// would stage). The bootstrap is read in tools/inspect/: the file, the
// loader's lookup and the unpacking as the bootstrap does it. Nothing here
// calls exit(); every command returns its status.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tools/inspect/bootstrap_file.h"
#include "tools/inspect/digest_check.h"
#include "tools/inspect/loader_lookup.h"
#include "tools/inspect/stored_names.h"
#include "tools/inspect/unpack.h"
#include "tools/io/file_io.h"
#include "tools/io/native_path.h"
#include "tools/main/commands.h"
#include "tools/pe/loader_limit.h"
#include "tools/text/json.h"
#include "tools/text/printable.h"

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

bool CheckIsBootstrap(CommandIo& io, const Bootstrap& b, const std::string& path, const char* what)
{
    if (CarriesPayloads(b))
        return true;
    PrintError(io, std::string("cannot ") + what, path,
               "not a Packboot bootstrap (it carries no payload resources)");
    return false;
}

// "" when Windows can start the bootstrap; else why not, with the image
// it maps, its largest unpack buffer and the limit.
std::string LoaderLimitProblem(const Bootstrap& b, const PayloadReport& report)
{
    const uint64_t image = pe::Get32(b.file.bytes, b.file.optionalOffset + pe::kOptSizeOfImage);
    uint64_t buffer = 0;
    for (const Lookup& named : report.named)
        if (named.found != nullptr && named.found->data.size() >= PackedHeaderSize)
            buffer = std::max<uint64_t>(buffer, ReadLe32(named.found->data.data() + 8));
    if (pe::FitsLoaderLimit(image, buffer))
        return "";
    return "Windows would not start it: its image of " + std::to_string(image) + " bytes and its unpack buffer of " +
           std::to_string(buffer) + " bytes are more than the " + std::to_string(pe::kLoaderLimit) +
           " bytes a 32-bit program can take for them";
}

// Prints one line per payload that differs from the digest record (and
// one for a damaged record); the number of such lines.
int PrintDigestProblems(CommandIo& io, const std::string& path, const DigestCheck& digests)
{
    if (!digests.problem.empty())
        PrintError(io, "bad bootstrap", path, digests.problem);
    for (const DigestMismatch& m : digests.mismatches)
        PrintError(io, std::string(PackNumber(m.name) != 0 ? "bad pack " : "bad payload ") + m.name + " in", path,
                   MismatchReason(m));
    return int(digests.mismatches.size()) + (digests.problem.empty() ? 0 : 1);
}

// The digest check as JSON members: "digestRecord", "digestProblem",
// "digestMismatches".
std::string DigestJson(const DigestCheck& digests)
{
    std::string text = "\"digestRecord\": " + std::string(digests.recorded ? "true" : "false") +
                       ",\n  \"digestProblem\": " + JsonString(digests.problem) + ",\n  \"digestMismatches\": [";
    for (size_t i = 0; i < digests.mismatches.size(); i++)
        text += std::string(i == 0 ? "" : ",") + "\n    {\"name\": " + JsonString(digests.mismatches[i].name) +
                ", \"problem\": " + JsonString(MismatchReason(digests.mismatches[i])) + "}";
    return text + (digests.mismatches.empty() ? "]" : "\n  ]");
}

// Why a check fails, one short reason each; none when it passes. verify
// and list --check judge a file by this one list, so they agree on every
// file, and the last line of a failed check gives it whole.
std::vector<std::string> CheckFailures(const PayloadReport& report, const std::vector<std::string>& damaged,
                                       const DigestCheck& digests, const std::string& tooLarge)
{
    std::vector<std::string> reasons;
    for (const std::string& name : damaged)
        reasons.push_back("payload " + name + " is damaged");
    for (size_t i = 0; i < NamedPayloadCount; i++)
        if (report.named[i].machineDependent)
            reasons.push_back("payload " + StoredPayloadName(i) + " depends on the machine's language");
    if (report.named[InstallPayloadRow].found == nullptr && !report.named[InstallPayloadRow].machineDependent)
        reasons.push_back("no INSTALL payload");
    if (report.loaderMisses)
        reasons.push_back("a payload the bootstrap's lookup does not find");
    if (!tooLarge.empty())
        reasons.push_back("too large for the Windows loader");
    if (!digests.problem.empty())
        reasons.push_back("the payload digest record is damaged");
    for (const DigestMismatch& m : digests.mismatches)
        reasons.push_back(m.name + " differs from the digest record");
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

// The reasons as a JSON array.
std::string FailuresJson(const std::vector<std::string>& reasons)
{
    std::string text = "[";
    for (size_t i = 0; i < reasons.size(); i++)
        text += (i == 0 ? "" : ", ") + JsonString(reasons[i]);
    return text + "]";
}

// ---- list ---------------------------------------------------------------

// Without check only the headers and the block checks are read; with it
// every packed payload is unpacked as verify does.
int RunList(bool json, bool check, const std::string& path, CommandIo& io)
{
    auto b = LoadBootstrap(io, path, "bootstrap");
    if (!b)
        return ExitUsage;
    if (!CheckIsBootstrap(io, *b, path, "list"))
        return ExitFailed;
    const FileFacts facts = ReadFileFacts(*b);
    PayloadReport report = SurveyPayloads(b->directory);
    const std::string tooLarge = LoaderLimitProblem(*b, report);
    if (!tooLarge.empty())
        report.warnings.push_back(tooLarge);
    const DigestCheck digests = check ? CheckPayloadDigests(*b) : ReadDigestRecord(*b);
    std::FILE* out = io.out;
    if (json)
        std::fprintf(out, "{\n  \"file\": %s,\n  \"payloads\": [", JsonString(path).c_str());
    else
        std::fprintf(out, "%-10s %-13s %10s %10s %10s  %-10s %7s  %s\n", "RESOURCE", "FILE", "SIZE",
                     "PACKED", "UNPACKED", "FORM", "RATIO", "CRC-32");
    bool first = true;
    int bad = 0;
    std::vector<std::string> damaged;  // named payloads that fail their checks
    for (size_t i = 0; i < NamedPayloadCount; i++) {
        const pe::ResourceView* r = report.named[i].found;
        if (r == nullptr)
            continue;
        Unpacked u = check ? UnpackPayload(r->data) : CheckPayload(r->data);
        bad += u.problem.empty() ? 0 : 1;
        if (!u.problem.empty())
            damaged.push_back(StoredPayloadName(i));
        bool blockOk = u.check == PackedOk;
        std::string form = !blockOk ? "bad" : (u.Stored() ? "stored" : "compressed");
        bool crcKnown = u.check == PackedOk || u.check == PackedBadCrc;
        // The header's fields, read even from a block that fails its checks.
        uint32_t packed = r->data.size() >= PackedHeaderSize ? ReadLe32(r->data.data() + 4) : 0;
        uint32_t unpacked = r->data.size() >= PackedHeaderSize ? ReadLe32(r->data.data() + 8) : 0;
        if (json) {
            std::fprintf(out,
                         "%s\n    {\"name\": %s, \"file\": %s, \"size\": %zu, \"packedLength\": %u, "
                         "\"unpackedLength\": %u, \"form\": %s, \"ratio\": %s, \"crcOk\": %s, "
                         "\"problem\": %s}",
                         first ? "" : ",", JsonString(StoredPayloadName(i)).c_str(),
                         JsonString(PayloadNames[i].fileName).c_str(), r->data.size(),
                         unsigned(packed), unsigned(unpacked), JsonString(form).c_str(),
                         unpacked == 0 ? "null"
                                       : std::to_string(double(packed) / unpacked).c_str(),
                         u.check == PackedOk ? "true" : "false",
                         JsonString(u.problem).c_str());
            first = false;
        } else {
            std::fprintf(out, "%-10s %-13s %10zu %10u %10u  %-10s %7s  %s\n",
                         StoredPayloadName(i).c_str(), PayloadNames[i].fileName, r->data.size(),
                         unsigned(packed), unsigned(unpacked), form.c_str(),
                         Ratio(packed, unpacked).c_str(),
                         u.check == PackedOk ? "ok" : (crcKnown ? "MISMATCH" : "-"));
            if (!u.problem.empty())
                std::fprintf(out, "           %s\n", Printable(u.problem, io.utf8Text).c_str());
        }
    }
    if (json)
        std::fprintf(out, "%s],\n  \"packs\": [", first ? "" : "\n  ");
    first = true;
    for (size_t i = 0; i < report.packs.size(); i++) {
        const pe::ResourceView* r = report.packs[i].found;
        if (r == nullptr)
            continue;  // several languages: in the warnings
        std::string name = PackResourceName(uint32_t(i + 1));
        std::string file = PackFileName(uint32_t(i + 1));
        if (json) {
            std::fprintf(out, "%s\n    {\"name\": %s, \"number\": %zu, \"file\": %s, \"size\": %zu}",
                         first ? "" : ",", JsonString(name).c_str(), i + 1,
                         JsonString(file).c_str(), r->data.size());
            first = false;
        } else {
            std::fprintf(out, "%-10s %-13s %10zu %10s %10s  %-10s %7s  %s\n", name.c_str(),
                         file.c_str(), r->data.size(), "-", "-", "raw", "-", "-");
        }
    }
    if (json) {
        std::fprintf(out, "%s],\n  \"signed\": %s,\n  \"certificateBytes\": %u,\n  \"icons\": [",
                     first ? "" : "\n  ", facts.certificateBytes != 0 ? "true" : "false",
                     unsigned(facts.certificateBytes));
        for (size_t i = 0; i < facts.icons.size(); i++)
            std::fprintf(out, "%s%s", i == 0 ? "" : ", ", JsonString(facts.icons[i]).c_str());
        std::fprintf(out, "],\n  \"versionTexts\": [");
        for (size_t i = 0; i < facts.versionTexts.size(); i++)
            std::fprintf(out, "%s\n    {\"key\": %s, \"value\": %s}", i == 0 ? "" : ",",
                         JsonString(facts.versionTexts[i].first).c_str(),
                         JsonString(facts.versionTexts[i].second).c_str());
        const std::string failures = check ? FailuresJson(CheckFailures(report, damaged, digests, tooLarge)) : "null";
        std::fprintf(out, "%s],\n  \"digestEntries\": %zu,\n  %s,\n  \"problems\": %s,\n  \"warnings\": [",
                     facts.versionTexts.empty() ? "" : "\n  ", digests.entries, DigestJson(digests).c_str(),
                     failures.c_str());
        for (size_t i = 0; i < report.warnings.size(); i++)
            std::fprintf(out, "%s\n    %s", i == 0 ? "" : ",", JsonString(report.warnings[i]).c_str());
        std::fprintf(out, "%s]\n}\n", report.warnings.empty() ? "" : "\n  ");
        bad += int(digests.mismatches.size()) + (digests.problem.empty() ? 0 : 1);
    } else {
        if (facts.certificateBytes != 0)
            std::fprintf(out, "\nsignature: Authenticode (certificate table of %u bytes)\n",
                         unsigned(facts.certificateBytes));
        else
            std::fprintf(out, "\nsignature: none\n");
        std::string icons;
        for (const std::string& icon : facts.icons)
            icons += (icons.empty() ? "" : ", ") + icon;
        std::fprintf(out, "icon: %s\n", icons.empty() ? "none" : icons.c_str());
        for (const auto& [key, value] : facts.versionTexts)
            std::fprintf(out, "version text %s: %s\n", Printable(key, io.utf8Text).c_str(),
                         Printable(value, io.utf8Text).c_str());
        if (!digests.recorded)
            std::fprintf(out, "payload digests: none (its packs cannot be checked)\n");
        else
            std::fprintf(out, "payload digests: recorded for %zu payload%s%s\n", digests.entries,
                         digests.entries == 1 ? "" : "s",
                         check ? (digests.Sound() ? ", all match" : ", some differ") : "");
        bad += PrintDigestProblems(io, path, digests);
        for (const std::string& w : report.warnings)
            PrintError(io, "warning", path, w);
    }
    (void)bad;
    const std::vector<std::string> failures = check ? CheckFailures(report, damaged, digests, tooLarge)
                                                    : std::vector<std::string>{};
    if (!json && !failures.empty())
        PrintCheckFailures(io, path, failures);
    return failures.empty() ? ExitOk : ExitFailed;
}

// ---- verify -------------------------------------------------------------

int RunVerify(bool json, const std::string& path, CommandIo& io)
{
    auto b = LoadBootstrap(io, path, "bootstrap");
    if (!b)
        return ExitUsage;
    if (!CheckIsBootstrap(io, *b, path, "verify"))
        return ExitFailed;
    PayloadReport report = SurveyPayloads(b->directory);
    struct Checked {
        std::string name;  // resource name
        Unpacked result;   // what the bootstrap would make of it
    };
    std::vector<Checked> checked;
    int bad = 0;
    for (size_t i = 0; i < NamedPayloadCount; i++) {
        // A payload whose language depends on the machine is bad: its
        // warning says why.
        bad += report.named[i].machineDependent ? 1 : 0;
        if (report.named[i].found == nullptr)
            continue;
        checked.push_back({StoredPayloadName(i), UnpackPayload(report.named[i].found->data)});
        bad += checked.back().result.problem.empty() ? 0 : 1;
    }
    const int good = int(std::count_if(checked.begin(), checked.end(),
                                       [](const Checked& c) { return c.result.problem.empty(); }));
    const bool hasInstaller = report.named[InstallPayloadRow].found != nullptr;
    const DigestCheck digests = CheckPayloadDigests(*b);
    const std::string tooLarge = LoaderLimitProblem(*b, report);
    std::vector<std::string> damaged;
    for (const Checked& c : checked)
        if (!c.result.problem.empty())
            damaged.push_back(c.name);
    const std::vector<std::string> failures = CheckFailures(report, damaged, digests, tooLarge);
    const bool ok = failures.empty();
    const char* noInstaller = "no INSTALL payload: the bootstrap would start nothing";
    if (json) {
        std::fprintf(io.out, "{\n  \"file\": %s,\n  \"ok\": %s,\n  \"installer\": %s,\n  \"payloads\": [",
                     JsonString(path).c_str(), ok ? "true" : "false",
                     hasInstaller ? "true" : "false");
        for (size_t i = 0; i < checked.size(); i++) {
            const Unpacked& u = checked[i].result;
            std::fprintf(io.out,
                         "%s\n    {\"name\": %s, \"ok\": %s, \"form\": %s, \"unpackedLength\": %u, "
                         "\"streamChecksumChecked\": %s, \"problem\": %s}",
                         i == 0 ? "" : ",", JsonString(checked[i].name).c_str(),
                         u.problem.empty() ? "true" : "false",
                         JsonString(u.check != PackedOk ? "bad" : u.Stored() ? "stored" : "compressed").c_str(),
                         unsigned(u.header.unpackedLength),
                         !u.Stored() && u.streamChecksumZero ? "false" : "true", JsonString(u.problem).c_str());
        }
        std::fprintf(io.out, "%s],\n  \"good\": %d,\n  \"bad\": %d,\n  \"packs\": %zu,\n  \"problem\": %s,\n  "
                     "%s,\n  \"loaderProblem\": %s,\n  \"problems\": %s,\n  \"warnings\": [",
                     checked.empty() ? "" : "\n  ", good, bad, report.packs.size(),
                     JsonString(hasInstaller ? "" : noInstaller).c_str(), DigestJson(digests).c_str(),
                     JsonString(tooLarge).c_str(), FailuresJson(failures).c_str());
        for (size_t i = 0; i < report.warnings.size(); i++)
            std::fprintf(io.out, "%s\n    %s", i == 0 ? "" : ",", JsonString(report.warnings[i]).c_str());
        std::fprintf(io.out, "%s]\n}\n", report.warnings.empty() ? "" : "\n  ");
    } else {
        for (const Checked& c : checked) {
            const Unpacked& u = c.result;
            if (!u.problem.empty()) {
                PrintError(io, "bad payload " + c.name + " in", path, u.problem);
                continue;
            }
            std::fprintf(io.out, "%-10s ok (%s, %u bytes%s)\n", c.name.c_str(), u.Stored() ? "stored" : "compressed",
                         unsigned(u.header.unpackedLength),
                         !u.Stored() && u.streamChecksumZero ? ", stream checksum 0: unchecked" : "");
        }
        if (!hasInstaller)
            PrintError(io, "bad bootstrap", path, noInstaller);
        if (!tooLarge.empty())
            PrintError(io, "bad bootstrap", path, tooLarge);
        PrintDigestProblems(io, path, digests);
        if (!digests.recorded)
            std::fprintf(io.out, "%s\n", kNoDigestRecord);
        else if (digests.Sound())
            std::fprintf(io.out, "%zu payload%s match the digests build recorded\n", digests.entries,
                         digests.entries == 1 ? "" : "s");
        for (const std::string& w : report.warnings)
            PrintError(io, "warning", path, w);
        std::fprintf(io.out, "%d packed payload%s ok, %d bad; %zu numbered pack%s\n", good,
                     good == 1 ? "" : "s", bad, report.packs.size(), report.packs.size() == 1 ? "" : "s");
        if (!ok) {
            std::fflush(io.out);
            PrintCheckFailures(io, path, failures);
        }
    }
    return ok ? ExitOk : ExitFailed;
}

// ---- extract ------------------------------------------------------------

// One file to write, in staging order. Its name is a constant or a pack
// number, never taken from the file: nothing lands outside the folder.
struct Target {
    std::string name;                 // file name inside dir
    std::string resource;             // its resource name
    const pe::ResourceView* source;   // its resource
    bool packed;                      // a packed block (else raw)
};

// The files to write, in staging order. Their names are constants and
// the pack numbers, never taken from the file: nothing lands outside dir.
// A payload whose language depends on the user's machine is not written.
std::vector<Target> ExtractTargets(const PayloadReport& report)
{
    std::vector<Target> targets;
    for (size_t i = 0; i < NamedPayloadCount; i++)
        if (report.named[i].found != nullptr)
            targets.push_back({PayloadNames[i].fileName, StoredPayloadName(i), report.named[i].found, true});
    for (size_t i = 0; i < report.packs.size(); i++)
        if (report.packs[i].found != nullptr)
            targets.push_back({PackFileName(uint32_t(i + 1)), PackResourceName(uint32_t(i + 1)),
                               report.packs[i].found, false});
    return targets;
}

// What extract would write, added up before anything is: a packed
// payload's unpacked length (the most the bootstrap writes for it), a
// pack's bytes; refused when the folder's file system has less free.
bool RoomFor(CommandIo& io, const std::string& path, const std::filesystem::path& dir,
             const std::vector<Target>& targets)
{
    uint64_t total = 0;
    for (const Target& t : targets) {
        if (!t.packed)
            total += t.source->data.size();
        else if (t.source->data.size() >= PackedHeaderSize)
            total += std::min<uint64_t>(ReadLe32(t.source->data.data() + 8), kMaxUnpackBytes);
    }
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

int RunExtract(bool force, const std::string& path, const std::filesystem::path& dir, CommandIo& io)
{
    auto b = LoadBootstrap(io, path, "bootstrap");
    if (!b)
        return ExitUsage;
    if (!CheckIsBootstrap(io, *b, path, "extract"))
        return ExitFailed;
    PayloadReport report = SurveyPayloads(b->directory);

    const std::vector<Target> targets = ExtractTargets(report);

    // Refuse before anything is written, so a refusal leaves dir unchanged.
    if (!RoomFor(io, path, dir, targets))
        return ExitUsage;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        PrintError(io, "cannot create folder", Utf8FromPath(dir), ec ? ec.message() : "not a folder");
        return ExitUsage;
    }
    for (const Target& t : targets) {
        std::filesystem::path file = dir / t.name;
        auto status = std::filesystem::symlink_status(file, ec);
        if (!std::filesystem::exists(status))
            continue;
        if (!force) {
            PrintError(io, "will not overwrite", Utf8FromPath(file), "file exists (use --force)");
            return ExitUsage;
        }
        if (std::filesystem::is_directory(status)) {
            PrintError(io, "cannot overwrite", Utf8FromPath(file), "is a folder");
            return ExitUsage;
        }
    }
    // Each payload that differs from the digest record is reported when it
    // is written, as a damaged packed payload is.
    const DigestCheck digests = CheckPayloadDigests(*b);
    const bool damaged = !digests.problem.empty() ||
                         std::any_of(digests.mismatches.begin(), digests.mismatches.end(), [](const DigestMismatch& m) {
                             return m.kind == DigestMismatch::Kind::Changed;
                         });
    int status = report.loaderMisses || damaged ? ExitFailed : ExitOk;
    PrintDigestProblems(io, path, DigestCheck{digests.recorded, digests.problem, digests.entries, {}});
    for (const Target& t : targets) {
        std::filesystem::path file = dir / t.name;
        std::string reason;
        std::span<const uint8_t> bytes = t.source->data;
        // One unpacked payload at a time: freed before the next is unpacked.
        Unpacked u;
        if (t.packed) {
            u = UnpackPayload(t.source->data);
            bytes = std::span<const uint8_t>(u.bytes.get(), u.length);
            if (!u.problem.empty()) {
                // The bootstrap writes an empty file for a block that fails
                // its checks or whose buffer it cannot get, and the unpacked
                // length of bytes (zeros where the decoder wrote none) after
                // a failed decode.
                PrintError(io, "cannot unpack " + t.resource + " in", path,
                           u.problem + (bytes.empty() ? "; " + t.name + " written empty"
                                                      : "; " + t.name + " written as the bootstrap would"));
                status = ExitFailed;
            }
        }
        if (!WriteInWindows(*b, Utf8FromPath(file), bytes, reason)) {
            PrintError(io, "cannot write", Utf8FromPath(file), reason);
            return ExitUsage;
        }
        for (const DigestMismatch& m : digests.mismatches)
            if (m.name == t.resource && m.kind == DigestMismatch::Kind::Changed)
                PrintError(io, std::string(t.packed ? "damaged payload " : "damaged pack ") + t.resource + " in", path,
                           MismatchReason(m) + "; " + t.name + " written as the bootstrap would");
        std::fprintf(io.out, "%-13s %10zu bytes\n", t.name.c_str(), bytes.size());
    }
    // A payload gone or added since the build changes no file written:
    // worth a warning, as the payloads the bootstrap never stages are.
    for (const DigestMismatch& m : digests.mismatches)
        if (m.kind != DigestMismatch::Kind::Changed)
            PrintError(io, "warning", path, m.name + ": " + MismatchReason(m));
    for (const std::string& w : report.warnings)
        PrintError(io, "warning", path, w);
    return status;
}

}  // namespace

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
