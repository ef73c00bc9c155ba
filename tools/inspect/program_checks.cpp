#include "tools/inspect/program_checks.h"

#include <algorithm>
#include <unordered_map>

#include <string_view>

#include "payload/payload_names.h"
#include "tools/text/ascii_case.h"

namespace packboot {

namespace {

// "MZ" header: e_lfanew; PE signature, then the 20-byte COFF header, then
// the optional header with its Subsystem 68 bytes in.
constexpr size_t kLfanewOffset = 0x3C;
constexpr size_t kSubsystemOffset = 68;
constexpr size_t kCharacteristicsOffset = 18;  // in the COFF header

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

bool ProgramKind::Startable() const
{
    return !IsDll() && (subsystem == kSubsystemGui || subsystem == kSubsystemConsole);
}

std::optional<ProgramKind> ReadProgramKind(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < kLfanewOffset + 4 || pe::Get16(bytes, 0) != pe::kDosSignature)
        return std::nullopt;
    const uint64_t pe = pe::Get32(bytes, kLfanewOffset);
    const uint64_t optional = pe + 4 + pe::kCoffHeaderSize;
    if (optional + kSubsystemOffset + 2 > bytes.size() || pe::Get32(bytes, size_t(pe)) != pe::kPeSignature)
        return std::nullopt;
    ProgramKind kind;
    kind.machine = pe::Get16(bytes, size_t(pe + 4));
    kind.characteristics = pe::Get16(bytes, size_t(pe + 4 + kCharacteristicsOffset));
    kind.subsystem = pe::Get16(bytes, size_t(optional + kSubsystemOffset));
    return kind;
}

bool IsPackbootStub(const pe::PeFile& file)
{
    // The payload type's name with its NUL, as the stub's code hands it to
    // the platform.
    const std::string_view mark(PayloadType, sizeof PayloadType);
    const int resourceSection = file.ResourceSectionIndex();
    for (size_t s = 0; s < file.sections.size(); s++) {
        const pe::Section& section = file.sections[s];
        if (int(s) == resourceSection || section.rawOffset >= file.bytes.size())
            continue;
        const size_t end = std::min<size_t>(file.bytes.size(), size_t(section.rawOffset) + section.rawSize);
        auto first = file.bytes.begin() + section.rawOffset;
        auto last = file.bytes.begin() + ptrdiff_t(end);
        auto found = std::search(first, last, mark.begin(), mark.end(), [](uint8_t byte, char want) {
            return UpperAscii(char(byte)) == UpperAscii(want);
        });
        if (found != last)
            return true;
    }
    return false;
}

bool IsFourPartVersion(const std::string& text)
{
    size_t parts = 0, i = 0;
    while (parts < 4) {
        size_t start = i;
        uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 6)
            value = value * 10 + uint32_t(text[i++] - '0');
        if (i == start || value > 0xFFFF || (i < text.size() && text[i] >= '0' && text[i] <= '9'))
            return false;
        parts++;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            i++;
        }
    }
    return i == text.size();
}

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
        if (t != texts.end() && !IsFourPartVersion(t->second) && !numbersGiven)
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
