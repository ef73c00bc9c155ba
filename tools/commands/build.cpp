// packboot build: a bootstrap from a stub and the publisher's files, as a
// pipeline of named steps. Each step prints its own refusal and gives its
// exit status; the steps live beside this file: the request completed from
// a project file or folder (build_request), the checks before a byte is
// written (build_checks), the resources of the output (build_resources)
// and the writing (build_output). The payload names come from
// payload/payload_names.h.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "tools/commands/build_checks.h"
#include "tools/commands/build_output.h"
#include "tools/commands/build_request.h"
#include "tools/commands/build_resources.h"
#include "tools/io/output_file.h"
#include "tools/main/commands.h"
#include "tools/text/printable.h"
#include "tools/text/text_out.h"

namespace packboot {

namespace {

// Threads and memory from the command line, the level as the request
// completed it.
bool ChooseEncoder(const BuildRequest& request, int level, CommandIo& io, EncoderOptions& encoder)
{
    if (!ResolveEncoderOptions(request.level, io, encoder))
        return false;
    encoder.level = level;
    return true;
}

// A bootstrap that would start nothing is refused, whatever the route.
bool InstallerGiven(CommandIo& io, const BuildRequest& request)
{
    if (!request.namedInputs[InstallPayloadRow].empty())
        return true;
    PrintError(io, "cannot build", request.output,
               "no --install: the bootstrap would start nothing (give --install INSTALLER)");
    return false;
}

// The output is opened before the compression, so a path that cannot be
// written is reported first and an interruption leaves nothing behind.
bool OpenOutput(CommandIo& io, const BuildRequest& request, OutputFile& output)
{
    std::string reason;
    if (output.Open(request.output, reason, OutputFile::Existing::WriteIntoSpecial, io.out))
        return true;
    PrintError(io, "cannot write", request.output, reason);
    return false;
}

// "packboot: built OUT: N bytes; payloads ...; K packs", unless -q.
void PrintBuilt(CommandIo& io, const BuildRequest& request, uint64_t size, const std::string& payloadSizes)
{
    if (!io.quiet)
        PrintText(io.err, "packboot: built %s: %llu bytes; payloads %s; %zu pack%s\n",
                  Printable(request.output, io.utf8Text).c_str(), static_cast<unsigned long long>(size),
                  payloadSizes.c_str(), request.packs.size(), request.packs.size() == 1 ? "" : "s");
}

int RunBuild(BuildRequest& request, const std::vector<std::string>& operands, CommandIo& io)
{
    int level = kDefaultLevel;
    if (int status = CompleteBuildRequest(request, operands, io, level); status != ExitOk)
        return status;
    EncoderOptions encoder;
    if (!ChooseEncoder(request, level, io, encoder) || !InstallerGiven(io, request))
        return ExitUsage;
    if (!OutputIsNoInput(io, request))
        return ExitFailed;
    int status = ExitOk;
    auto stub = LoadBootstrap(io, request.stub, "stub", status);
    if (!stub)
        return status;
    auto placement = CheckStub(io, request, *stub, status);
    if (!placement)
        return status;
    // Every input is measured, and the sizes refused, before any is read.
    uint64_t kept = 0;
    auto resources = StubResources(io, request, *stub, kept);
    if (!resources)
        return ExitFailed;
    InputSizes sizes;
    if (!MeasureInputs(io, request, sizes))
        return ExitUsage;
    if (!SizesFit(io, request, sizes, kept, status))
        return status;
    if (!MemoryHoldsPayloads(io, request, sizes, encoder))
        return ExitUsage;
    OutputFile output;
    if (!OpenOutput(io, request, output))
        return ExitUsage;
    std::string payloadSizes;
    if (int added = AddPayloads(io, request, encoder, *resources, payloadSizes); added != ExitOk)
        return added;
    AddRunMode(request, *resources);
    WarnAboutStubIdentity(io, request, *resources);
    if (int applied = ApplyIconAndVersion(io, request, *resources); applied != ExitOk)
        return applied;
    uint64_t size = 0;
    if (int written = WriteBootstrap(io, request, *stub, *placement, std::move(*resources), sizes, output, size);
        written != ExitOk)
        return written;
    PrintBuilt(io, request, size, payloadSizes);
    return ExitOk;
}

}  // namespace

CommandRunner SetUpBuildCommand(CLI::App& app)
{
    auto request = std::make_shared<BuildRequest>();
    DeclareBuildOptions(app, *request);
    return [request](const std::vector<std::string>& operands, CommandIo& io) {
        return RunBuild(*request, operands, io);
    };
}

}  // namespace packboot
