// File names inside packboot are UTF-8 text on every platform. These turn
// them into std::filesystem paths and back: on Linux the bytes pass
// through unchanged; on Windows, whose file names are UTF-16, a folder such
// as "Müller Spiele" is opened under its own name rather than through the
// ANSI code page, which cannot spell every name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace packboot
