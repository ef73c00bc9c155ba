// Reading icon files and turning them into icon resources. See icon_file.h.
#include "tools/pe/icon_file.h"

#include <algorithm>
#include <set>

#include "tools/pe/pe_file.h"

namespace packboot::pe {

// Turns the bytes of an icon file into IconImage values, and swaps a group of icons in a resource
// list for such images. ParseIconFile copies each image's bytes out, so its result does not depend
// on the input buffer. ReplaceIconGroup works in an order that matters: it collects the numbers
// the old group names, erases the group and those images, and then looks for free numbers, so that
// the erased ones can be used again. The two functions share no state.
std::optional<std::vector<IconImage>> ParseIconFile(const std::vector<uint8_t>& bytes,
                                                    std::string& error)
{
    if (bytes.size() < kIconDirSize || Get16(bytes, 0) != 0 || Get16(bytes, 2) != kIconFileType) {
        error = "not an icon file (no icon directory)";
        return std::nullopt;
    }
    uint32_t count = Get16(bytes, 4);
    if (count == 0) {
        error = "icon file holds no image";
        return std::nullopt;
    }
    // Checked in 64 bits before an entry is read: two images need 6 + 2 * 16 = 38 bytes.
    if (kIconDirSize + uint64_t(count) * kIconFileEntrySize > bytes.size()) {
        error = "truncated icon file: the directory runs past the end";
        return std::nullopt;
    }
    std::vector<IconImage> images;
    for (uint32_t i = 0; i < count; i++) {
        size_t at = kIconDirSize + size_t(i) * kIconFileEntrySize;
        IconImage image;
        image.width = bytes[at];
        image.height = bytes[at + 1];
        image.colorCount = bytes[at + 2];
        image.planes = Get16(bytes, at + 4);
        image.bitCount = Get16(bytes, at + 6);
        uint32_t size = Get32(bytes, at + 8);
        uint32_t offset = Get32(bytes, at + 12);
        // The sum is taken in 64 bits: offset 0xFFFFFFFF plus size 2 would wrap to 1 in 32 bits
        // and pass.
        if (size == 0 || uint64_t(offset) + size > bytes.size()) {
            error = "truncated icon file: image " + std::to_string(i + 1) + " runs past the end";
            return std::nullopt;
        }
        image.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
        images.push_back(std::move(image));
    }
    return images;
}

void ReplaceIconGroup(std::vector<Resource>& resources, uint16_t groupId,
                      const std::vector<IconImage>& images, uint16_t language)
{
    const ResourceKey groupType = ResourceKey::Number(kTypeGroupIcon);
    const ResourceKey iconType = ResourceKey::Number(kTypeIcon);
    const ResourceKey groupName = ResourceKey::Number(groupId);
    std::set<uint16_t> oldImages;
    bool sawGroup = false;
    for (const Resource& r : resources) {
        if (!(r.type == groupType && r.name == groupName))
            continue;
        // The first match sets the language of all that is added; later matches still give up
        // their images.
        if (!sawGroup)
            language = r.language;
        sawGroup = true;
        // A last entry cut short is left out: 40 bytes of data hold entries at 6 and 20, and 34 +
        // 14 runs past the end.
        for (size_t at = kIconDirSize; at + kIconGroupEntrySize <= r.data.size(); at += kIconGroupEntrySize)
            oldImages.insert(Get16(r.data, at + 12));
    }
    std::erase_if(resources, [&](const Resource& r) {
        if (r.type == groupType && r.name == groupName)
            return true;
        // Images are matched by number, whatever their language; those named by text stay, as a
        // group entry can hold only a number.
        return r.type == iconType && !r.name.isText && oldImages.count(r.name.id) != 0;
    });
    std::set<uint16_t> used;
    for (const Resource& r : resources)
        if (r.type == iconType && !r.name.isText)
            used.insert(r.name.id);
    Resource group;
    group.type = groupType;
    group.name = groupName;
    group.language = language;
    group.data.assign(kIconDirSize + kIconGroupEntrySize * images.size(), 0);
    Put16(group.data, 2, kIconFileType);
    Put16(group.data, 4, uint16_t(images.size()));
    uint16_t next = 1;
    for (size_t i = 0; i < images.size(); i++) {
        // With 1 and 3 still taken, three new images get 2, 4 and 5.
        while (used.count(next) != 0)
            next++;
        used.insert(next);
        const IconImage& image = images[i];
        size_t at = kIconDirSize + i * kIconGroupEntrySize;
        group.data[at] = image.width;
        group.data[at + 1] = image.height;
        group.data[at + 2] = image.colorCount;
        Put16(group.data, at + 4, image.planes);
        Put16(group.data, at + 6, image.bitCount);
        Put32(group.data, at + 8, uint32_t(image.data.size()));
        // The file entry's 32-bit offset gives way to the 16-bit number of the RT_ICON resource,
        // hence 14 bytes an entry against 16.
        Put16(group.data, at + 12, next);
        Resource icon;
        icon.type = iconType;
        icon.name = ResourceKey::Number(next);
        icon.language = language;
        icon.data = image.data;
        resources.push_back(std::move(icon));
    }
    resources.push_back(std::move(group));
}

}  // namespace packboot::pe
