// Fuzzes the PE reader and the resource directory parser with arbitrary
// files. Oracles: never crashes or reads out of bounds (ASan); a resource
// list that parsed, laid out again, parses back to the same resources; and
// a file that parsed can be rebuilt with its resources and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    // The bytes as a bare resource section mapped at 0x1000.
    std::vector<uint8_t> image(data, data + size);
    if (auto resources = ParseResources(image, 0x1000, error)) {
        std::vector<uint8_t> again = LayOutResources(*resources, 0x2000);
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
    std::vector<uint8_t> section = file->ResourceBytes(rva);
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
