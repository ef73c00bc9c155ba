// Parsing and laying out resource directories. See resource_tree.h.
#include "tools/pe/resource_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/pe/pe_file.h"

namespace packboot::pe {

namespace {

// Case folding for the comparisons: ASCII letters only, which covers every
// name this tool writes; other characters compare by code unit.
char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

int CompareTexts(const std::u16string& a, const std::u16string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Walks one directory table; see ParseResources for the guards.
class Reader {
public:
    Reader(const std::vector<uint8_t>& image, uint32_t rva, std::string& error)
        : image_(image), rva_(rva), error_(error) {}

    bool Walk(uint32_t offset, uint32_t depth, Resource& path, std::vector<Resource>& out)
    {
        if (depth > kResourceMaxDepth)
            return Fail("resource directory is deeper than three levels");
        if (!visited_.insert(offset).second)
            return Fail("resource directory loops (a table is reached twice)");
        if (uint64_t(offset) + kResourceDirectorySize > image_.size())
            return Fail("resource directory points outside the resource section");
        uint32_t count = uint32_t(Get16(image_, offset + 12)) + Get16(image_, offset + 14);
        uint64_t entriesEnd = uint64_t(offset) + kResourceDirectorySize + uint64_t(count) * kResourceEntrySize;
        if (entriesEnd > image_.size())
            return Fail("resource directory entries run outside the resource section");
        for (uint32_t i = 0; i < count; i++) {
            size_t at = offset + kResourceDirectorySize + size_t(i) * kResourceEntrySize;
            uint32_t nameField = Get32(image_, at);
            uint32_t target = Get32(image_, at + 4);
            ResourceKey key;
            if (nameField & kResourceHighBit) {
                if (!ReadText(nameField & ~kResourceHighBit, key.text))
                    return false;
                key.isText = true;
            } else {
                key.id = uint16_t(nameField);
            }
            if (depth == 1)
                path.type = key;
            else if (depth == 2)
                path.name = key;
            else
                path.language = key.isText ? 0 : key.id;
            if (depth == 3 && key.isText)
                return Fail("resource language given as a text");
            bool isDirectory = (target & kResourceHighBit) != 0;
            if (isDirectory != (depth < kResourceMaxDepth)) {
                if (isDirectory)
                    return Fail("resource directory is deeper than three levels");
                return Fail("resource data entry above the language level");
            }
            if (isDirectory) {
                if (!Walk(target & ~kResourceHighBit, depth + 1, path, out))
                    return false;
            } else if (!ReadData(target, path, out)) {
                return false;
            }
        }
        return true;
    }

private:
    bool Fail(const char* reason)
    {
        error_ = reason;
        return false;
    }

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

    bool ReadData(uint32_t offset, const Resource& path, std::vector<Resource>& out)
    {
        if (uint64_t(offset) + kResourceDataEntrySize > image_.size())
            return Fail("resource data entry points outside the resource section");
        uint32_t dataRva = Get32(image_, offset);
        uint32_t size = Get32(image_, offset + 4);
        if (dataRva < rva_ || uint64_t(dataRva - rva_) + size > image_.size())
            return Fail("resource data points outside the resource section");
        Resource r = path;
        r.codePage = Get32(image_, offset + 8);
        auto first = image_.begin() + (dataRva - rva_);
        r.data.assign(first, first + size);
        out.push_back(std::move(r));
        return true;
    }

    const std::vector<uint8_t>& image_;  // the section image
    uint32_t rva_;                       // RVA of image_[0]
    std::string& error_;                 // reason of the first failure
    std::set<uint32_t> visited_;         // offsets of the tables walked so far
};

}  // namespace

ResourceKey ResourceKey::Number(uint16_t value)
{
    ResourceKey k;
    k.id = value;
    return k;
}

ResourceKey ResourceKey::Text(const std::string& utf8)
{
    ResourceKey k;
    k.isText = true;
    for (unsigned char c : utf8)
        k.text.push_back(FoldCase(char16_t(c)));
    return k;
}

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
    std::string s;
    for (char16_t c : text)
        s.push_back(c < 0x80 ? char(c) : '?');
    return s;
}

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

std::optional<std::vector<Resource>> ParseResources(const std::vector<uint8_t>& image,
                                                    uint32_t sectionRva, std::string& error)
{
    std::vector<Resource> out;
    Resource path;
    Reader reader(image, sectionRva, error);
    if (!reader.Walk(0, 1, path, out))
        return std::nullopt;
    return out;
}

std::vector<uint8_t> LayOutResources(std::vector<Resource> resources, uint32_t sectionRva)
{
    auto less = [](const Resource& a, const Resource& b) {
        if (!(a.type == b.type))
            return KeyLess(a.type, b.type);
        if (!(a.name == b.name))
            return KeyLess(a.name, b.name);
        return a.language < b.language;
    };
    std::stable_sort(resources.begin(), resources.end(), less);
    // Equal keys: keep the last one given.
    std::vector<Resource> unique;
    for (Resource& r : resources) {
        if (!unique.empty() && !less(unique.back(), r) && !less(r, unique.back()))
            unique.back() = std::move(r);
        else
            unique.push_back(std::move(r));
    }

    // The tree: type -> name -> indices of resources (one per language).
    struct NameNode {
        ResourceKey key;
        std::vector<size_t> languages;  // indices into unique
    };
    struct TypeNode {
        ResourceKey key;
        std::vector<NameNode> names;
    };
    std::vector<TypeNode> types;
    for (size_t i = 0; i < unique.size(); i++) {
        const Resource& r = unique[i];
        if (types.empty() || !(types.back().key == r.type))
            types.push_back({r.type, {}});
        auto& names = types.back().names;
        if (names.empty() || !(names.back().key == r.name))
            names.push_back({r.name, {}});
        names.back().languages.push_back(i);
    }

    // Offsets: root, the type tables, the name tables, the data entries,
    // the texts, then the data blocks.
    auto tableSize = [](size_t entries) {
        return kResourceDirectorySize + uint32_t(entries) * kResourceEntrySize;
    };
    uint32_t cursor = tableSize(types.size());
    std::vector<uint32_t> typeTable, nameTable;
    for (const TypeNode& t : types) {
        typeTable.push_back(cursor);
        cursor += tableSize(t.names.size());
    }
    for (const TypeNode& t : types)
        for (const NameNode& n : t.names) {
            nameTable.push_back(cursor);
            cursor += tableSize(n.languages.size());
        }
    const uint32_t dataEntries = cursor;
    cursor += uint32_t(unique.size()) * kResourceDataEntrySize;
    std::map<std::u16string, uint32_t> textOffset;
    std::vector<const std::u16string*> textOrder;
    auto addText = [&](const ResourceKey& k) {
        if (k.isText && textOffset.emplace(k.text, cursor).second) {
            textOrder.push_back(&k.text);
            cursor += 2 + 2 * uint32_t(k.text.size());
        }
    };
    for (const TypeNode& t : types) {
        addText(t.key);
        for (const NameNode& n : t.names)
            addText(n.key);
    }
    std::vector<uint32_t> dataOffset;
    for (const Resource& r : unique) {
        cursor = uint32_t(AlignUp(cursor, kResourceDataAlignment));
        dataOffset.push_back(cursor);
        cursor += uint32_t(r.data.size());
    }

    std::vector<uint8_t> image(cursor, 0);
    auto writeTable = [&](uint32_t at, const std::vector<std::pair<ResourceKey, uint32_t>>& entries) {
        // Characteristics, TimeDateStamp and the version stay 0.
        uint16_t named = 0;
        for (const auto& e : entries)
            named += e.first.isText ? 1 : 0;
        Put16(image, at + 12, named);
        Put16(image, at + 14, uint16_t(entries.size() - named));
        for (size_t i = 0; i < entries.size(); i++) {
            size_t row = at + kResourceDirectorySize + i * kResourceEntrySize;
            const ResourceKey& k = entries[i].first;
            Put32(image, row, k.isText ? (textOffset.at(k.text) | kResourceHighBit) : k.id);
            Put32(image, row + 4, entries[i].second);
        }
    };
    std::vector<std::pair<ResourceKey, uint32_t>> rootEntries;
    size_t nameIndex = 0;
    for (size_t t = 0; t < types.size(); t++) {
        rootEntries.push_back({types[t].key, typeTable[t] | kResourceHighBit});
        std::vector<std::pair<ResourceKey, uint32_t>> typeEntries;
        for (const NameNode& n : types[t].names) {
            typeEntries.push_back({n.key, nameTable[nameIndex] | kResourceHighBit});
            std::vector<std::pair<ResourceKey, uint32_t>> languageEntries;
            for (size_t i : n.languages)
                languageEntries.push_back({ResourceKey::Number(unique[i].language),
                                           dataEntries + uint32_t(i) * kResourceDataEntrySize});
            writeTable(nameTable[nameIndex], languageEntries);
            nameIndex++;
        }
        writeTable(typeTable[t], typeEntries);
    }
    writeTable(0, rootEntries);
    for (size_t i = 0; i < unique.size(); i++) {
        size_t at = dataEntries + i * kResourceDataEntrySize;
        Put32(image, at, sectionRva + dataOffset[i]);
        Put32(image, at + 4, uint32_t(unique[i].data.size()));
        Put32(image, at + 8, unique[i].codePage);
        std::copy(unique[i].data.begin(), unique[i].data.end(), image.begin() + dataOffset[i]);
    }
    for (const std::u16string* text : textOrder) {
        uint32_t at = textOffset.at(*text);
        Put16(image, at, uint16_t(text->size()));
        for (size_t i = 0; i < text->size(); i++)
            Put16(image, at + 2 + 2 * i, uint16_t((*text)[i]));
    }
    return image;
}

}  // namespace packboot::pe
