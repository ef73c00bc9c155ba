#include "tools/commands/build_request.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>

#include "tools/io/native_path.h"
#include "tools/pe/version_block.h"
#include "tools/io/own_executable.h"
#include "tools/options/payload_folder.h"
#include "tools/options/project_file.h"
#include "tools/text/ascii_case.h"

namespace packboot {

namespace {

namespace fs = std::filesystem;

// Checks what CLI11 cannot: the level and the KEY=VALUE texts, which are
// planned here (warnings for repeated keys and versions that are not four
// numbers). base holds the texts of a project file: those whose key the
// command line gives too are replaced without a warning.
bool CheckBuildRequest(BuildRequest& request, CommandIo& io, int& level, const BuildInputs* inputs,
                       const std::string& project)
{
    const VersionTexts base = inputs ? inputs->versionTexts : VersionTexts{};
    if (!ResolveLevel(request.level, io, level))
        return false;
    if (!request.oldVersionArgs.empty())
        PrintWarning(io, "--version KEY=VALUE is deprecated and will go; use --version-text KEY=VALUE");
    VersionTexts given;
    for (const auto* list : {&request.oldVersionArgs, &request.versionArgs}) {
        for (const std::string& text : *list) {
            size_t eq = text.find('=');
            if (eq == std::string::npos || eq == 0) {
                UsageError(io, "--version-text needs KEY=VALUE, not " + text);
                return false;
            }
            given.push_back({text.substr(0, eq), text.substr(eq + 1)});
        }
    }
    if (!request.fileVersion.empty() && !pe::IsFourPartVersion(request.fileVersion)) {
        UsageError(io, "--file-version needs four numbers 0 to 65535 such as 1.2.0.0, not " +
                           request.fileVersion);
        return false;
    }
    VersionTexts kept;
    std::vector<std::string> origins;  // of the kept texts, then "" for each of the command line's
    for (size_t i = 0; i < base.size(); i++) {
        const auto& text = base[i];
        if (std::none_of(given.begin(), given.end(),
                         [&](const auto& g) { return EqualIgnoringAsciiCase(g.first, text.first); })) {
            kept.push_back(text);
            const bool lineKnown = inputs && i < inputs->versionTextLines.size();
            origins.push_back(lineKnown ? project + " line " + std::to_string(inputs->versionTextLines[i]) : "");
        }
    }
    given.insert(given.begin(), kept.begin(), kept.end());
    origins.resize(given.size());
    // The numbers alone also give the FileVersion text when none is given.
    const auto isFileVersion = [](const auto& t) { return EqualIgnoringAsciiCase(t.first, "FileVersion"); };
    if (!request.fileVersion.empty() && std::none_of(given.begin(), given.end(), isFileVersion))
        given.push_back({"FileVersion", request.fileVersion});
    std::vector<std::string> warnings;
    request.versionTexts = PlanVersionTexts(given, warnings, !request.fileVersion.empty(), origins);
    for (const std::string& w : warnings)
        PrintWarning(io, w);
    return true;
}


// A project build: the output's folder is there (the file names it
// relative to itself).
bool CheckProjectRequest(CommandIo& io, const BuildRequest& request, const std::string& project,
                         const BuildInputs& base)
{
    const fs::path folder = PathFromUtf8(request.output).parent_path();
    std::error_code ec;
    // An output that differs from the project file's came from -o and is not checked here. A bare
    // name such as "out.exe" has an empty parent path, meaning the current folder. With ec, a
    // failed lookup counts as no folder instead of throwing.
    if (request.output == base.output && !folder.empty() && !fs::is_directory(folder, ec)) {
        PrintError(io, "cannot use project file", project,
                   "line " + std::to_string(base.outputLine) + ": output: no such folder " +
                       Utf8FromPath(folder));
        return false;
    }
    return true;
}

// A folder build: the installer given by the folder or the command line,
// and an output outside the folder, where the next build would take it
// for a file of the folder. ExitOk, or the usage error printed.
int CheckFolderRequest(CommandIo& io, const BuildRequest& request)
{
    if (request.namedInputs[InstallPayloadRow].empty()) {
        PrintError(io, "cannot use payload folder", request.from,
                   std::string("no ") + PayloadNames[InstallPayloadRow].fileName +
                       " (put the installer there, or give --install)");
        return ExitUsage;
    }
    std::error_code ec;
    // weakly_canonical resolves links and dots in the part of the path that exists, so an output
    // not yet written can still be compared with the folder.
    const fs::path folder = fs::weakly_canonical(PathFromUtf8(request.from), ec);
    const fs::path output = fs::weakly_canonical(PathFromUtf8(request.output), ec);
    // Climbs from the output's folder to the root: for folder /w/in, the output /w/in/sub/out.exe
    // is tried as /w/in/sub, then /w/in, which matches. Whole paths are compared, so /w/in2 is not
    // taken for /w/in.
    for (fs::path p = output.parent_path(); !ec && !p.empty(); p = p.parent_path()) {
        if (p == folder) {
            PrintError(io, "cannot write", request.output,
                       "it is inside the payload folder " + request.from +
                           ", where the next build would take it for a payload; write it elsewhere");
            return ExitUsage;
        }
        // The root is its own parent path; without this break the loop would never end.
        if (p == p.parent_path())
            break;
    }
    return ExitOk;
}

// The resolved level cannot show whether it was chosen or is the default, so the choice itself is
// asked before a project file's level may take over.
bool LevelGiven(const LevelChoice& choice)
{
    return !choice.level.empty() || choice.best ||
           std::any_of(std::begin(choice.shortLevels), std::end(choice.shortLevels),
                       [](unsigned n) { return n != 0; });
}

}  // namespace

void DeclareBuildOptions(CLI::App& app, BuildRequest& request)
{
    app.add_option("--stub", request.stub,
                   "the bootstrap stub to start from (default: the installed stub)")
        ->type_name("STUB");
    app.add_option("-o,--output", request.output,
                   "the bootstrap to write (required unless the project file names it)")
        ->type_name("OUT");
    app.add_option("--from", request.from,
                   "take the payloads from a folder laid out as the bootstrap stages them")
        ->type_name("DIR");
    for (size_t i = 0; i < NamedPayloadCount; i++)
        app.add_option(PayloadNames[i].option, request.namedInputs[i],
                       std::string("the file staged as ") + PayloadNames[i].fileName)
            ->type_name("FILE");
    app.add_option("--pack", request.packs, "a data pack, carried unchanged and staged as 1, 2, ...")
        ->type_name("FILE");
    app.add_option("--icon", request.icon, "replace the icon with the images of a .ico file")
        ->type_name("F.ico");
    app.add_option("--version-text", request.versionArgs,
                   "set a text of the version block; the stub's texts are all replaced")
        ->type_name("KEY=VALUE");
    app.add_option("--version", request.oldVersionArgs, "old spelling of --version-text")
        ->type_name("KEY=VALUE");
    app.add_option("--file-version", request.fileVersion,
                   "the version numbers Windows shows, four numbers such as 1.2.0.0, whatever the "
                   "FileVersion text says (default: from a FileVersion text of four numbers)")
        ->type_name("N.N.N.N");
    AddLevelOptions(app, request.level);
    app.add_flag("--strip-signature", request.stripSignature,
                 "drop the stub's Authenticode signature (sign the output afterwards)");
    app.add_flag("--require-signed", request.requireSigned,
                 "refuse an installer or uninstaller whose signature does not cover it (release builds)");
    app.add_flag("--pass-through", request.passThrough,
                 "hand the bootstrap's arguments to the installer and end with its exit code, "
                 "showing nothing (for deployment tools; default: arguments ignored, exit code 0)");
}

bool OutputIsNoInput(CommandIo& io, const BuildRequest& request)
{
    // The project file counts as an input too, since writing the output over it would lose it.
    // Fields not given go into the list as empty names.
    std::vector<std::string> inputs = {request.stub, request.icon, request.project};
    inputs.insert(inputs.end(), request.namedInputs.begin(), request.namedInputs.end());
    inputs.insert(inputs.end(), request.packs.begin(), request.packs.end());
    return CheckOutputIsNoInput(io, request.output, inputs);
}

namespace {

// The inputs of a project file (the operand) or a payload folder (--from),
// nothing when neither is given; ExitOk, or ExitUsage with the fault printed.
int ReadBaseInputs(BuildRequest& request, const std::vector<std::string>& operands, CommandIo& io,
                   std::optional<BuildInputs>& base)
{
    std::string error;
    if (!operands.empty()) {
        // Recorded for OutputIsNoInput, which sees only the request and not the operands.
        request.project = operands[0];
        // The last argument says whether the command line already names the installer. It has to
        // be worked out here, before TakeOpenInputs can fill that row from the file.
        base = ReadProjectFile(operands[0], error, !request.namedInputs[InstallPayloadRow].empty());
        if (base)
            return ExitOk;
        PrintError(io, "cannot use project file", operands[0], error);
        return ExitUsage;
    }
    if (!request.from.empty()) {
        std::vector<std::string> warnings;
        base = ReadPayloadFolder(request.from, warnings, error);
        if (!base) {
            PrintError(io, "cannot use payload folder", request.from, error);
            return ExitUsage;
        }
        for (const std::string& w : warnings)
            PrintWarning(io, "payload folder " + request.from + ": " + w);
    }
    // Also reached with neither source given; base is then still empty, which the caller must test
    // before using it.
    return ExitOk;
}

// What the command line left open, from base.
void TakeOpenInputs(BuildRequest& request, const BuildInputs& base)
{
    for (size_t i = 0; i < NamedPayloadCount; i++)
        if (request.namedInputs[i].empty())
            request.namedInputs[i] = base.named[i];
    if (request.packs.empty())
        request.packs = base.packs;
    if (request.icon.empty())
        request.icon = base.icon;
    if (request.stub.empty())
        request.stub = base.stub;
    if (request.output.empty())
        request.output = base.output;
    if (request.fileVersion.empty())
        request.fileVersion = base.fileVersion;
    request.passThrough = request.passThrough || base.passThrough;
}

}  // namespace

int CompleteBuildRequest(BuildRequest& request, const std::vector<std::string>& operands, CommandIo& io,
                         int& level)
{
    if (!operands.empty() && !request.from.empty())
        return UsageError(io, "a project file and --from exclude each other");
    const bool levelGiven = LevelGiven(request.level);
    std::optional<BuildInputs> base;
    if (int status = ReadBaseInputs(request, operands, io, base); status != ExitOk)
        return status;
    if (base)
        TakeOpenInputs(request, *base);
    if (request.output.empty())
        return UsageError(io, "-o OUT is required");
    if (!operands.empty() && !CheckProjectRequest(io, request, operands[0], *base))
        return ExitUsage;
    if (!request.from.empty())
        if (int status = CheckFolderRequest(io, request); status != ExitOk)
            return status;
    if (request.stub.empty())
        request.stub = FindInstalledStub(OwnExecutablePath());
    if (request.stub.empty())
        return UsageError(io, std::string("--stub is required: no ") + kStubName +
                                  " beside packboot or in ../share/packboot/");
    if (!CheckBuildRequest(request, io, level, base ? &*base : nullptr, operands.empty() ? "" : operands[0]))
        return ExitUsage;
    // The command line's level, else the project file's, else the one
    // default of every route.
    if (!levelGiven && base && base->level)
        level = *base->level;
    return ExitOk;
}

}  // namespace packboot
