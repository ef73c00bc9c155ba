// Whole files read and written as bytes. Test code only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace packboot::test {

// The whole file, or nothing when it cannot be opened.
inline std::optional<std::vector<uint8_t>> ReadBytesIfThere(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The whole file; empty when it cannot be opened.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    return ReadBytesIfThere(path).value_or(std::vector<uint8_t>{});
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace packboot::test
