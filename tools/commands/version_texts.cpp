#include "tools/commands/version_texts.h"

#include <algorithm>
#include <unordered_map>

#include "tools/pe/version_block.h"
#include "tools/text/ascii_case.h"
#include "tools/text/near_names.h"

namespace packboot {

namespace {

// The texts Explorer and the version APIs know by name.
constexpr const char* kStandardVersionKeys[] = {
    "Comments",         "CompanyName",     "FileDescription", "FileVersion",
    "InternalName",     "LegalCopyright",  "LegalTrademarks", "OriginalFilename",
    "PrivateBuild",     "ProductName",     "ProductVersion",  "SpecialBuild",
};


// The standard key that key misses by its case or one slip (a letter
// changed, added or left out, two neighbours swapped); nullptr when key is
// one, or near none.
const char* NearStandardKey(const std::string& key)
{
    for (const char* standard : kStandardVersionKeys)
        if (key == standard)
            return nullptr;
    for (const char* standard : kStandardVersionKeys)
        if (SlipDistance(key, standard) <= 1)
            return standard;
    return nullptr;
}

}  // namespace

VersionTexts PlanVersionTexts(const VersionTexts& given, std::vector<std::string>& warnings,
                              bool numbersGiven, const std::vector<std::string>& origins)
{
    // Where the text of each folded key was last given.
    std::unordered_map<std::string, std::string> originOf;
    for (size_t i = 0; i < given.size() && i < origins.size(); i++)
        originOf[LowerAscii(given[i].first)] = origins[i];
    VersionTexts texts;
    // Each key is found by its folded form in a table, so n texts take
    // time linear in n (a publisher's project may give tens of thousands).
    std::unordered_map<std::string, size_t> byKey;
    for (const auto& text : given) {
        const std::string& key = text.first;
        const std::string& value = text.second;
        auto [slot, fresh] = byKey.emplace(LowerAscii(key), texts.size());
        if (!fresh) {
            warnings.push_back("version text " + key + " is given twice; the last value, \"" + value +
                               "\", is used");
            texts[slot->second].second = value;
        } else {
            texts.push_back({key, value});
        }
    }
    auto find = [&](const char* key) {
        return std::find_if(texts.begin(), texts.end(),
                            [&](const auto& t) { return EqualIgnoringAsciiCase(t.first, key); });
    };
    for (const char* key : {"FileVersion", "ProductVersion"}) {
        auto t = find(key);
        if (t != texts.end() && !pe::IsFourPartVersion(t->second) && !numbersGiven)
            warnings.push_back(std::string(key) + " \"" + t->second +
                               "\" is not four numbers 0 to 65535: the text is set, the version "
                               "numbers Windows shows stay as they were (--file-version N.N.N.N sets them)");
    }
    for (const auto& text : texts) {
        const char* standard = NearStandardKey(text.first);
        if (standard == nullptr)
            continue;
        const auto origin = originOf.find(LowerAscii(text.first));
        if (origin != originOf.end() && !origin->second.empty())
            warnings.push_back(origin->second + ": version text " + text.first +
                               " is not a key Windows shows; did you mean " + standard + "? (" + standard +
                               " = \"...\" in [version])");
        else
            warnings.push_back("version text " + text.first + " is not a key Windows shows; did you mean " +
                               standard + "? (--version-text " + standard + "=...)");
    }
    auto fileVersion = find("FileVersion");
    if (fileVersion != texts.end() && find("ProductVersion") == texts.end())
        texts.push_back({"ProductVersion", fileVersion->second});
    return texts;
}

}  // namespace packboot
