#include "tools/commands/build_request.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iterator>
#include <optional>

#include "tools/io/own_executable.h"
#include "tools/options/build_inputs.h"
#include "tools/text/ascii_case.h"

namespace packboot {

namespace {

// Checks what CLI11 cannot: the level and the KEY=VALUE texts, which are
// planned here (warnings for repeated keys and versions that are not four
// numbers). base holds the texts of a project file: those whose key the
// command line gives too are replaced without a warning.
bool CheckBuildRequest(BuildRequest& request, CommandIo& io, int& level, const VersionTexts& base)
{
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
    VersionTexts kept;
    for (const auto& text : base)
        if (std::none_of(given.begin(), given.end(),
                         [&](const auto& g) { return EqualIgnoringAsciiCase(g.first, text.first); }))
            kept.push_back(text);
    given.insert(given.begin(), kept.begin(), kept.end());
    std::vector<std::string> warnings;
    request.versionTexts = PlanVersionTexts(given, warnings);
    for (const std::string& w : warnings)
        PrintWarning(io, w);
    return true;
}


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
    AddLevelOptions(app, request.level);
    app.add_flag("--strip-signature", request.stripSignature,
                 "drop the stub's Authenticode signature (sign the output afterwards)");
}

bool OutputIsNoInput(CommandIo& io, const BuildRequest& request)
{
    std::vector<std::string> inputs = {request.stub, request.icon};
    inputs.insert(inputs.end(), request.namedInputs.begin(), request.namedInputs.end());
    inputs.insert(inputs.end(), request.packs.begin(), request.packs.end());
    return CheckOutputIsNoInput(io, request.output, inputs);
}

bool CompleteBuildRequest(BuildRequest& request, const std::vector<std::string>& operands,
                          CommandIo& io, int& level)
{
    if (!operands.empty() && !request.from.empty()) {
        UsageError(io, "a project file and --from exclude each other");
        return false;
    }
    const bool levelGiven = LevelGiven(request.level);
    std::optional<BuildInputs> base;
    std::string error;
    if (!operands.empty()) {
        base = ReadProjectFile(operands[0], error);
        if (!base) {
            PrintError(io, "cannot use project file", operands[0], error);
            return false;
        }
    } else if (!request.from.empty()) {
        std::vector<std::string> warnings;
        base = ReadPayloadFolder(request.from, warnings, error);
        if (!base) {
            PrintError(io, "cannot use payload folder", request.from, error);
            return false;
        }
        for (const std::string& w : warnings)
            PrintWarning(io, "payload folder " + request.from + ": " + w);
    }
    if (base) {
        for (size_t i = 0; i < NamedPayloadCount; i++)
            if (request.namedInputs[i].empty())
                request.namedInputs[i] = base->named[i];
        if (request.packs.empty())
            request.packs = base->packs;
        if (request.icon.empty())
            request.icon = base->icon;
        if (request.stub.empty())
            request.stub = base->stub;
        if (request.output.empty())
            request.output = base->output;
    }
    if (request.output.empty()) {
        UsageError(io, "-o OUT is required");
        return false;
    }
    if (request.stub.empty())
        request.stub = FindInstalledStub(OwnExecutablePath());
    if (request.stub.empty()) {
        UsageError(io, std::string("--stub is required: no ") + kStubName +
                           " beside packboot or in ../share/packboot/");
        return false;
    }
    if (!CheckBuildRequest(request, io, level, base ? base->versionTexts : VersionTexts{}))
        return false;
    // A project or folder build is a publisher's release: the smallest
    // output unless a level is chosen.
    if (!levelGiven && base)
        level = base->level.value_or(kBestLevel);
    return true;
}

}  // namespace packboot
