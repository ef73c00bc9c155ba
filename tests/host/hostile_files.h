// Bootstraps made the way an attacker would make them, for the tests and
// for the figures of make bench: many numbered packs, packs that all share
// one data entry, and payloads whose headers claim the largest unpacked
// length. Test code only.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/packed_block.h"
#include "tests/support/pe_oracle.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"

namespace hostile {

using packboot::pe::Put16;
using packboot::pe::Put32;
using packboot::pe::Resource;
using packboot::pe::ResourceKey;

inline std::string PackName(uint32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "PACK%X", unsigned(n));
    return text;
}

// stub with its resource section replaced by makeSection(rva), where rva
// is where that section will be mapped. Empty on failure.
inline std::vector<uint8_t> WithSection(const std::vector<uint8_t>& stub,
                                        const std::function<std::vector<uint8_t>(uint32_t)>& makeSection)
{
    std::string error;
    auto file = packboot::pe::ParsePeFile(stub, error);
    if (!file)
        return {};
    auto placement = packboot::pe::PlanResourceRva(*file, error);
    if (!placement)
        return {};
    packboot::pe::RebuildOptions options;
    options.stripSignature = true;
    auto out = packboot::pe::RebuildResourceSection(*file, *placement, makeSection(placement->rva),
                                                    options, error);
    return out ? *out : std::vector<uint8_t>{};
}

// count numbered packs of their own dataSize bytes each, laid out by the
// tool's own writer.
inline std::vector<uint8_t> ManyPacks(const std::vector<uint8_t>& stub, uint32_t count, uint32_t dataSize)
{
    return WithSection(stub, [&](uint32_t rva) {
        std::vector<Resource> packs(count);
        for (uint32_t n = 1; n <= count; n++) {
            Resource& r = packs[n - 1];
            r.type = ResourceKey::Text("MYRES");
            r.name = ResourceKey::Text(PackName(n));
            r.data.assign(dataSize, uint8_t(n));
        }
        return packboot::pe::LayOutResources(std::move(packs), rva);
    });
}

// INSTALL and count numbered packs whose language entries all point at one
// data entry of dataSize bytes (a stored packed block, so INSTALL is
// sound): root -> MYRES -> name -> language 0 -> the same data. A table
// holds at most 65,535 names: count is at most 65,534.
inline std::vector<uint8_t> SharedDataPacks(const std::vector<uint8_t>& stub, uint32_t count, uint32_t dataSize)
{
    return WithSection(stub, [&](uint32_t rva) {
        std::vector<std::u16string> names = {u"INSTALL"};
        for (uint32_t n = 1; n <= count; n++) {
            std::string name = PackName(n);
            names.emplace_back(name.begin(), name.end());
        }
        std::sort(names.begin(), names.end());  // the loader's order: code units
        const uint32_t entries = uint32_t(names.size());
        const uint32_t root = 0, types = 24, languages = types + 16 + 8 * entries;
        const uint32_t data = languages + 24 * entries, texts = data + 16;
        uint32_t cursor = texts;
        std::vector<uint32_t> textAt;
        for (const std::u16string& name : {std::u16string(u"MYRES")})
            textAt.push_back(cursor), cursor += 2 + 2 * uint32_t(name.size());
        for (const std::u16string& name : names)
            textAt.push_back(cursor), cursor += 2 + 2 * uint32_t(name.size());
        const uint32_t bytesAt = (cursor + 7) & ~7u;
        std::vector<uint8_t> image(bytesAt + dataSize, 0x5A);
        std::fill(image.begin(), image.begin() + bytesAt, 0);
        auto putText = [&](uint32_t at, const std::u16string& text) {
            Put16(image, at, uint16_t(text.size()));
            for (size_t i = 0; i < text.size(); i++)
                Put16(image, at + 2 + 2 * i, uint16_t(text[i]));
        };
        Put16(image, root + 12, 1);
        Put32(image, root + 16, textAt[0] | 0x80000000u);
        Put32(image, root + 20, types | 0x80000000u);
        putText(textAt[0], u"MYRES");
        Put16(image, types + 12, uint16_t(entries));
        for (uint32_t i = 0; i < entries; i++) {
            Put32(image, types + 16 + 8 * i, textAt[i + 1] | 0x80000000u);
            Put32(image, types + 20 + 8 * i, (languages + 24 * i) | 0x80000000u);
            putText(textAt[i + 1], names[i]);
            Put16(image, languages + 24 * i + 14, 1);  // one numbered entry: language 0
            Put32(image, languages + 24 * i + 20, data);
        }
        Put32(image, data, rva + bytesAt);
        Put32(image, data + 4, dataSize);
        uint8_t* block = image.data() + bytesAt;
        const uint32_t stored = dataSize - PackedHeaderSize;
        block[0] = 'p', block[1] = 'a', block[2] = 'c', block[3] = 'k';
        BuildCrc32Table();
        WriteLe32(block + 4, stored);
        WriteLe32(block + 8, stored);
        WriteLe32(block + 12, Crc32(block + PackedHeaderSize, stored));
        return image;
    });
}

// A packed block of a few stream bytes, with a valid CRC-32, whose header
// claims unpacked bytes.
inline std::vector<uint8_t> ClaimingBlock(uint32_t unpacked)
{
    std::vector<uint8_t> block(PackedHeaderSize + 24, 0);
    block[0] = 'p', block[1] = 'a', block[2] = 'c', block[3] = 'k';
    for (size_t i = PackedHeaderSize; i < block.size(); i++)
        block[i] = uint8_t(i * 37);
    BuildCrc32Table();
    WriteLe32(block.data() + 4, uint32_t(block.size() - PackedHeaderSize));
    WriteLe32(block.data() + 8, unpacked);
    WriteLe32(block.data() + 12, Crc32(block.data() + PackedHeaderSize, uint32_t(block.size() - PackedHeaderSize)));
    return block;
}

// The four named payloads, each claiming unpacked bytes.
inline std::vector<uint8_t> ClaimingPayloads(const std::vector<uint8_t>& stub, uint32_t unpacked)
{
    return WithSection(stub, [&](uint32_t rva) {
        std::vector<Resource> named;
        for (const char* name : {"LOGO", "INSTALL", "SETTINGS", "UNINSTALL"}) {
            Resource r;
            r.type = ResourceKey::Text("MYRES");
            r.name = ResourceKey::Text(name);
            r.data = ClaimingBlock(unpacked);
            named.push_back(std::move(r));
        }
        return packboot::pe::LayOutResources(std::move(named), rva);
    });
}

}  // namespace hostile
