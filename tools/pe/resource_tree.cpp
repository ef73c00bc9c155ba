// Parsing and laying out resource directories. See resource_tree.h.
#include "tools/pe/resource_tree.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "tools/pe/pe_file.h"
#include "tools/text/ascii_case.h"

namespace packboot::pe {

namespace {

// Case folding for the comparisons (UpperAscii): ASCII letters only, which
// covers every name this tool writes; other characters compare by code unit.
int CompareTexts(const std::u16string& a, const std::u16string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        char16_t x = UpperAscii(a[i]), y = UpperAscii(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // The shorter text sorts first when one is a prefix of the other, so "ICON" comes before
    // "ICONS".
    return a.size() < b.size() ? -1 : 1;
}

// Compares two texts as the loader's search does: code unit by code unit,
// exactly, a text that is the start of a longer one first.
int CompareExact(std::u16string_view a, std::u16string_view b)
{
    // compare may give any negative or positive number; the result is reduced to -1, 0 or 1.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Walks the tree of a resource section; see ReadResourceDirectory for the
// guards. Each table is read once, however many entries point at it.
class Reader {
public:
    Reader(std::span<const uint8_t> image, uint32_t rva, ResourceDirectory& out, std::string& error)
        : image_(image), rva_(rva), out_(out), error_(error),
          // A shared table repeats its resources once per path to it. A
          // directory without sharing holds at most one resource per entry
          // that fits in the image; twice that is allowed, then refused.
          maxResources_(2 * (image.size() / kResourceEntrySize) + 16) {}

    // Walks depth first: level 1 entries are types, level 2 names, level 3 languages. One path
    // object is shared by the whole walk and overwritten as it goes; it is complete when a level 3
    // entry reaches ReadData, which stores a copy. After a failure ancestors_ and path are left
    // half unwound, so the Reader must not be used again.
    bool Walk(uint32_t offset, uint32_t depth, ResourceView& path)
    {
        if (depth > kResourceMaxDepth)
            return Fail("resource directory is deeper than three levels");
        // Refuses a table found on the current path, not one merely seen before: two entries may
        // share a table, but a table below itself would recurse without making progress.
        for (uint32_t ancestor : ancestors_)
            if (ancestor == offset)
                return Fail("resource directory loops (a table contains itself)");
        // This pointer is held across the recursive calls below, which add further tables, so the
        // container behind out_.tables must not move its elements on insertion.
        const ResourceTable* table = ReadTable(offset);
        if (table == nullptr)
            return false;
        ancestors_.push_back(offset);
        for (uint32_t i = 0; i < table->entries.size(); i++) {
            const ResourceTableEntry& e = table->entries[i];
            if (depth == 1) {
                // The index alone is enough for a type, because the root table is at offset 0;
                // names and languages also need their table's offset.
                path.typeEntry = i;
            } else if (depth == 2) {
                path.nameTable = offset;
                path.nameEntry = i;
            } else {
                if (e.key.isText)
                    return Fail("resource language given as a text");
                path.languageTable = offset;
                path.languageEntry = i;
                path.language = e.key.id;
            }
            bool isDirectory = (e.target & kResourceHighBit) != 0;
            // Entries on levels 1 and 2 must point to a table and those on level 3 to a data
            // entry. Mixed depths are refused, so each stored resource has a type, a name and a
            // language.
            if (isDirectory != (depth < kResourceMaxDepth)) {
                if (isDirectory)
                    return Fail("resource directory is deeper than three levels");
                return Fail("resource data entry above the language level");
            }
            if (isDirectory) {
                if (!Walk(e.target & ~kResourceHighBit, depth + 1, path))
                    return false;
            } else if (!ReadData(e.target, path)) {
                return false;
            }
        }
        ancestors_.pop_back();
        return true;
    }

private:
    bool Fail(const char* reason)
    {
        error_ = reason;
        return false;
    }

    // Returns the table at offset, parsing it on first use. A table is stored after its entries
    // and texts have passed their checks, so a hit needs no second check. On nullptr the reason
    // has been set.
    const ResourceTable* ReadTable(uint32_t offset)
    {
        if (auto it = out_.tables.find(offset); it != out_.tables.end())
            return &it->second;
        if (uint64_t(offset) + kResourceDirectorySize > image_.size()) {
            Fail("resource directory points outside the resource section");
            return nullptr;
        }
        ResourceTable table;
        table.namedCount = Get16(image_, offset + 12);
        // The two counts are separate fields for named and numbered entries. With 2 named and 3
        // numbered entries of 8 bytes after a 16-byte header, the table ends 56 bytes past offset.
        uint32_t count = table.namedCount + Get16(image_, offset + 14);
        uint64_t entriesEnd = uint64_t(offset) + kResourceDirectorySize + uint64_t(count) * kResourceEntrySize;
        // Must come before the resize and the loop: it bounds both the allocation and the
        // unchecked Get32 reads by the image size.
        if (entriesEnd > image_.size()) {
            Fail("resource directory entries run outside the resource section");
            return nullptr;
        }
        table.entries.resize(count);
        for (uint32_t i = 0; i < count; i++) {
            size_t at = offset + kResourceDirectorySize + size_t(i) * kResourceEntrySize;
            uint32_t nameField = Get32(image_, at);
            ResourceTableEntry& e = table.entries[i];
            e.target = Get32(image_, at + 4);
            // The high bit of the field decides the kind of key, not the entry's position, so a
            // number may turn up among the first namedCount entries. FindNamedEntry and
            // FindNumberedEntry check for such a mix.
            if (nameField & kResourceHighBit) {
                if (!ReadText(nameField & ~kResourceHighBit, e.key.text))
                    return nullptr;
                e.key.isText = true;
            } else {
                // Keeps the low 16 bits of the field: 0x00010003 is read as 3.
                e.key.id = uint16_t(nameField);
            }
        }
        return &out_.tables.emplace(offset, std::move(table)).first->second;
    }

    // A text is a 16-bit count of code units, not bytes, followed by the units without a
    // terminator. "AB" takes 2 + 2 * 2 = 6 bytes. The count itself must lie inside the image
    // before it can be read, hence two checks.
    bool ReadText(uint32_t offset, std::u16string& text)
    {
        if (uint64_t(offset) + 2 > image_.size())
            return Fail("resource name points outside the resource section");
        uint32_t length = Get16(image_, offset);
        if (uint64_t(offset) + 2 + 2 * uint64_t(length) > image_.size())
            return Fail("resource name runs outside the resource section");
        text.clear();
        for (uint32_t i = 0; i < length; i++)
            text.push_back(char16_t(Get16(image_, offset + 2 + 2 * i)));
        return true;
    }

    // Unlike table and text offsets, which count from the section start, the data entry holds an
    // RVA. With rva_ 0x5000, an address of 0x5120 means image offset 0x120.
    bool ReadData(uint32_t offset, ResourceView& path)
    {
        if (uint64_t(offset) + kResourceDataEntrySize > image_.size())
            return Fail("resource data entry points outside the resource section");
        uint32_t dataRva = Get32(image_, offset);
        uint32_t size = Get32(image_, offset + 4);
        // The first test keeps dataRva - rva_ from wrapping below zero, and the 64-bit sum keeps a
        // huge size from wrapping back into range.
        if (dataRva < rva_ || uint64_t(dataRva - rva_) + size > image_.size())
            return Fail("resource data points outside the resource section");
        if (out_.resources.size() >= maxResources_)
            return Fail("resource directory repeats its shared tables too often");
        path.codePage = Get32(image_, offset + 8);
        // A view into the image, not a copy: the bytes behind image must outlive the directory
        // that is filled here.
        path.data = image_.subspan(dataRva - rva_, size);
        out_.resources.push_back(path);
        return true;
    }

    std::span<const uint8_t> image_;   // the section image
    uint32_t rva_;                     // RVA of image_[0]
    ResourceDirectory& out_;           // tables and resources read so far
    std::string& error_;               // reason of the first failure
    std::vector<uint32_t> ancestors_;  // offsets of the tables above this one
    size_t maxResources_;              // bound on resources reached through shared tables
};

}  // namespace

ResourceKey ResourceKey::Number(uint16_t value)
{
    ResourceKey k;
    k.id = value;
    return k;
}

// Each byte becomes one upper-cased code unit, so "icon" is stored as "ICON". That matters to
// FindNamedEntry, which compares exactly. The unsigned char keeps bytes from 0x80 up from being
// sign-extended.
ResourceKey ResourceKey::Text(const std::string& utf8)
{
    ResourceKey k;
    k.isText = true;
    for (unsigned char c : utf8)
        k.text.push_back(UpperAscii(char16_t(c)));
    return k;
}

// Ignores ASCII case and agrees with KeyLess: two keys are equal exactly when neither is less. The
// number 5 and the text "5" differ.
bool ResourceKey::operator==(const ResourceKey& other) const
{
    if (isText != other.isText)
        return false;
    return isText ? CompareTexts(text, other.text) == 0 : id == other.id;
}

std::string ResourceKey::Display() const
{
    if (!isText)
        return "#" + std::to_string(id);
    // Printable ASCII as it is; any other code unit escaped, \xNN below
    // 0x100 and \uNNNN above, so no text from a file reaches a terminal raw.
    std::string s;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            s.push_back(char(c));
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c < 0x100 ? "\\x%02X" : "\\u%04X", unsigned(c));
        s += escaped;
    }
    return s;
}

// Texts come before numbers, as a table lists its named entries ahead of its numbered ones.
// LayOutSection writes rows in this order and relies on it for the named count to describe the
// first rows.
bool KeyLess(const ResourceKey& a, const ResourceKey& b)
{
    if (a.isText != b.isText)
        return a.isText;
    return a.isText ? CompareTexts(a.text, b.text) < 0 : a.id < b.id;
}

bool KeyIsText(const ResourceKey& key, const std::string& ascii)
{
    return key.isText && key == ResourceKey::Text(ascii);
}

const ResourceKey& ResourceDirectory::TypeOf(const ResourceView& r) const
{
    return Table(0).entries[r.typeEntry].key;
}

const ResourceKey& ResourceDirectory::NameOf(const ResourceView& r) const
{
    return Table(r.nameTable).entries[r.nameEntry].key;
}

// The root table must be at image[0], and sectionRva must be the RVA of that byte, or data
// addresses resolve wrongly. On failure the partly filled directory is dropped. On success its
// resources still view image, so image must be kept alive.
std::optional<ResourceDirectory> ReadResourceDirectory(std::span<const uint8_t> image,
                                                       uint32_t sectionRva, std::string& error)
{
    ResourceDirectory directory;
    ResourceView path;
    Reader reader(image, sectionRva, directory, error);
    if (!reader.Walk(0, 1, path))
        return std::nullopt;
    return directory;
}

// Binary search over the first namedCount entries, which must be sorted by code unit. Case counts:
// "icon" does not find "ICON". The min keeps the range inside entries, and with no named entries
// high starts at -1 and the result is -1.
int FindNamedEntry(const ResourceTable& table, std::u16string_view text)
{
    int low = 0, high = int(std::min<size_t>(table.namedCount, table.entries.size())) - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        const ResourceKey& key = table.entries[size_t(middle)].key;
        // A number among the named entries: the search cannot go on.
        if (!key.isText)
            return -1;
        int c = CompareExact(text, key.text);
        if (c == 0)
            return middle;
        if (c < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

// Binary search over the entries after the named ones, which must ascend by id. The result indexes
// the whole table: with 2 named entries and ids 1, 3, 7, a search for 7 probes index 3, then
// returns 4. A text in this range ends the search.
int FindNumberedEntry(const ResourceTable& table, uint16_t id)
{
    int low = int(table.namedCount), high = int(table.entries.size()) - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        const ResourceKey& key = table.entries[size_t(middle)].key;
        if (key.isText)
            return -1;
        if (key.id == id)
            return middle;
        if (id < key.id)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

// Copies keys and data, so the result no longer depends on the directory or on the image it views.
std::vector<Resource> CopyResources(const ResourceDirectory& directory)
{
    std::vector<Resource> out;
    out.reserve(directory.resources.size());
    for (const ResourceView& v : directory.resources) {
        Resource r;
        r.type = directory.TypeOf(v);
        r.name = directory.NameOf(v);
        r.language = v.language;
        r.codePage = v.codePage;
        r.data.assign(v.data.begin(), v.data.end());
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<std::vector<Resource>> ParseResources(std::span<const uint8_t> image,
                                                    uint32_t sectionRva, std::string& error)
{
    auto directory = ReadResourceDirectory(image, sectionRva, error);
    if (!directory)
        return std::nullopt;
    return CopyResources(*directory);
}

namespace {

// The indices of shapes in the loader's order, each set of keys once (the
// last one given wins).
std::vector<size_t> LoaderOrder(const std::vector<ResourceShape>& shapes)
{
    // Orders by type, then name, then language, working on indices so the shapes stay in place.
    // The code page and size take no part, so shapes that differ just in those count as
    // duplicates.
    auto less = [&](size_t x, size_t y) {
        const ResourceShape& a = shapes[x];
        const ResourceShape& b = shapes[y];
        if (!(a.type == b.type))
            return KeyLess(a.type, b.type);
        if (!(a.name == b.name))
            return KeyLess(a.name, b.name);
        return a.language < b.language;
    };
    std::vector<size_t> order(shapes.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    // Must be stable: duplicates keep the order they were given in, and the loop below lets the
    // later one replace the earlier. If shapes 0 and 2 share all keys and shape 1 sorts before
    // them, the order 1, 0, 2 becomes 1, 2.
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<size_t> unique;
    for (size_t i : order) {
        if (!unique.empty() && !less(unique.back(), i) && !less(i, unique.back()))
            unique.back() = i;
        else
            unique.push_back(i);
    }
    return unique;
}

// The tree: type -> name -> positions in the loader's order (one per language).
struct NameNode {
    ResourceKey key;
    std::vector<size_t> languages;  // positions in the order
};
struct TypeNode {
    ResourceKey key;
    std::vector<NameNode> names;
};

// One pass is enough because LoaderOrder has put equal keys side by side, so comparing with the
// last node finds its group. A group keeps the spelling of its first member when others differ in
// case.
std::vector<TypeNode> BuildTree(const std::vector<ResourceShape>& shapes, const std::vector<size_t>& unique)
{
    std::vector<TypeNode> types;
    for (size_t u = 0; u < unique.size(); u++) {
        const ResourceShape& r = shapes[unique[u]];
        if (types.empty() || !(types.back().key == r.type))
            types.push_back({r.type, {}});
        auto& names = types.back().names;
        if (names.empty() || !(names.back().key == r.name))
            names.push_back({r.name, {}});
        // Stores the position u, not the shape index: LayOutSection numbers data entries and
        // blocks by the same position.
        names.back().languages.push_back(u);
    }
    return types;
}

// Where each part of the directory goes: the root at 0, then the type
// tables, the name tables, the data entries and the texts (each text once).
struct DirectoryOffsets {
    std::vector<uint32_t> typeTable;                // per type
    std::vector<uint32_t> nameTable;                // per name, types in order
    uint32_t dataEntries = 0;                       // the first data entry
    std::map<std::u16string, uint32_t> textOffset;  // per text
    std::vector<const std::u16string*> textOrder;   // the texts as laid out
    uint32_t end = 0;                               // just past the last text
};

uint32_t TableSize(size_t entries)
{
    return kResourceDirectorySize + uint32_t(entries) * kResourceEntrySize;
}

DirectoryOffsets PlanDirectory(const std::vector<TypeNode>& types, size_t dataCount)
{
    DirectoryOffsets o;
    uint32_t cursor = TableSize(types.size());
    for (const TypeNode& t : types) {
        o.typeTable.push_back(cursor);
        cursor += TableSize(t.names.size());
    }
    for (const TypeNode& t : types)
        for (const NameNode& n : t.names) {
            o.nameTable.push_back(cursor);
            cursor += TableSize(n.languages.size());
        }
    o.dataEntries = cursor;
    cursor += uint32_t(dataCount) * kResourceDataEntrySize;
    auto addText = [&](const ResourceKey& k) {
        if (k.isText && o.textOffset.emplace(k.text, cursor).second) {
            o.textOrder.push_back(&k.text);
            cursor += 2 + 2 * uint32_t(k.text.size());
        }
    };
    for (const TypeNode& t : types) {
        addText(t.key);
        for (const NameNode& n : t.names)
            addText(n.key);
    }
    o.end = cursor;
    return o;
}

using DirectoryEntries = std::vector<std::pair<ResourceKey, uint32_t>>;

// One directory table at at: its counts of named and numbered entries, then
// the entries (a text key as the offset of its text, high bit set).
void WriteTable(std::vector<uint8_t>& head, uint32_t at, const DirectoryEntries& entries,
                const DirectoryOffsets& o)
{
    // Characteristics, TimeDateStamp and the version stay 0.
    uint16_t named = 0;
    for (const auto& e : entries)
        named += e.first.isText ? 1 : 0;
    Put16(head, at + 12, named);
    Put16(head, at + 14, uint16_t(entries.size() - named));
    for (size_t i = 0; i < entries.size(); i++) {
        size_t row = at + kResourceDirectorySize + i * kResourceEntrySize;
        const ResourceKey& k = entries[i].first;
        Put32(head, row, k.isText ? (o.textOffset.at(k.text) | kResourceHighBit) : k.id);
        Put32(head, row + 4, entries[i].second);
    }
}

// The root, type and name tables, each language entry pointing at its data
// entry.
void WriteTables(std::vector<uint8_t>& head, const std::vector<ResourceShape>& shapes,
                 const std::vector<size_t>& unique, const std::vector<TypeNode>& types, const DirectoryOffsets& o)
{
    DirectoryEntries rootEntries;
    size_t nameIndex = 0;
    for (size_t t = 0; t < types.size(); t++) {
        rootEntries.push_back({types[t].key, o.typeTable[t] | kResourceHighBit});
        DirectoryEntries typeEntries;
        for (const NameNode& n : types[t].names) {
            typeEntries.push_back({n.key, o.nameTable[nameIndex] | kResourceHighBit});
            DirectoryEntries languageEntries;
            for (size_t u : n.languages)
                languageEntries.push_back({ResourceKey::Number(shapes[unique[u]].language),
                                           o.dataEntries + uint32_t(u) * kResourceDataEntrySize});
            WriteTable(head, o.nameTable[nameIndex], languageEntries, o);
            nameIndex++;
        }
        WriteTable(head, o.typeTable[t], typeEntries, o);
    }
    WriteTable(head, 0, rootEntries, o);
}

}  // namespace

SectionLayout LayOutSection(const std::vector<ResourceShape>& shapes, uint32_t sectionRva)
{
    const std::vector<size_t> unique = LoaderOrder(shapes);
    const std::vector<TypeNode> types = BuildTree(shapes, unique);
    const DirectoryOffsets o = PlanDirectory(types, unique.size());

    // The data blocks after the directory, each aligned.
    SectionLayout layout;
    uint32_t cursor = o.end;
    for (size_t i : unique) {
        cursor = uint32_t(AlignUp(cursor, kResourceDataAlignment));
        if (layout.blocks.empty())
            layout.head.resize(cursor, 0);
        layout.blocks.push_back({i, cursor, shapes[i].size});
        cursor += shapes[i].size;
    }
    if (layout.blocks.empty())
        layout.head.resize(cursor, 0);
    layout.size = cursor;

    std::vector<uint8_t>& head = layout.head;
    WriteTables(head, shapes, unique, types, o);
    for (size_t u = 0; u < unique.size(); u++) {
        size_t at = o.dataEntries + u * kResourceDataEntrySize;
        const SectionLayout::Block& block = layout.blocks[u];
        Put32(head, at, sectionRva + block.offset);
        Put32(head, at + 4, block.size);
        Put32(head, at + 8, shapes[block.resource].codePage);
    }
    for (const std::u16string* text : o.textOrder) {
        uint32_t at = o.textOffset.at(*text);
        Put16(head, at, uint16_t(text->size()));
        for (size_t i = 0; i < text->size(); i++)
            Put16(head, at + 2 + 2 * i, uint16_t((*text)[i]));
    }
    return layout;
}

}  // namespace packboot::pe
