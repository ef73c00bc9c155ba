// The publisher's version texts written into a bootstrap's resources: every
// text of the stub's version block is replaced (so none of Packboot's is
// left to join the publisher's), a block is made when the stub has none,
// and the fixed version numbers follow the texts or --file-version.
// Platform-free.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/pe/resource_tree.h"
#include "tools/pe/version_block.h"

namespace packboot::pe {

enum class VersionEditResult {
    Done,
    DamagedBlock,  // the stub's version block cannot be read
    BadText,       // a text cannot be set (not UTF-8, too long)
};

// Sets texts (in their order) in every version resource of resources, or
// in a new one; fileVersion ("" for none) sets the file version numbers,
// and the product version numbers too unless a ProductVersion text of four
// numbers gives its own. reason says why when the result is not Done.
VersionEditResult EditVersionResources(std::vector<Resource>& resources,
                                       const VersionTexts& texts,
                                       const std::string& fileVersion, std::string& reason);

}  // namespace packboot::pe
