// Where `packboot build` can take its inputs from besides the command line:
// a project file (build PROJECT.toml) and a payload folder laid out as the
// bootstrap stages it (build --from DIR). Both give the same record, which
// the command line then overrides option by option.
//
// Project file (TOML; every path relative to the file's folder):
//
//   output = "out/setup.exe"          # required
//   stub = "bootstrap-stub.exe"       # optional: the installed stub by default
//   level = 9                         # optional: 1..9
//   file-version = "1.2.0.0"          # optional: the numbers Windows shows
//   icon = "art/product.ico"          # optional
//   [payloads]
//   install = "bin/Install.exe"       # required, here or as --install
//   uninstall = "bin/UnInstall.exe"   # optional, as are settings and logo
//   settings = "Settings"
//   logo = "art/logo.bmp"
//   packs = ["data/base.pak", "data/extra.pak"]   # staged as 1, 2, ...
//   [version]                         # any version-block texts
//   ProductName = "My Add-on"
//
// Unknown keys and tables, values of the wrong type, a missing output and
// a named file that does not exist are errors that give the line, and so
// is a missing payloads.install unless the command line gives one.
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
};

// Reads the project file at path (UTF-8). The paths in the result are
// resolved against the file's folder. On failure returns nothing and sets
// error to one line, "line N: ..." where the fault has a line. The file
// must name the installer unless installGiven (the command line does).
std::optional<BuildInputs> ReadProjectFile(const std::string& path, std::string& error,
                                           bool installGiven = false);
// The same for the file's text, as read from path.
std::optional<BuildInputs> ParseProjectText(std::string_view text, const std::string& path,
                                            std::string& error, bool installGiven = false);

// Reads a payload folder: Install.exe, UnInstall.exe, Settings, logo.bmp
// and the packs 1, 2, ... (names matched without regard to case). Any
// other entry is left out with a line in warnings. A gap in the pack
// numbers, a name of digits that is not a plain decimal pack number ("02"),
// two entries that differ only in case or a dir that is not a folder are
// errors. A payload the folder lacks (Install.exe too) is left empty: the
// command line may give it.
std::optional<BuildInputs> ReadPayloadFolder(const std::string& dir,
                                             std::vector<std::string>& warnings, std::string& error);

}  // namespace packboot
