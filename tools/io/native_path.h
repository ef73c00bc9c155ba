// File names inside packboot are UTF-8 text on every platform. These turn
// them into std::filesystem paths and back: on Linux the bytes pass
// through unchanged; on Windows, whose file names are UTF-16, a folder such
// as "Müller Spiele" is opened under its own name rather than through the
// ANSI code page, which cannot spell every name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/text/device_names.h"

namespace packboot {

inline std::filesystem::path PathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Why path cannot be taken as a file here, or "". On Windows a path whose
// last name is a reserved device name (CON, AUX, COM1, ..., with any
// extension, in any case) opens the device instead; a device is reached on
// purpose only through the device namespace ("\\.\NUL", "\\.\pipe\NAME"),
// which is taken as it is, and so is a path in the "\\?\" form, which
// names files exactly. Elsewhere every name is a file's.
inline std::string DeviceNameProblem(std::string_view path)
{
#ifdef _WIN32
    if (path.starts_with("\\\\.\\") || path.starts_with("\\\\?\\"))
        return "";
    const std::string device = ReservedDeviceName(path);
    if (!device.empty())
        return device + " is the name of a Windows device, not of a file (\\\\.\\" + device + " is the device)";
#else
    (void)path;
#endif
    return "";
}

}  // namespace packboot
