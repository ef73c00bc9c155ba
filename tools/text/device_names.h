// The names Windows keeps for its devices in every folder: a path whose
// last name is CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9, in any
// case and with or without an extension ("aux.txt", "Com1.tar.gz", "nul ."),
// opens the device, not a file. packboot.exe refuses such a path as an
// input, an output or a folder to extract into, before it is opened.
// Platform-free, so that the rule is tested on every system.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tools/text/ascii_case.h"

namespace packboot {

// The device the last name of path stands for, in capitals ("COM1"), or ""
// when it names none. Both "\" and "/" separate names, and a drive ("C:")
// is not part of the name.
inline std::string ReservedDeviceName(std::string_view path)
{
    const size_t slash = path.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (slash == std::string_view::npos && name.size() >= 2 && name[1] == ':')
        name.remove_prefix(2);
    // The device is the name up to its first dot, spaces at its end ignored.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    const std::string upper = UpperAscii(std::string(name));
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kPlain)
        if (upper == device)
            return upper;
    if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
        upper[3] <= '9')
        return upper;
    return "";
}

}  // namespace packboot
