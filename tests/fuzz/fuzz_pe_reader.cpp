// Fuzzes the PE reader and the resource directory parser with arbitrary
// files. Oracles: never crashes or reads out of bounds (ASan); the loader's
// search never lands on a row of another key, and finds every key of a
// table laid out by the writer; a resource list that parsed, laid out
// again, parses back to the same resources; and a file that parsed can be
// rebuilt with its resources and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/pe_oracle.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"

using namespace packboot::pe;

static bool SameResources(const std::vector<Resource>& a, const std::vector<Resource>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (!(a[i].type == b[i].type) || !(a[i].name == b[i].name) || a[i].language != b[i].language ||
            a[i].data != b[i].data)
            return false;
    return true;
}

// Every row the search returns holds the key searched for; with
// mustFind, every key without lower-case letters is found (the writer's
// order is the loader's order for those).
static void CheckSearches(const ResourceDirectory& directory, bool mustFind)
{
    for (const auto& [offset, table] : directory.tables) {
        for (size_t i = 0; i < table.entries.size(); i++) {
            const ResourceKey& key = table.entries[i].key;
            bool named = i < table.namedCount;
            int row = key.isText ? (named ? FindNamedEntry(table, key.text) : -1)
                                 : (named ? -1 : FindNumberedEntry(table, key.id));
            if (row >= 0 && !(table.entries[size_t(row)].key == key))
                __builtin_trap();
            bool upper = true;
            for (char16_t c : key.text)
                upper = upper && !(c >= u'a' && c <= u'z');
            if (mustFind && upper && row < 0)
                __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    // The bytes as a bare resource section mapped at 0x1000.
    std::vector<uint8_t> image(data, data + size);
    if (auto directory = ReadResourceDirectory(image, 0x1000, error))
        CheckSearches(*directory, false);
    if (auto resources = ParseResources(image, 0x1000, error)) {
        std::vector<uint8_t> again = LayOutResources(*resources, 0x2000);
        if (auto laidOut = ReadResourceDirectory(again, 0x2000, error))
            CheckSearches(*laidOut, true);
        auto back = ParseResources(again, 0x2000, error);
        if (!back)
            __builtin_trap();
        // The layout sorts and merges duplicates; laying out the result
        // once more must change nothing.
        if (LayOutResources(*back, 0x2000) != again)
            __builtin_trap();
    }
    // The bytes as a whole PE file.
    auto file = ParsePeFile(std::vector<uint8_t>(data, data + size), error);
    if (!file)
        return 0;
    uint32_t rva = 0;
    std::span<const uint8_t> section = file->ResourceBytes(rva);
    std::vector<Resource> resources;
    if (!section.empty()) {
        auto parsed = ParseResources(section, rva, error);
        if (!parsed)
            return 0;
        resources = std::move(*parsed);
    }
    auto placement = PlanResourceRva(*file, error);
    if (!placement)
        return 0;
    RebuildOptions options;
    options.stripSignature = true;
    std::vector<uint8_t> laidOut = LayOutResources(resources, placement->rva);
    auto out = RebuildResourceSection(*file, *placement, laidOut, options, error);
    if (!out)
        return 0;
    // What the new section holds: the resources sorted and merged.
    auto expected = ParseResources(laidOut, placement->rva, error);
    auto rebuilt = ParsePeFile(*out, error);
    if (!expected || !rebuilt)
        __builtin_trap();
    uint32_t rva2 = 0;
    auto back = ParseResources(rebuilt->ResourceBytes(rva2), rva2, error);
    if (!back || !SameResources(*expected, *back))
        __builtin_trap();
    return 0;
}
