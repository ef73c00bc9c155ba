// What `packboot build` can take from besides the command line: a project
// file (build PROJECT.toml, project_file.h) and a payload folder laid out
// as the bootstrap stages it (build --from DIR, payload_folder.h). Both
// give this one record, which the command line then overrides option by
// option.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "payload/payload_names.h"

namespace packboot {

struct BuildInputs {
    std::string output;                         // "" when not given
    size_t outputLine = 0;                      // the project file's line of output; 0 if none
    std::string stub;                           // "" when not given
    std::optional<int> level;                   // compression level 1..9
    std::string fileVersion;                    // file-version, "" when not given
    std::string icon;                           // "" when not given
    std::array<std::string, NamedPayloadCount> named;  // per row of PayloadNames; "" when not given
    std::vector<std::string> packs;             // staged as 1, 2, ... in this order
    std::vector<std::pair<std::string, std::string>> versionTexts;  // in the file's order
    std::vector<size_t> versionTextLines;       // the project file's line of each text; none from a folder
    bool passThrough = false;                   // pass-through = true: the run mode of that name
};

}  // namespace packboot
