// Reads a whole file for the benchmark programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Appends the bytes of path to bytes; false when it cannot be opened.
inline bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}
