#include "tools/inspect/loader_lookup.h"

#include <map>
#include <string_view>
#include <tuple>

#include "tools/inspect/bootstrap_file.h"
#include "tools/inspect/stored_names.h"
#include "tools/text/ascii_case.h"

namespace packboot {

namespace {

using pe::ResourceKey;

// Each char becomes one UTF-16 unit, which is right for ASCII text only.
std::u16string Wide(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// Built once per survey so that each name costs a few searches and not a walk over all resources.
// It keeps a reference to the directory, not a copy.
class PayloadIndex {
public:
    explicit PayloadIndex(const pe::ResourceDirectory& directory) : directory_(directory)
    {
        // The languages of one name follow each other in walk order.
        for (size_t i = 0; i < directory.resources.size(); i++) {
            const pe::ResourceView& v = directory.resources[i];
            // Only the first language of a name is entered; the others are reached by adding their
            // row to its position.
            if (v.languageEntry == 0)
                firstLanguage_.emplace(std::tuple{v.typeEntry, v.nameTable, v.nameEntry}, i);
        }
        if (directory.tables.count(0) != 0)
            typeRow_ = pe::FindNamedEntry(directory.Table(0), Wide(StoredPayloadType()));
    }

    // The row of the payload type in the root table the loader reaches, or -1.
    int TypeRow() const { return typeRow_; }

    Lookup Find(const std::string& name) const
    {
        Lookup result;
        if (typeRow_ < 0)
            return result;
        // The high bit of an entry's target marks a subdirectory; it is masked off to leave the
        // number the table is stored under.
        uint32_t nameTable = directory_.Table(0).entries[size_t(typeRow_)].target & ~pe::kResourceHighBit;
        int nameRow = pe::FindNamedEntry(directory_.Table(nameTable), Wide(UpperAscii(name)));
        if (nameRow < 0)
            return result;
        auto first = firstLanguage_.find(std::tuple{uint32_t(typeRow_), nameTable, uint32_t(nameRow)});
        if (first == firstLanguage_.end())
            return result;  // a name table without languages
        const pe::ResourceView& v = directory_.resources[first->second];
        const pe::ResourceTable& languages = directory_.Table(v.languageTable);
        int languageRow = pe::FindNumberedEntry(languages, kNeutralLanguage);
        // The neutral language wins. Without it a lone language is still certain to be chosen,
        // whatever its number; two or more are not.
        if (languageRow < 0 && languages.entries.size() == 1)
            languageRow = 0;
        if (languageRow < 0) {
            result.machineDependent = true;
            for (const pe::ResourceTableEntry& e : languages.entries)
                result.languages.push_back(e.key.id);
            return result;
        }
        // Views of one name lie in the order of its language table: if the first is view 12 and
        // the neutral language is row 2, the result is view 14.
        result.found = &directory_.resources[first->second + size_t(languageRow)];
        return result;
    }

private:
    const pe::ResourceDirectory& directory_;
    int typeRow_ = -1;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, size_t> firstLanguage_;  // name -> first view
};

std::string LanguageList(const std::vector<uint16_t>& languages)
{
    std::string text;
    for (uint16_t l : languages)
        text += (text.empty() ? "" : ", ") + std::to_string(l);
    return text;
}

// Notes name in report's duplicates when its staged resource shares its
// language table with other copies, saying which copy is staged.
void NoteDuplicate(PayloadReport& report, const pe::ResourceDirectory& directory, const std::string& name,
                   const pe::ResourceView& staged)
{
    const pe::ResourceTable& table = directory.Table(staged.languageTable);
    if (table.entries.size() < 2)
        return;
    std::vector<uint16_t> languages;
    for (const pe::ResourceTableEntry& e : table.entries)
        languages.push_back(e.key.id);
    report.duplicates.push_back(
        {name, "it has " + std::to_string(languages.size()) + " copies (languages " + LanguageList(languages) +
                   "), and the bootstrap stages copy " + std::to_string(staged.languageEntry + 1) + " (language " +
                   std::to_string(staged.language) + ") alone: the others are never staged"});
}

}  // namespace

PayloadReport SurveyPayloads(const pe::ResourceDirectory& directory)
{
    PayloadReport report;
    PayloadIndex index(directory);
    std::vector<bool> staged(directory.resources.size(), false);
    std::map<std::string, const Lookup*> lookups;  // by upper-case name asked for
    auto note = [&](const std::string& name, const Lookup& l) {
        if (l.found != nullptr) {
            staged[size_t(l.found - directory.resources.data())] = true;
            NoteDuplicate(report, directory, name, *l.found);
        }
        if (l.machineDependent) {
            report.loaderMisses = true;
            report.warnings.push_back(name + " has the languages " + LanguageList(l.languages) +
                                      " and no neutral one: which the bootstrap stages depends "
                                      "on the user's machine");
        }
    };
    for (size_t row = 0; row < NamedPayloadCount; row++)
        report.named.push_back(index.Find(StoredPayloadName(row)));
    for (uint32_t n = 1;; n++) {
        Lookup l = index.Find(PackResourceName(n));
        if (l.found == nullptr && !l.machineDependent)
            break;
        report.packs.push_back(l);
    }
    for (size_t i = 0; i < NamedPayloadCount; i++) {
        note(StoredPayloadName(i), report.named[i]);
        lookups[StoredPayloadName(i)] = &report.named[i];
    }
    for (size_t i = 0; i < report.packs.size(); i++) {
        note(PackResourceName(uint32_t(i + 1)), report.packs[i]);
        lookups[PackResourceName(uint32_t(i + 1))] = &report.packs[i];
    }
    const uint32_t firstMissing = uint32_t(report.packs.size()) + 1;
    for (size_t i = 0; i < directory.resources.size(); i++) {
        const pe::ResourceView& v = directory.resources[i];
        const ResourceKey& type = directory.TypeOf(v);
        const ResourceKey& nameKey = directory.NameOf(v);
        if (staged[i] || !IsPayloadType(type))
            continue;
        const std::string name = nameKey.Display();
        const std::string upper = UpperAscii(name);
        const uint32_t pack = nameKey.isText ? PackNumber(upper) : 0;
        bool asked = pack != 0 && pack <= firstMissing;
        for (size_t row = 0; row < NamedPayloadCount; row++)
            asked = asked || (nameKey.isText && upper == StoredPayloadName(row));
        auto known = lookups.find(upper);
        if (known != lookups.end() && known->second->machineDependent)
            continue;  // reported once, above
        // Where the loader misses a name the bootstrap asks for, say why.
        std::string why;
        bool missed = asked;
        if (asked && type.text != Wide(StoredPayloadType()))
            why = "its type is stored as " + type.Display() +
                  ", and the loader finds only the type stored as " + StoredPayloadType();
        else if (asked && int(v.typeEntry) != index.TypeRow())
            why = "the loader's search of the type table does not reach its type (the table is "
                  "out of order, or holds the type twice)";
        else if (asked && nameKey.text != Wide(upper))
            why = "its name is not stored in capitals, and the loader finds only " + upper;
        else if (asked && pe::FindNamedEntry(directory.Table(v.nameTable), nameKey.text) != int(v.nameEntry))
            why = "the loader's search of the name table does not reach it (the table is out "
                  "of order, or holds the name twice)";
        else {
            missed = false;
            if (known != lookups.end() && known->second->found != nullptr)
                continue;  // another copy of a staged name: in the duplicates
            if (pack != 0)
                why = PackResourceName(firstMissing) + " is missing, and the numbered packs stop there";
            else
                why = "the bootstrap asks for no resource of this name";
        }
        report.loaderMisses = report.loaderMisses || (asked && missed);
        report.warnings.push_back(name + " (language " + std::to_string(v.language) +
                                  ") is never staged: " + why);
    }
    return report;
}

}  // namespace packboot
