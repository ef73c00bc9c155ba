// Whole-file input and output for the packboot commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace packboot {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason);
// Writes through a temporary file in the same folder and renames it into
// place, so a failed write never leaves a half-written OUT behind.
bool WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t length,
                    std::string& reason);

}  // namespace packboot
