// Bootstraps that carry more than one copy of a payload name, or a digest
// record that was damaged, each made from a sound bootstrap that `packboot
// build` wrote (with its record): the disguises a check that reads another
// copy than the one the loader stages would let through. Test code only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/packed_block.h"
#include "tests/host/hostile_files.h"
#include "tests/support/pe_oracle.h"
#include "tools/pe/bootstrap_writer.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"

namespace staged {

using packboot::pe::Resource;
using packboot::pe::ResourceKey;

// A stored packed block of text: what a changed Settings would hold.
inline std::vector<uint8_t> StoredBlock(const std::string& text)
{
    std::vector<uint8_t> block(PackedHeaderSize + text.size());
    block[0] = 'p', block[1] = 'a', block[2] = 'c', block[3] = 'k';
    std::copy(text.begin(), text.end(), block.begin() + PackedHeaderSize);
    BuildCrc32Table();
    WriteLe32(block.data() + PackedLengthOffset, uint32_t(text.size()));
    WriteLe32(block.data() + UnpackedLengthOffset, uint32_t(text.size()));
    WriteLe32(block.data() + PackedCrcOffset, Crc32(block.data() + PackedHeaderSize, uint32_t(text.size())));
    return block;
}

// The resources of a built bootstrap; empty when it cannot be read.
inline std::vector<Resource> ResourcesOf(const std::vector<uint8_t>& file)
{
    std::string error;
    auto pe = packboot::pe::ParsePeFile(file, error);
    if (!pe)
        return {};
    uint32_t rva = 0;
    std::span<const uint8_t> bytes = pe->ResourceBytes(rva);
    auto resources = packboot::pe::ParseResources(bytes, rva, error);
    return resources ? *resources : std::vector<Resource>{};
}

inline bool IsPayload(const Resource& r, const std::string& name)
{
    return r.type == ResourceKey::Text("MYRES") && r.name == ResourceKey::Text(name);
}

inline Resource* Find(std::vector<Resource>& resources, const std::string& name)
{
    for (Resource& r : resources)
        if (IsPayload(r, name))
            return &r;
    return nullptr;
}

inline Resource* FindRecord(std::vector<Resource>& resources)
{
    for (Resource& r : resources)
        if (r.type == packboot::pe::DigestRecordType() && r.name == packboot::pe::DigestRecordName())
            return &r;
    return nullptr;
}

// The built file with its resources replaced by resources. Where name is
// given, the entries of its language table (laid out in ascending order)
// are renumbered languages[0], languages[1], ... afterwards: a table out of
// order, or holding one language several times, which the tool's writer
// never makes and the loader's binary search still reads.
inline std::vector<uint8_t> Rebuilt(const std::vector<uint8_t>& built, std::vector<Resource> resources,
                                    const std::string& name = "", const std::vector<uint16_t>& languages = {})
{
    return hostile::WithSection(built, [&](uint32_t rva) {
        std::vector<uint8_t> image = packboot::pe::LayOutResources(resources, rva);
        if (name.empty())
            return image;
        std::string error;
        auto directory = packboot::pe::ReadResourceDirectory(image, rva, error);
        if (!directory)
            return std::vector<uint8_t>{};
        for (const packboot::pe::ResourceView& v : directory->resources)
            if (directory->TypeOf(v) == ResourceKey::Text("MYRES") && directory->NameOf(v) == ResourceKey::Text(name))
                packboot::pe::Put16(image, v.languageTable + packboot::pe::kResourceDirectorySize +
                                               packboot::pe::kResourceEntrySize * v.languageEntry,
                                    languages.at(v.languageEntry));
        return image;
    });
}

// One crafted file: what it is, its bytes, and what a check must say of it.
struct Row {
    std::string label;
    std::vector<uint8_t> bytes;
    std::string pattern;  // a regex naming the payload and its fault
};

// Copies of the built payload name under the given languages, one of them
// (at index changedAt, or none when it is past the end) holding other bytes.
inline std::vector<Resource> WithCopies(std::vector<Resource> resources, const std::string& name,
                                        const std::vector<uint16_t>& languages, size_t changedAt,
                                        const std::vector<uint8_t>& changed)
{
    Resource* original = Find(resources, name);
    if (original == nullptr)
        return {};
    Resource base = *original;
    std::erase_if(resources, [&](const Resource& r) { return IsPayload(r, name); });
    for (size_t i = 0; i < languages.size(); i++) {
        Resource copy = base;
        copy.language = languages[i];
        if (i == changedAt)
            copy.data = changed;
        resources.push_back(std::move(copy));
    }
    return resources;
}

// The table of crafted files. changed: the copy the loader stages holds
// other bytes, and the check must name it as differing from the record;
// otherwise every copy is the built one (only the extra copies differ from
// the built file), and the check must name the name's copies. The record
// rows are made only when changed.
inline std::vector<Row> CraftedRows(const std::vector<uint8_t>& built, bool changed)
{
    const std::vector<Resource> resources = ResourcesOf(built);
    const std::vector<uint8_t> evil = StoredBlock("[demo]\r\nevil=1\r\n");
    const size_t none = ~size_t(0);
    auto fault = [&](const std::string& name, const std::string& copies) {
        return changed ? name + ".*(differ|where build recorded)" : name + ".*it has " + copies + " copies";
    };
    std::vector<Row> rows;
    // Three copies, laid out as languages 1, 2 and 3 and renumbered: the
    // loader's binary search ends on the middle one, which holds the change,
    // and a reading in file order meets another copy first.
    const std::vector<uint16_t> three = {1, 2, 3};
    rows.push_back({"SETTINGS in languages 5, 0 and 1033",
                    Rebuilt(built, WithCopies(resources, "SETTINGS", three, changed ? 1 : none, evil), "SETTINGS",
                            {5, 0, 1033}),
                    fault("SETTINGS", "3")});
    rows.push_back({"SETTINGS three times in language 0",
                    Rebuilt(built, WithCopies(resources, "SETTINGS", three, changed ? 1 : none, evil), "SETTINGS",
                            {0, 0, 0}),
                    fault("SETTINGS", "3")});
    rows.push_back({"INSTALL in languages 1033, 0 and 2052, the staged one empty",
                    Rebuilt(built, WithCopies(resources, "INSTALL", three, changed ? 1 : none, {}), "INSTALL",
                            {1033, 0, 2052}),
                    fault("INSTALL", "3")});
    if (!changed)
        return rows;
    {
        // One byte of the record's name changed, and the pack with it.
        std::vector<Resource> damaged = resources;
        FindRecord(damaged)->name = ResourceKey::Text("PACKBOOTDIGESTR");
        Find(damaged, "PACK1")->data[0] ^= 0x01;
        rows.push_back({"the record's name one byte off, PACK1 changed", Rebuilt(built, damaged),
                        "PACK1.*differ"});
    }
    {
        // The names of SETTINGS and of the record exchanged: the record's
        // name stands under the payload type, the record under another.
        std::vector<Resource> renamed = resources;
        FindRecord(renamed)->name = ResourceKey::Text("SETTINGS");
        Find(renamed, "SETTINGS")->name = packboot::pe::DigestRecordName();
        rows.push_back({"SETTINGS and the record renamed", Rebuilt(built, renamed), "SETTINGS.*no longer carries"});
    }
    return rows;
}

}  // namespace staged
