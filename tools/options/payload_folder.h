// The payload folder of `packboot build --from DIR`, read into the
// BuildInputs record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/options/build_inputs.h"

namespace packboot {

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
