// What `packboot build` is asked to do: its options, declared on the
// command line, then completed from a project file or a payload folder
// (tools/options/) and checked before anything is read or written.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "payload/payload_names.h"
#include "tools/commands/version_texts.h"
#include "tools/main/commands.h"
#include "tools/options/compression_options.h"

namespace packboot {

struct BuildRequest {
    std::string stub;                           // --stub
    std::string output;                         // -o
    std::array<std::string, NamedPayloadCount> namedInputs;  // per row of PayloadNames; "" when not given
    std::vector<std::string> packs;             // --pack, in order
    std::string icon;                           // --icon, "" when not given
    std::vector<std::string> versionArgs;       // --version-text KEY=VALUE, as given
    std::vector<std::string> oldVersionArgs;    // --version KEY=VALUE, the old spelling
    VersionTexts versionTexts;                  // the texts to write, from both
    std::string fileVersion;                    // --file-version N.N.N.N, "" when not given
    LevelChoice level;                          // --level / --best / -1 ... -9
    bool stripSignature = false;                // --strip-signature
    bool requireSigned = false;                 // --require-signed
    bool passThrough = false;                   // --pass-through, or the project file's key
    std::string from;                           // --from DIR, "" when not given
    std::string project;                        // the project file, "" when none
};

void DeclareBuildOptions(CLI::App& app, BuildRequest& request);

// Fills what the command line left open from a project file (the operand)
// or a payload folder (--from): the command line overrides them option by
// option, and its version texts are set after theirs. Without either, the
// command line alone is the request. Then the stub defaults to the
// installed one and the output must be known. Returns ExitOk, or the
// exit status of the refusal it has printed.
int CompleteBuildRequest(BuildRequest& request, const std::vector<std::string>& operands,
                         CommandIo& io, int& level);

// Refuses an output that is one of the inputs: the input would be lost.
bool OutputIsNoInput(CommandIo& io, const BuildRequest& request);

}  // namespace packboot
