// The tests' in-memory oracle of the PE writer: a whole resource section
// laid out in memory and a stub rebuilt around it in one buffer, the PE
// checksum of a whole buffer, a version block's child by key, and a sink
// into memory. The tool writes bootstraps piece by piece (bootstrap_writer,
// image_writer); these whole-buffer forms are what the tests compare its
// output with. Test code only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/pe/image_writer.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"
#include "tools/pe/version_block.h"

namespace packboot::pe {

// The stub file with sectionImage as its resource section at placement:
// PlanRebuild's checks, then the whole file in memory.
std::optional<std::vector<uint8_t>> RebuildResourceSection(const PeFile& file,
                                                           const ResourcePlacement& placement,
                                                           const std::vector<uint8_t>& sectionImage,
                                                           const RebuildOptions& options,
                                                           std::string& error);

// The PE checksum of a whole file, its checksum field counted as zero.
uint32_t ComputePeChecksum(const std::vector<uint8_t>& bytes, uint32_t checksumOffset);

// Every resource laid out as one section image mapped at sectionRva
// (LayOutSection with the data at hand).
std::vector<uint8_t> LayOutResources(std::vector<Resource> resources, uint32_t sectionRva);

// The first child of node with key; nullptr when none.
const VersionNode* FindChild(const VersionNode& node, const std::u16string& key);

// An ImageSink into memory.
class MemorySink : public ImageSink {
public:
    bool Append(std::span<const uint8_t> bytes, std::string& error) override;
    bool Overwrite(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) override;
    std::vector<uint8_t> bytes;
};

}  // namespace packboot::pe
