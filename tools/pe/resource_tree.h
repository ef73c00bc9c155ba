// The resource directory of a PE file as a flat list of resources, and the
// way back: parsing a resource section image into entries, and laying
// entries out as a new section image for a given RVA.
//
// A resource is found by three keys: type, name and language. Types and
// names are numbers or texts (length-prefixed UTF-16 in the file); the
// language is always a number. The layout written here is the one the
// loader searches: at every level the named entries come first, sorted by
// their text compared without regard to case, then the numbered entries in
// ascending order. Platform-free; knows nothing of the rest of the PE file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace packboot::pe {

inline constexpr uint32_t kResourceDirectorySize = 16;   // IMAGE_RESOURCE_DIRECTORY
inline constexpr uint32_t kResourceEntrySize = 8;        // one directory entry
inline constexpr uint32_t kResourceDataEntrySize = 16;   // IMAGE_RESOURCE_DATA_ENTRY
inline constexpr uint32_t kResourceHighBit = 0x80000000; // name is a text / offset is a directory
inline constexpr uint32_t kResourceMaxDepth = 3;         // type, name, language
inline constexpr uint32_t kResourceDataAlignment = 8;    // each data block starts on 8 bytes

// Numbered resource types used by the tool.
inline constexpr uint16_t kTypeIcon = 3;        // RT_ICON
inline constexpr uint16_t kTypeGroupIcon = 14;  // RT_GROUP_ICON
inline constexpr uint16_t kTypeVersion = 16;    // RT_VERSION
inline constexpr uint16_t kTypeManifest = 24;   // RT_MANIFEST

// A type or a name: a number, or a text.
struct ResourceKey {
    bool isText = false;   // true: text holds the key; false: id does
    uint16_t id = 0;       // the number, when !isText
    std::u16string text;   // the text as stored (UTF-16), when isText

    static ResourceKey Number(uint16_t value);
    // A text key from ASCII/UTF-8, stored in capitals as the platform does.
    static ResourceKey Text(const std::string& utf8);
    bool operator==(const ResourceKey& other) const;
    // "MYRES", "#14"; characters outside printable ASCII escaped ("A\x0AB").
    std::string Display() const;
};

// Orders keys as the loader searches them: texts before numbers, texts
// without regard to case, numbers ascending.
bool KeyLess(const ResourceKey& a, const ResourceKey& b);
// Case-insensitive match of a text key against an ASCII name ("MyRes").
bool KeyIsText(const ResourceKey& key, const std::string& ascii);

struct Resource {
    ResourceKey type;           // first level
    ResourceKey name;           // second level
    uint16_t language = 0;      // third level; 0 is the neutral language
    uint32_t codePage = 0;      // CodePage of the data entry
    std::vector<uint8_t> data;  // the resource's bytes
};

// ---- reading a directory in place ----------------------------------------

// One row of a directory table.
struct ResourceTableEntry {
    ResourceKey key;           // the entry's text or number
    uint32_t target = 0;       // offset of the table or data entry it points at
};

// One directory table as stored: the named entries first, then the numbered
// ones, in file order (which the loader expects sorted, see FindNamedEntry).
struct ResourceTable {
    uint32_t namedCount = 0;                 // NumberOfNamedEntries
    std::vector<ResourceTableEntry> entries; // named then numbered
};

// One resource reached through the tree. The same data entry may be
// reached on several paths when tables are shared.
struct ResourceView {
    uint32_t typeEntry = 0;      // row in the root table
    uint32_t nameTable = 0;      // offset of the table holding the name
    uint32_t nameEntry = 0;      // row in that table
    uint32_t languageTable = 0;  // offset of the table holding the language
    uint32_t languageEntry = 0;  // row in that table
    uint16_t language = 0;       // the language number
    uint32_t codePage = 0;       // CodePage of the data entry
    std::span<const uint8_t> data;  // the resource's bytes, inside the image
};

// A parsed resource directory: its tables by offset and every resource as a
// view of the image it was read from (which must outlive it).
struct ResourceDirectory {
    std::unordered_map<uint32_t, ResourceTable> tables;  // by offset; the root is 0
    std::vector<ResourceView> resources;                  // in walk order

    const ResourceTable& Table(uint32_t offset) const { return tables.at(offset); }
    const ResourceKey& TypeOf(const ResourceView& r) const;
    const ResourceKey& NameOf(const ResourceView& r) const;
};

// Parses a resource section image whose first byte is mapped at
// sectionRva, without copying any resource's data. Guards: every offset
// inside the image, depth at most three, no table that contains itself
// (a loop; a table shared by two entries is fine), data inside the image,
// and a bound on how often shared tables may repeat resources. On failure
// returns nullopt and sets error.
std::optional<ResourceDirectory> ReadResourceDirectory(std::span<const uint8_t> image,
                                                       uint32_t sectionRva, std::string& error);

// The loader's search of one table for a text (as it asks: in capitals):
// a binary search over the named entries, comparing code units exactly,
// the shorter of two texts with a common start first. Returns the row, or
// -1 when the search does not end on it, whatever else the table holds.
int FindNamedEntry(const ResourceTable& table, std::u16string_view text);
// The same for a number, over the numbered entries.
int FindNumberedEntry(const ResourceTable& table, uint16_t id);

// Every resource of a directory, copied out of the image.
std::vector<Resource> CopyResources(const ResourceDirectory& directory);

// Parses and copies: ReadResourceDirectory followed by CopyResources.
std::optional<std::vector<Resource>> ParseResources(std::span<const uint8_t> image,
                                                           uint32_t sectionRva, std::string& error);

// What the layout needs of a resource: its keys and its size, not its bytes.
struct ResourceShape {
    ResourceKey type;       // first level
    ResourceKey name;       // second level
    uint16_t language = 0;  // third level
    uint32_t codePage = 0;  // CodePage of the data entry
    uint32_t size = 0;      // bytes of the resource's data
};

// A resource section planned before its data is at hand: the directory
// (tables, data entries, texts) as bytes, and where each resource's data
// goes. Between and after the blocks the section holds zeros.
struct SectionLayout {
    struct Block {
        size_t resource = 0;  // index into the shapes laid out
        uint32_t offset = 0;  // from the start of the section image
        uint32_t size = 0;    // bytes
    };
    std::vector<uint8_t> head;  // the section's first bytes, up to the first block
    std::vector<Block> blocks;  // in ascending offset (the loader's order of the resources)
    uint32_t size = 0;          // bytes of the whole section image
};

// Lays resources out as a section image to be mapped at sectionRva, in the
// loader's order. Two resources with the same three keys: the later wins
// (the earlier gets no block). Deterministic: equal lists give equal
// bytes; no time stamps. The caller keeps the sizes' total well below
// 4 GiB.
SectionLayout LayOutSection(const std::vector<ResourceShape>& shapes, uint32_t sectionRva);

}  // namespace packboot::pe
