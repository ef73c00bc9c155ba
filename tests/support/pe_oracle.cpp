#include "tests/support/pe_oracle.h"

#include <algorithm>

namespace packboot::pe {

std::optional<std::vector<uint8_t>> RebuildResourceSection(const PeFile& file,
                                                           const ResourcePlacement& placement,
                                                           const std::vector<uint8_t>& sectionImage,
                                                           const RebuildOptions& options,
                                                           std::string& error)
{
    auto plan = PlanRebuild(file, placement, sectionImage.size(), options, error);
    if (!plan)
        return std::nullopt;
    SectionPiece whole;
    whole.size = uint32_t(sectionImage.size());
    whole.bytes = sectionImage;
    whole.label = "the resource section";
    MemorySink sink;
    sink.bytes.reserve(plan->fileSize);
    if (!WriteRebuiltFile(*plan, {whole}, sink, error))
        return std::nullopt;
    return std::move(sink.bytes);
}

bool MemorySink::Append(std::span<const uint8_t> more, std::string&)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return true;
}

bool MemorySink::Overwrite(uint64_t offset, std::span<const uint8_t> more, std::string& error)
{
    if (offset > bytes.size() || more.size() > bytes.size() - offset) {
        error = "an overwrite past the end of what was written";
        return false;
    }
    std::copy(more.begin(), more.end(), bytes.begin() + ptrdiff_t(offset));
    return true;
}

uint32_t ComputePeChecksum(const std::vector<uint8_t>& bytes, uint32_t checksumOffset)
{
    // The checksum field is two words; both count as zero (a field that
    // does not start on a word, or lies past the end, zeroes nothing).
    static const uint8_t kZeroField[4] = {};
    std::span<const uint8_t> all(bytes);
    PeChecksum sum;
    if (checksumOffset % 2 != 0 || checksumOffset >= all.size()) {
        sum.Add(all);
        return sum.Finish();
    }
    const size_t field = std::min<size_t>(4, all.size() - checksumOffset);
    sum.Add(all.first(checksumOffset));
    sum.Add(std::span<const uint8_t>(kZeroField, field));
    sum.Add(all.subspan(checksumOffset + field));
    return sum.Finish();
}

std::vector<uint8_t> LayOutResources(std::vector<Resource> resources, uint32_t sectionRva)
{
    std::vector<ResourceShape> shapes;
    shapes.reserve(resources.size());
    for (const Resource& r : resources)
        shapes.push_back({r.type, r.name, r.language, r.codePage, uint32_t(r.data.size())});
    SectionLayout layout = LayOutSection(shapes, sectionRva);
    std::vector<uint8_t> image = std::move(layout.head);
    image.resize(layout.size, 0);
    for (const SectionLayout::Block& block : layout.blocks) {
        const std::vector<uint8_t>& data = resources[block.resource].data;
        std::copy(data.begin(), data.end(), image.begin() + block.offset);
    }
    return image;
}

const VersionNode* FindChild(const VersionNode& node, const std::u16string& key)
{
    for (const VersionNode& c : node.children)
        if (c.key == key)
            return &c;
    return nullptr;
}
}  // namespace packboot::pe
