#include "tools/commands/version_texts.h"

#include <algorithm>
#include <unordered_map>

#include "tools/pe/version_block.h"
#include "tools/text/ascii_case.h"

namespace packboot {

namespace {

// The texts Explorer and the version APIs know by name.
constexpr const char* kStandardVersionKeys[] = {
    "Comments",         "CompanyName",     "FileDescription", "FileVersion",
    "InternalName",     "LegalCopyright",  "LegalTrademarks", "OriginalFilename",
    "PrivateBuild",     "ProductName",     "ProductVersion",  "SpecialBuild",
};


// a and b, compared without regard to ASCII case, differ by at most one
// letter changed, added or left out.
bool WithinOneLetter(const std::string& a, const std::string& b)
{
    const std::string& longer = a.size() >= b.size() ? a : b;
    const std::string& shorter = a.size() >= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1)
        return false;
    size_t i = 0;
    while (i < shorter.size() && UpperAscii(shorter[i]) == UpperAscii(longer[i]))
        i++;
    // The rest after the one difference: the same tail, with the letter
    // changed (equal sizes) or skipped in the longer.
    const size_t skip = longer.size() == shorter.size() ? 1 : 0;
    for (size_t j = i + skip; j < shorter.size(); j++)
        if (UpperAscii(shorter[j]) != UpperAscii(longer[j + 1 - skip]))
            return false;
    return true;
}

// The standard key that key misses by case or one letter; nullptr when key
// is one, or near none.
const char* NearStandardKey(const std::string& key)
{
    for (const char* standard : kStandardVersionKeys)
        if (key == standard)
            return nullptr;
    for (const char* standard : kStandardVersionKeys)
        if (WithinOneLetter(key, standard))
            return standard;
    return nullptr;
}

}  // namespace

VersionTexts PlanVersionTexts(const VersionTexts& given, std::vector<std::string>& warnings,
                              bool numbersGiven)
{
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
    for (const auto& text : texts)
        if (const char* standard = NearStandardKey(text.first))
            warnings.push_back("version text " + text.first + " is not a key Windows shows; did you mean " +
                               standard + "? (--version-text " + standard + "=...)");
    auto fileVersion = find("FileVersion");
    if (fileVersion != texts.end() && find("ProductVersion") == texts.end())
        texts.push_back({"ProductVersion", fileVersion->second});
    return texts;
}

}  // namespace packboot
