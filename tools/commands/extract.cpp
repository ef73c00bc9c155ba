// packboot extract: writes what the bootstrap would stage, named by the
// payload contract or a pack number and never by the file, into a folder.
// Nothing here calls exit(); the command returns its status.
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
#include "tools/io/native_path.h"
#include "tools/io/output_file.h"
#include "tools/main/commands.h"
#include "tools/text/json.h"
#include "tools/text/printable.h"
#include "tools/text/text_out.h"

namespace packboot {

namespace {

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
    if (const std::string device = DeviceNameProblem(Utf8FromPath(dir)); !device.empty()) {
        PrintError(io, "cannot create folder", Utf8FromPath(dir), device);
        return false;
    }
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
    PrintText(io.Report(), "%-13s %10zu bytes\n", t.name.c_str(), bytes.size());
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
    AddDuplicateFailures(facts, failures);
    AddDigestFailures(digests, true, failures);
    status = failures.empty() ? ExitOk : ExitFailed;
    PrintRecordProblem(io, path, digests);
    PrintDuplicates(io, path, facts);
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
            PrintWarning(io, path + ": " + m.name + ": " + MismatchReason(m));
    PrintWarnings(io, path, facts);
    if (status == ExitFailed) {
        std::fflush(io.out);
        PrintCheckFailures(io, path, failures);
    }
    return status;
}

}  // namespace

CommandRunner SetUpExtractCommand(CLI::App& app)
{
    auto force = std::make_shared<bool>(false);
    app.add_flag("--force", *force, "overwrite files that are already in DIR");
    return [force](const std::vector<std::string>& operands, CommandIo& io) {
        return RunExtract(*force, operands[0], PathFromUtf8(operands[1]), io);
    };
}

}  // namespace packboot
