// The project file of `packboot build PROJECT.toml`, read into the
// BuildInputs record.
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

#include <optional>
#include <string>
#include <string_view>

#include "tools/options/build_inputs.h"

namespace packboot {

// Reads the project file at path (UTF-8). The paths in the result are
// resolved against the file's folder. On failure returns nothing and sets
// error to one line, "line N: ..." where the fault has a line. The file
// must name the installer unless installGiven (the command line does).
std::optional<BuildInputs> ReadProjectFile(const std::string& path, std::string& error,
                                           bool installGiven = false);
// The same for the file's text, as read from path.
std::optional<BuildInputs> ParseProjectText(std::string_view text, const std::string& path,
                                            std::string& error, bool installGiven = false);

}  // namespace packboot
