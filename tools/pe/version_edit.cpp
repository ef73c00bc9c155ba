#include "tools/pe/version_edit.h"

#include <algorithm>

#include "tools/pe/version_block.h"
#include "tools/text/ascii_case.h"

namespace packboot::pe {

namespace {

// The name of a version resource a build adds.
constexpr uint16_t kVersionId = 1;

// Empties every string table of a version block and keeps only the first
// table, so that no text of the stub is left for the publisher's to join.
void ClearVersionTexts(VersionNode& root)
{
    for (VersionNode& info : root.children) {
        if (info.key != u"StringFileInfo" || info.children.empty())
            continue;
        info.children.resize(1);
        info.children.front().children.clear();
    }
}

// --file-version over the numbers the texts set: the product numbers too,
// unless a ProductVersion text of four numbers gives its own.
void ApplyFileVersion(const VersionTexts& texts, const std::string& fileVersion, VersionNode& root)
{
    if (fileVersion.empty())
        return;
    const auto product = std::find_if(texts.begin(), texts.end(),
                                      [](const auto& t) { return EqualIgnoringAsciiCase(t.first, "ProductVersion"); });
    SetFixedVersionNumbers(root, fileVersion, product == texts.end() || !IsFourPartVersion(product->second));
}

}  // namespace

VersionEditResult EditVersionResources(std::vector<Resource>& resources, const VersionTexts& texts,
                                       const std::string& fileVersion, std::string& reason)
{
    const ResourceKey versionType = ResourceKey::Number(kTypeVersion);
    bool found = false;
    for (Resource& r : resources) {
        if (!(r.type == versionType))
            continue;
        found = true;
        auto root = ParseVersionBlock(r.data, reason);
        if (!root)
            return VersionEditResult::DamagedBlock;
        ClearVersionTexts(*root);
        if (!SetVersionTexts(*root, texts, reason))
            return VersionEditResult::BadText;
        ApplyFileVersion(texts, fileVersion, *root);
        r.data = WriteVersionBlock(*root);
    }
    if (found)
        return VersionEditResult::Done;
    VersionNode root = NewVersionBlock();
    if (!SetVersionTexts(root, texts, reason))
        return VersionEditResult::BadText;
    ApplyFileVersion(texts, fileVersion, root);
    Resource r;
    r.type = versionType;
    r.name = ResourceKey::Number(kVersionId);
    r.language = kDefaultLanguage;
    r.data = WriteVersionBlock(root);
    resources.push_back(std::move(r));
    return VersionEditResult::Done;
}

}  // namespace packboot::pe
