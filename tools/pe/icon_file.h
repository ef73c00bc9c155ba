// Icon files (.ico) and the icon resources made from them: a group
// (RT_GROUP_ICON) listing the images, and one RT_ICON resource per image.
// ParseIconFile checks the file's directory and image ranges;
// ReplaceIconGroup swaps a group and the images it names in a resource
// list. PNG-compressed images are carried as they are. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/pe/resource_tree.h"

namespace packboot::pe {

inline constexpr uint16_t kIconFileType = 1;        // ICONDIR.idType of an icon
inline constexpr uint32_t kIconDirSize = 6;         // ICONDIR / GRPICONDIR header
inline constexpr uint32_t kIconFileEntrySize = 16;  // ICONDIRENTRY in the file
inline constexpr uint32_t kIconGroupEntrySize = 14; // GRPICONDIRENTRY in the resource

struct IconImage {
    uint8_t width = 0;        // pixels, 0 meaning 256
    uint8_t height = 0;       // pixels, 0 meaning 256
    uint8_t colorCount = 0;   // palette entries, 0 when 256 or more
    uint16_t planes = 0;      // colour planes
    uint16_t bitCount = 0;    // bits per pixel
    std::vector<uint8_t> data;  // the image (a DIB without file header, or a PNG)
};

std::optional<std::vector<IconImage>> ParseIconFile(const std::vector<uint8_t>& bytes,
                                                    std::string& error);

// Removes group groupId (every language) and the RT_ICON images it names,
// then adds the new images under the lowest free icon numbers and a group
// groupId listing them, in the language the old group had (or language).
void ReplaceIconGroup(std::vector<Resource>& resources, uint16_t groupId,
                      const std::vector<IconImage>& images, uint16_t language);

}  // namespace packboot::pe
