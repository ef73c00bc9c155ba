// The publisher commands: build (a bootstrap from a stub and the payload
// files), list (what a bootstrap carries), verify (every packed payload
// unpacks cleanly) and extract (write what the bootstrap would stage).
//
// Payloads are resources of the named type MYRES, neutral language: the
// four named payloads as packed blocks (LOGO, INSTALL, SETTINGS,
// UNINSTALL) and the numbered packs, raw, as PACK1, PACK2, ... with the
// number in upper-case hexadecimal. The PE and resource-section work is in
// tools/pe/; the block format in payload/packed_block.h. This file decides
// which resources there are and how they are reported. Nothing here calls
// exit(); every command returns its status.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "payload/crc32.h"
#include "payload/packed_block.h"
#include "payload/stream_decoder.h"
#include "tools/bootstrap_checks.h"
#include "tools/build_inputs.h"
#include "tools/native_path.h"
#include "tools/packing.h"
#include "tools/printable.h"
#include "tools/commands.h"
#include "tools/encoder/encoder.h"
#include "tools/pe/icon_file.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"
#include "tools/pe/version_block.h"

namespace packboot {

namespace {

using pe::Resource;
using pe::ResourceKey;

// The resource type of every payload, as the resource table stores it.
constexpr char kPayloadType[] = "MYRES";
// The numbered packs: this prefix and the number in upper-case hexadecimal.
constexpr char kPackPrefix[] = "PACK";
// Payloads go under the neutral language.
constexpr uint16_t kNeutralLanguage = 0;
// The icon group the bootstrap's icon is taken from.
constexpr uint16_t kIconGroupId = 1;
// Language of new icon and version resources when the stub has none:
// English (United States), as the stub's own resources.
constexpr uint16_t kDefaultLanguage = 0x0409;
constexpr uint16_t kVersionId = 1;
// A bootstrap's whole size must stay below 4 GiB; this leaves room for
// the headers, the directory and the alignment of the resource section.
constexpr uint64_t kMaxResourceBytes = 0xF0000000ull;
// The largest unpacked payload a bootstrap can be trusted to unpack. The
// bootstrap is a 32-bit process and gets its buffer from GlobalAlloc in
// one piece; the largest such piece is well under 1 GiB (about 940 MiB
// for the stub under Wine, 600 MiB once a C runtime is loaded, less where
// other DLLs split the address space). build refuses a payload above this;
// verify and extract treat one as the bootstrap's failed allocation.
constexpr uint32_t kMaxUnpackBytes = 512u << 20;

// Frees a calloc'ed buffer.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

// One of the four named payloads, in the order the bootstrap stages them.
struct NamedPayload {
    const char* option;    // build option: "--logo"
    const char* resource;  // resource name as stored: "LOGO"
    const char* fileName;  // file in the workspace: "logo.bmp"
};
constexpr NamedPayload kNamedPayloads[] = {
    {"--logo", "LOGO", "logo.bmp"},
    {"--install", "INSTALL", "Install.exe"},
    {"--settings", "SETTINGS", "Settings"},
    {"--uninstall", "UNINSTALL", "UnInstall.exe"},
};
// The row of the installer, the one payload a bootstrap cannot do without.
constexpr size_t kInstallRow = 1;

std::string PackResourceName(uint32_t number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s%X", kPackPrefix, unsigned(number));
    return text;
}

// ---- reading a bootstrap ----------------------------------------------

// A bootstrap read for inspection. The resources are views into
// file.bytes, which is never changed or copied.
struct Bootstrap {
    pe::PeFile file;                  // the checked PE file
    pe::ResourceDirectory directory;  // its resource tree, empty when it has none
};

std::optional<Bootstrap> LoadBootstrap(CommandIo& io, const std::string& path, const char* what)
{
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason)) {
        PrintError(io, std::string("cannot read ") + what, path, reason);
        return std::nullopt;
    }
    // The views must point into the PeFile's own bytes, so the optional
    // holding it is filled first and the directory read from it in place.
    std::optional<Bootstrap> b;
    b.emplace();
    auto file = pe::ParsePeFile(std::move(bytes), reason);
    if (!file) {
        PrintError(io, std::string("cannot use ") + what, path, reason);
        return std::nullopt;
    }
    b->file = std::move(*file);
    uint32_t rva = 0;
    std::span<const uint8_t> image = b->file.ResourceBytes(rva);
    if (!image.empty()) {
        auto directory = pe::ReadResourceDirectory(image, rva, reason);
        if (!directory) {
            PrintError(io, std::string("cannot use ") + what, path, reason);
            return std::nullopt;
        }
        b->directory = std::move(*directory);
    }
    return b;
}

// True when a resource's type is the payload type, in any case.
bool IsPayloadType(const ResourceKey& type)
{
    return pe::KeyIsText(type, kPayloadType);
}

std::u16string Wide(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

std::string Upper(std::string text)
{
    for (char& c : text)
        c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    return text;
}

// What the bootstrap stages for one resource name, found as the loader
// finds it: the type and then the name by binary search in their tables
// (which must be sorted, names in capitals); then the neutral language,
// or the only language there is. With several languages and no neutral
// one, the loader takes the one its user's settings prefer: that depends
// on the machine, and is reported as such.
struct Lookup {
    const pe::ResourceView* found = nullptr;  // the staged resource, or null
    bool machineDependent = false;            // several languages, no neutral one
    std::vector<uint16_t> languages;          // the languages there are, when machineDependent
};

class PayloadIndex {
public:
    explicit PayloadIndex(const pe::ResourceDirectory& directory) : directory_(directory)
    {
        // The languages of one name follow each other in walk order.
        for (size_t i = 0; i < directory.resources.size(); i++) {
            const pe::ResourceView& v = directory.resources[i];
            if (v.languageEntry == 0)
                firstLanguage_.emplace(std::tuple{v.typeEntry, v.nameTable, v.nameEntry}, i);
        }
        if (directory.tables.count(0) != 0)
            typeRow_ = pe::FindNamedEntry(directory.Table(0), Wide(kPayloadType));
    }

    // The row of the payload type in the root table the loader reaches, or -1.
    int TypeRow() const { return typeRow_; }

    Lookup Find(const std::string& name) const
    {
        Lookup result;
        if (typeRow_ < 0)
            return result;
        uint32_t nameTable = directory_.Table(0).entries[size_t(typeRow_)].target & ~pe::kResourceHighBit;
        int nameRow = pe::FindNamedEntry(directory_.Table(nameTable), Wide(Upper(name)));
        if (nameRow < 0)
            return result;
        auto first = firstLanguage_.find(std::tuple{uint32_t(typeRow_), nameTable, uint32_t(nameRow)});
        if (first == firstLanguage_.end())
            return result;  // a name table without languages
        const pe::ResourceView& v = directory_.resources[first->second];
        const pe::ResourceTable& languages = directory_.Table(v.languageTable);
        int languageRow = pe::FindNumberedEntry(languages, kNeutralLanguage);
        if (languageRow < 0 && languages.entries.size() == 1)
            languageRow = 0;
        if (languageRow < 0) {
            result.machineDependent = true;
            for (const pe::ResourceTableEntry& e : languages.entries)
                result.languages.push_back(e.key.id);
            return result;
        }
        result.found = &directory_.resources[first->second + size_t(languageRow)];
        return result;
    }

private:
    const pe::ResourceDirectory& directory_;
    int typeRow_ = -1;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, size_t> firstLanguage_;  // name -> first view
};

const char* StreamReason(StreamStatus status)
{
    switch (status) {
    case StreamDecoded: return "decoded";
    case StreamEmpty: return "stream ends before any byte";
    case StreamAbsent: return "no stream";
    case StreamTooShort: return "stream shorter than its header";
    case StreamBadSignature: return "stream does not begin with \"JC\"";
    case StreamLengthOverCapacity: return "stream's decoded length exceeds the unpacked length";
    case StreamTruncated: return "stream ends before its end mark";
    case StreamOverCapacity: return "stream decodes past the unpacked length";
    case StreamBadDistance: return "stream copies from before its start";
    case StreamBadWidth: return "stream sets a bad distance width";
    case StreamGammaOverflow: return "stream holds a number above 32 bits";
    case StreamBadChecksum: return "stream checksum mismatch";
    }
    return "stream is bad";
}

// What becomes of one packed payload when the bootstrap unpacks it.
struct Unpacked {
    PackedCheck check = PackedOk;       // block checks: length, signature, CRC-32
    PackedHeader header{};              // valid when check == PackedOk
    bool allocationFails = false;       // the unpacked length is above kMaxUnpackBytes
    StreamStatus stream = StreamDecoded;// compressed blocks: how the decode ended
    uint32_t decoded = 0;               // bytes the decoder reported
    uint32_t streamLength = 0;          // decoded length in the stream header
    bool streamChecksumZero = false;    // the stream's checksum field is 0: unchecked
    std::unique_ptr<uint8_t, FreeDeleter> bytes;  // what the bootstrap writes; null: an empty file
    size_t length = 0;                  // bytes at bytes
    std::string problem;                // "" when the payload is sound

    bool Stored() const { return check == PackedOk && IsStoredBlock(&header); }
};

// The header's fields and the block checks only: nothing is allocated or
// decoded, so any file is listed in time and memory bounded by its size.
Unpacked CheckPayload(std::span<const uint8_t> data)
{
    Unpacked u;
    BuildCrc32Table();
    u.check = CheckPackedBlock(data.data(), uint32_t(data.size()), &u.header);
    if (u.check != PackedOk)
        u.problem = PackedCheckReason(u.check);
    else if (u.header.unpackedLength > kMaxUnpackBytes) {
        u.allocationFails = true;
        u.problem = "unpacked length " + std::to_string(u.header.unpackedLength) +
                    " is more than a bootstrap can be trusted to unpack (" +
                    std::to_string(kMaxUnpackBytes) + " bytes)";
    }
    return u;
}

// Unpacks as the bootstrap does: block checks first (a failed block, or one
// whose buffer the bootstrap cannot get, gives an empty file), then the
// unpacked length of zero-filled bytes that the copy or the decoder fills.
Unpacked UnpackPayload(std::span<const uint8_t> data)
{
    Unpacked u = CheckPayload(data);
    if (!u.problem.empty())
        return u;
    // calloc: pages the decoder never writes are never touched.
    const uint32_t unpacked = u.header.unpackedLength;
    u.bytes.reset(static_cast<uint8_t*>(std::calloc(unpacked == 0 ? 1 : unpacked, 1)));
    if (!u.bytes) {
        u.allocationFails = true;
        u.problem = "no memory for the unpacked length " + std::to_string(unpacked);
        return u;
    }
    u.length = unpacked;
    const uint8_t* payload = data.data() + PackedHeaderSize;
    if (u.Stored()) {
        FillUnpacked(data.data(), &u.header, u.bytes.get());
        u.decoded = unpacked;
    } else {
        uint32_t length = u.header.packedLength;
        if (length >= StreamHeaderSize) {
            u.streamLength = ReadLe32(payload + StreamLengthOffset);
            u.streamChecksumZero = ReadLe32(payload + StreamChecksumOffset) == 0;
        }
        u.decoded = DecodeStreamStatus(payload, length, u.bytes.get(), unpacked, &u.stream);
        bool emptyOk = unpacked == 0 && u.stream == StreamEmpty;
        if (u.stream != StreamDecoded && !emptyOk)
            u.problem = StreamReason(u.stream);
        else if (u.decoded != unpacked)
            u.problem = "stream decodes to " + std::to_string(u.decoded) + " bytes, not " +
                        std::to_string(unpacked);
        else if (u.streamLength != unpacked)
            u.problem = "stream header says " + std::to_string(u.streamLength) + " bytes, not " +
                        std::to_string(unpacked);
    }
    return u;
}

// ---- the payload set of a bootstrap -----------------------------------

struct PayloadReport {
    std::vector<Lookup> named;        // per kNamedPayloads row
    std::vector<Lookup> packs;        // PACK1, PACK2, ... up to the first the loader misses
    std::vector<std::string> warnings;  // one line each, printable
    bool loaderMisses = false;        // a payload the bootstrap asks for is where the loader
                                      // will not find it, or depends on the machine
};

// "PACK1A" -> 0x1A, as the bootstrap names its packs (upper-case
// hexadecimal, no leading zero); 0 for any other name.
uint32_t PackNumber(const std::string& upperName)
{
    const size_t prefix = sizeof kPackPrefix - 1;
    if (upperName.size() <= prefix || upperName.size() > prefix + 8 ||
        upperName.compare(0, prefix, kPackPrefix) != 0 || upperName[prefix] == '0')
        return 0;
    uint32_t n = 0;
    return ParseU32("0x" + upperName.substr(prefix), n) ? n : 0;
}

std::string LanguageList(const std::vector<uint16_t>& languages)
{
    std::string text;
    for (uint16_t l : languages)
        text += (text.empty() ? "" : ", ") + std::to_string(l);
    return text;
}

PayloadReport SurveyPayloads(const pe::ResourceDirectory& directory)
{
    PayloadReport report;
    PayloadIndex index(directory);
    std::vector<bool> staged(directory.resources.size(), false);
    std::map<std::string, const Lookup*> lookups;  // by upper-case name asked for
    auto note = [&](const std::string& name, const Lookup& l) {
        if (l.found != nullptr)
            staged[size_t(l.found - directory.resources.data())] = true;
        if (l.machineDependent) {
            report.loaderMisses = true;
            report.warnings.push_back(name + " has the languages " + LanguageList(l.languages) +
                                      " and no neutral one: which the bootstrap stages depends "
                                      "on the user's machine");
        }
    };
    for (const NamedPayload& p : kNamedPayloads)
        report.named.push_back(index.Find(p.resource));
    for (uint32_t n = 1;; n++) {
        Lookup l = index.Find(PackResourceName(n));
        if (l.found == nullptr && !l.machineDependent)
            break;
        report.packs.push_back(l);
    }
    for (size_t i = 0; i < std::size(kNamedPayloads); i++) {
        note(kNamedPayloads[i].resource, report.named[i]);
        lookups[kNamedPayloads[i].resource] = &report.named[i];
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
        const std::string upper = Upper(name);
        const uint32_t pack = nameKey.isText ? PackNumber(upper) : 0;
        bool asked = pack != 0 && pack <= firstMissing;
        for (const NamedPayload& p : kNamedPayloads)
            asked = asked || (nameKey.isText && upper == p.resource);
        auto known = lookups.find(upper);
        if (known != lookups.end() && known->second->machineDependent)
            continue;  // reported once, above
        // Where the loader misses a name the bootstrap asks for, say why.
        std::string why;
        bool missed = asked;
        if (asked && type.text != Wide(kPayloadType))
            why = "its type is stored as " + type.Display() +
                  ", and the loader finds only the type stored as " + kPayloadType;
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
                why = "language " + std::to_string(known->second->found->language) +
                      " of this name is staged instead";
            else if (pack != 0)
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

// The length of the valid UTF-8 sequence at the front of s (1 to 4), or 0
// when its first byte does not begin one: a stray continuation byte, an
// overlong form, a surrogate, a value above U+10FFFF or a cut sequence.
size_t Utf8SequenceLength(std::string_view s)
{
    const auto byte = [&](size_t i) { return uint8_t(s[i]); };
    const uint8_t lead = byte(0);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > s.size())
        return 0;
    for (size_t i = 1; i < length; i++)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F) ||
        (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
        return 0;
    return length;
}

// A JSON string. Valid UTF-8 is kept; quotes, backslashes and control
// characters are escaped, and so is every byte that is not part of valid
// UTF-8, as the code point of the same value (0xFF becomes \u00ff), so the
// output is always valid JSON.
std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = uint8_t(s[i]);
        const size_t length = Utf8SequenceLength(std::string_view(s).substr(i));
        if (length > 1) {
            out.append(s, i, length);
            i += length;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F || length == 0) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
        i++;
    }
    return out + "\"";
}

std::string Ratio(uint32_t packed, uint32_t unpacked)
{
    if (unpacked == 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * packed / unpacked);
    return text;
}

// ---- what else a bootstrap shows ---------------------------------------

// What list shows beside the payloads: the signature, the icon images and
// the version texts.
struct FileFacts {
    uint32_t certificateBytes = 0;     // size of the certificate table; 0 when unsigned
    std::vector<std::string> icons;    // "16x16 4-bit", per entry of the icon group
    VersionTexts versionTexts;         // every text of the version block, in order
};

FileFacts ReadFileFacts(const Bootstrap& b)
{
    FileFacts facts;
    facts.certificateBytes = b.file.Directory(pe::kDirectorySecurity).size;
    const pe::ResourceView* group = nullptr;
    const pe::ResourceView* version = nullptr;
    for (const pe::ResourceView& r : b.directory.resources) {
        const ResourceKey& type = b.directory.TypeOf(r);
        if (type == ResourceKey::Number(pe::kTypeGroupIcon) &&
            (group == nullptr || b.directory.NameOf(r) == ResourceKey::Number(kIconGroupId)))
            group = &r;
        if (type == ResourceKey::Number(pe::kTypeVersion) && version == nullptr)
            version = &r;
    }
    // An icon group: 6 bytes of header with the count, then 14 bytes per
    // image: width, height (0 for 256), colours, reserved, planes, bit count, ...
    constexpr size_t kGroupHeader = 6, kGroupEntry = 14;
    if (group != nullptr && group->data.size() >= kGroupHeader) {
        const size_t count = pe::Get16(group->data, 4);
        for (size_t i = 0; i < count && kGroupHeader + (i + 1) * kGroupEntry <= group->data.size(); i++) {
            const size_t at = kGroupHeader + i * kGroupEntry;
            const unsigned width = group->data[at] == 0 ? 256 : group->data[at];
            const unsigned height = group->data[at + 1] == 0 ? 256 : group->data[at + 1];
            facts.icons.push_back(std::to_string(width) + "x" + std::to_string(height) + " " +
                                  std::to_string(pe::Get16(group->data, at + 6)) + "-bit");
        }
    }
    std::string reason;
    auto root = version ? pe::ParseVersionBlock(std::vector<uint8_t>(version->data.begin(), version->data.end()), reason)
                        : std::nullopt;
    if (root) {
        for (const pe::VersionNode& info : root->children) {
            if (info.key != u"StringFileInfo")
                continue;
            for (const pe::VersionNode& table : info.children)
                for (const pe::VersionNode& text : table.children)
                    facts.versionTexts.push_back({pe::Utf16ToUtf8(text.key), pe::Utf16ToUtf8(pe::NodeText(text))});
        }
    }
    return facts;
}

// True when the file carries at least one payload resource: a bootstrap,
// and not the stub alone or some other program.
bool CarriesPayloads(const Bootstrap& b)
{
    return std::any_of(b.directory.resources.begin(), b.directory.resources.end(),
                       [&](const pe::ResourceView& r) { return IsPayloadType(b.directory.TypeOf(r)); });
}

bool CheckIsBootstrap(CommandIo& io, const Bootstrap& b, const std::string& path, const char* what)
{
    if (CarriesPayloads(b))
        return true;
    PrintError(io, std::string("cannot ") + what, path,
               "not a Packboot bootstrap (it carries no payload resources)");
    return false;
}

// ---- build -------------------------------------------------------------

struct BuildRequest {
    std::string stub;                           // --stub
    std::string output;                         // -o
    std::vector<std::string> namedInputs =      // per kNamedPayloads row; "" when not given
        std::vector<std::string>(std::size(kNamedPayloads));
    std::vector<std::string> packs;             // --pack, in order
    std::string icon;                           // --icon, "" when not given
    std::vector<std::string> versionArgs;       // --version-text KEY=VALUE, as given
    std::vector<std::string> oldVersionArgs;    // --version KEY=VALUE, the old spelling
    VersionTexts versionTexts;                  // the texts to write, from both
    LevelChoice level;                          // --level / --best / -1 ... -9
    bool stripSignature = false;                // --strip-signature
    std::string from;                           // --from DIR, "" when not given
};

void DeclareBuildOptions(CLI::App& app, BuildRequest& request)
{
    app.add_option("--stub", request.stub,
                   "the bootstrap stub to start from (default: the installed stub)")
        ->type_name("STUB");
    app.add_option("-o,--output", request.output,
                   "the bootstrap to write (required unless the project file names it)")
        ->type_name("OUT");
    app.add_option("--from", request.from,
                   "take the payloads from a folder laid out as the bootstrap stages them")
        ->type_name("DIR");
    for (size_t i = 0; i < std::size(kNamedPayloads); i++)
        app.add_option(kNamedPayloads[i].option, request.namedInputs[i],
                       std::string("the file staged as ") + kNamedPayloads[i].fileName)
            ->type_name("FILE");
    app.add_option("--pack", request.packs, "a data pack, carried unchanged and staged as 1, 2, ...")
        ->type_name("FILE");
    app.add_option("--icon", request.icon, "replace the icon with the images of a .ico file")
        ->type_name("F.ico");
    app.add_option("--version-text", request.versionArgs,
                   "set a text of the version block; the stub's texts are all replaced")
        ->type_name("KEY=VALUE");
    app.add_option("--version", request.oldVersionArgs, "old spelling of --version-text")
        ->type_name("KEY=VALUE");
    AddLevelOptions(app, request.level);
    app.add_flag("--strip-signature", request.stripSignature,
                 "drop the stub's Authenticode signature (sign the output afterwards)");
}

// Checks what CLI11 cannot: the level and the KEY=VALUE texts, which are
// planned here (warnings for repeated keys and versions that are not four
// numbers). base holds the texts of a project file: those whose key the
// command line gives too are replaced without a warning.
bool CheckBuildRequest(BuildRequest& request, CommandIo& io, int& level, const VersionTexts& base = {})
{
    if (!ResolveLevel(request.level, io, level))
        return false;
    if (!request.oldVersionArgs.empty())
        PrintWarning(io, "--version KEY=VALUE is deprecated and will go; use --version-text KEY=VALUE");
    VersionTexts given;
    for (const auto* list : {&request.oldVersionArgs, &request.versionArgs}) {
        for (const std::string& text : *list) {
            size_t eq = text.find('=');
            if (eq == std::string::npos || eq == 0) {
                UsageError(io, "--version-text needs KEY=VALUE, not " + text);
                return false;
            }
            given.push_back({text.substr(0, eq), text.substr(eq + 1)});
        }
    }
    VersionTexts kept;
    for (const auto& text : base)
        if (std::none_of(given.begin(), given.end(),
                         [&](const auto& g) { return LowerAscii(g.first) == LowerAscii(text.first); }))
            kept.push_back(text);
    given.insert(given.begin(), kept.begin(), kept.end());
    std::vector<std::string> warnings;
    request.versionTexts = PlanVersionTexts(given, warnings);
    for (const std::string& w : warnings)
        PrintWarning(io, w);
    return true;
}

// Refuses an output that is one of the inputs: the input would be lost.
bool OutputIsNoInput(CommandIo& io, const BuildRequest& request)
{
    std::vector<std::string> inputs = {request.stub, request.icon};
    inputs.insert(inputs.end(), request.namedInputs.begin(), request.namedInputs.end());
    inputs.insert(inputs.end(), request.packs.begin(), request.packs.end());
    return CheckOutputIsNoInput(io, request.output, inputs);
}

// The installer must be a Windows program, or the bootstrap starts nothing
// and leaves its workspace behind; one the bootstrap may fail to start gets
// a warning.
bool CheckInstaller(CommandIo& io, const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty()) {
        PrintError(io, "cannot use install", path, "the file is empty; give the installer program");
        return false;
    }
    auto kind = ReadProgramKind(bytes);
    if (!kind) {
        PrintError(io, "cannot use install", path,
                   "not a Windows program (no MZ and PE headers); give the installer program");
        return false;
    }
    if (!kind->Startable()) {
        char detail[96];
        std::snprintf(detail, sizeof detail, " (machine 0x%04X, subsystem %u)", unsigned(kind->machine),
                      unsigned(kind->subsystem));
        PrintWarning(io, "install " + path + " is not a GUI or console program for x86 or x64" + detail +
                             "; the bootstrap may fail to start it");
    }
    return true;
}

// Reads one input of at most maxBytes (checked before it is read).
bool ReadInput(CommandIo& io, const std::string& path, const char* what, std::vector<uint8_t>& bytes,
               uint64_t maxBytes = kMaxResourceBytes)
{
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason, maxBytes)) {
        if (maxBytes == kMaxUnpackBytes && reason.rfind("larger than", 0) == 0)
            reason += ", the most a bootstrap can be trusted to unpack";
        PrintError(io, std::string("cannot read ") + what, path, reason);
        return false;
    }
    return true;
}

Resource PayloadResource(const std::string& name, std::vector<uint8_t> data)
{
    Resource r;
    r.type = ResourceKey::Text(kPayloadType);
    r.name = ResourceKey::Text(name);
    r.language = kNeutralLanguage;
    r.data = std::move(data);
    return r;
}

// Empties every string table of a version block and keeps only the first
// table, so that no text of the stub is left for the publisher's to join.
void ClearVersionTexts(pe::VersionNode& root)
{
    for (pe::VersionNode& info : root.children) {
        if (info.key != u"StringFileInfo" || info.children.empty())
            continue;
        info.children.resize(1);
        info.children.front().children.clear();
    }
}

bool ApplyVersionTexts(CommandIo& io, const BuildRequest& request, std::vector<Resource>& resources)
{
    const ResourceKey versionType = ResourceKey::Number(pe::kTypeVersion);
    bool found = false;
    std::string reason;
    for (Resource& r : resources) {
        if (!(r.type == versionType))
            continue;
        found = true;
        auto root = pe::ParseVersionBlock(r.data, reason);
        if (!root) {
            PrintError(io, "cannot change the version block of", request.stub, reason);
            return false;
        }
        ClearVersionTexts(*root);
        if (!pe::SetVersionTexts(*root, request.versionTexts, reason)) {
            PrintError(io, "cannot set version texts", request.stub, reason);
            return false;
        }
        r.data = pe::WriteVersionBlock(*root);
    }
    if (!found) {
        pe::VersionNode root = pe::NewVersionBlock();
        if (!pe::SetVersionTexts(root, request.versionTexts, reason)) {
            PrintError(io, "cannot set version texts", request.stub, reason);
            return false;
        }
        Resource r;
        r.type = versionType;
        r.name = ResourceKey::Number(kVersionId);
        r.language = kDefaultLanguage;
        r.data = pe::WriteVersionBlock(root);
        resources.push_back(std::move(r));
    }
    return true;
}

bool LevelGiven(const LevelChoice& choice)
{
    return !choice.level.empty() || choice.best ||
           std::any_of(std::begin(choice.shortLevels), std::end(choice.shortLevels),
                       [](unsigned n) { return n != 0; });
}

// Fills what the command line left open from a project file (the operand)
// or a payload folder (--from): the command line overrides them option by
// option, and its version texts are set after theirs. Without either, the
// command line alone is the request. Then the stub defaults to the
// installed one and the output must be known.
bool CompleteBuildRequest(BuildRequest& request, const std::vector<std::string>& operands,
                          CommandIo& io, int& level)
{
    if (!operands.empty() && !request.from.empty()) {
        UsageError(io, "a project file and --from exclude each other");
        return false;
    }
    const bool levelGiven = LevelGiven(request.level);
    std::optional<BuildInputs> base;
    std::string error;
    if (!operands.empty()) {
        base = ReadProjectFile(operands[0], error);
        if (!base) {
            PrintError(io, "cannot use project file", operands[0], error);
            return false;
        }
    } else if (!request.from.empty()) {
        std::vector<std::string> warnings;
        base = ReadPayloadFolder(request.from, warnings, error);
        if (!base) {
            PrintError(io, "cannot use payload folder", request.from, error);
            return false;
        }
        for (const std::string& w : warnings)
            PrintWarning(io, "payload folder " + request.from + ": " + w);
    }
    if (base) {
        for (size_t i = 0; i < std::size(kNamedPayloads); i++)
            if (request.namedInputs[i].empty())
                request.namedInputs[i] = base->named[kNamedPayloads[i].option + 2];
        if (request.packs.empty())
            request.packs = base->packs;
        if (request.icon.empty())
            request.icon = base->icon;
        if (request.stub.empty())
            request.stub = base->stub;
        if (request.output.empty())
            request.output = base->output;
    }
    if (request.output.empty()) {
        UsageError(io, "-o OUT is required");
        return false;
    }
    if (request.stub.empty())
        request.stub = FindInstalledStub(OwnExecutablePath());
    if (request.stub.empty()) {
        UsageError(io, std::string("--stub is required: no ") + kStubName +
                           " beside packboot or in ../share/packboot/");
        return false;
    }
    if (!CheckBuildRequest(request, io, level, base ? base->versionTexts : VersionTexts{}))
        return false;
    // A project or folder build is a publisher's release: the smallest
    // output unless a level is chosen.
    if (!levelGiven && base)
        level = base->level.value_or(kBestLevel);
    return true;
}

int RunBuild(BuildRequest& request, const std::vector<std::string>& operands, CommandIo& io)
{
    int level = kDefaultLevel;
    if (!CompleteBuildRequest(request, operands, io, level))
        return ExitUsage;
    EncoderOptions encoder;  // threads and memory from the command line, the level as completed
    if (!ResolveEncoderOptions(request.level, io, encoder))
        return ExitUsage;
    encoder.level = level;
    if (request.namedInputs[kInstallRow].empty()) {
        PrintError(io, "cannot build", request.output,
                   "no --install: the bootstrap would start nothing (give --install INSTALLER)");
        return ExitFailed;
    }
    if (!OutputIsNoInput(io, request))
        return ExitFailed;
    auto stub = LoadBootstrap(io, request.stub, "stub");
    if (!stub)
        return ExitUsage;
    if (!IsPackbootStub(stub->file)) {
        PrintError(io, "cannot use stub", request.stub,
                   "not a Packboot stub (it never asks for payload resources); give bootstrap-stub.exe");
        return ExitFailed;
    }
    if (stub->file.IsSigned() && !request.stripSignature) {
        PrintError(io, "cannot use stub", request.stub,
                   "it is signed, and a signature does not survive a changed resource section "
                   "(pass --strip-signature to drop it, then sign the output)");
        return ExitUsage;
    }
    std::string reason;
    auto placement = pe::PlanResourceRva(stub->file, reason);
    if (!placement) {
        PrintError(io, "cannot use stub", request.stub, reason);
        return ExitUsage;
    }

    // A --memory limit that cannot hold a payload is refused before any
    // payload is compressed (a file that cannot be read is reported below).
    for (const std::string& path : request.namedInputs) {
        std::error_code error;
        uint64_t size = path.empty() ? 0 : std::filesystem::file_size(PathFromUtf8(path), error);
        EncoderOptions fitted = encoder;
        if (!path.empty() && !error && !FitMemoryLimit(io, path, size, fitted))
            return ExitUsage;
    }

    // The output is opened before the compression, so a path that cannot be
    // written is reported first and an interruption leaves nothing behind.
    OutputFile output;
    if (!output.Open(request.output, reason, OutputFile::Existing::WriteIntoSpecial, io.out)) {
        PrintError(io, "cannot write", request.output, reason);
        return ExitUsage;
    }

    // The payload set is exactly what this command is given: whatever
    // payloads the stub carried are dropped first. The rest is copied out
    // of the stub once its size is known to fit.
    uint64_t kept = 0;
    for (const pe::ResourceView& v : stub->directory.resources)
        if (!IsPayloadType(stub->directory.TypeOf(v)))
            kept += v.data.size();
    if (kept > kMaxResourceBytes) {
        PrintError(io, "cannot use stub", request.stub, "its resources are too large for a bootstrap");
        return ExitUsage;
    }
    std::vector<Resource> resources = pe::CopyResources(stub->directory);
    std::erase_if(resources, [](const Resource& r) { return IsPayloadType(r.type); });
    std::string payloadSizes;  // "INSTALL 5000 -> 1234, ..." for the summary line
    for (size_t i = 0; i < std::size(kNamedPayloads); i++) {
        const std::string& path = request.namedInputs[i];
        if (path.empty())
            continue;
        std::vector<uint8_t> input;
        if (!ReadInput(io, path, kNamedPayloads[i].option + 2, input, kMaxUnpackBytes))
            return ExitUsage;
        if (i == kInstallRow && !CheckInstaller(io, path, input))
            return ExitFailed;
        EncoderOptions fitted = encoder;
        if (!FitMemoryLimit(io, path, input.size(), fitted))
            return ExitUsage;
        std::vector<uint8_t> block = MakePackedBlock(input, true, fitted, io, path);
        payloadSizes += std::string(payloadSizes.empty() ? "" : ", ") + kNamedPayloads[i].resource + " " +
                        std::to_string(input.size()) + " -> " + std::to_string(block.size());
        resources.push_back(PayloadResource(kNamedPayloads[i].resource, std::move(block)));
    }
    for (size_t i = 0; i < request.packs.size(); i++) {
        std::vector<uint8_t> input;
        if (!ReadInput(io, request.packs[i], "pack", input))
            return ExitUsage;
        resources.push_back(PayloadResource(PackResourceName(uint32_t(i + 1)), std::move(input)));
    }
    if (!request.icon.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadInput(io, request.icon, "icon", bytes))
            return ExitUsage;
        auto images = pe::ParseIconFile(bytes, reason);
        if (!images) {
            PrintError(io, "cannot use icon", request.icon, reason);
            return ExitUsage;
        }
        pe::ReplaceIconGroup(resources, kIconGroupId, *images, kDefaultLanguage);
    }
    if (!request.versionTexts.empty() && !ApplyVersionTexts(io, request, resources))
        return ExitUsage;
    uint64_t total = 0;
    for (const Resource& r : resources)
        total += r.data.size();
    if (total > kMaxResourceBytes) {
        PrintError(io, "cannot build", request.output, "the payloads are too large for a bootstrap");
        return ExitUsage;
    }
    std::vector<uint8_t> image = pe::LayOutResources(std::move(resources), placement->rva);
    pe::RebuildOptions options;
    options.stripSignature = request.stripSignature;
    auto out = pe::RebuildResourceSection(stub->file, *placement, image, options, reason);
    if (!out) {
        PrintError(io, "cannot build", request.output, reason);
        return ExitUsage;
    }
    if (!output.Write(out->data(), out->size(), reason) || !output.Commit(reason)) {
        PrintError(io, "cannot write", request.output, reason);
        return ExitUsage;
    }
    if (!io.quiet)
        std::fprintf(io.err, "packboot: built %s: %zu bytes; payloads %s; %zu pack%s\n",
                     Printable(request.output).c_str(), out->size(), payloadSizes.c_str(), request.packs.size(),
                     request.packs.size() == 1 ? "" : "s");
    return ExitOk;
}

// ---- list ---------------------------------------------------------------

// Without check only the headers and the block checks are read; with it
// every packed payload is unpacked as verify does.
int RunList(bool json, bool check, const std::string& path, CommandIo& io)
{
    auto b = LoadBootstrap(io, path, "bootstrap");
    if (!b)
        return ExitUsage;
    if (!CheckIsBootstrap(io, *b, path, "list"))
        return ExitFailed;
    const FileFacts facts = ReadFileFacts(*b);
    PayloadReport report = SurveyPayloads(b->directory);
    std::FILE* out = io.out;
    if (json)
        std::fprintf(out, "{\n  \"file\": %s,\n  \"payloads\": [", JsonString(path).c_str());
    else
        std::fprintf(out, "%-10s %-13s %10s %10s %10s  %-10s %7s  %s\n", "RESOURCE", "FILE", "SIZE",
                     "PACKED", "UNPACKED", "FORM", "RATIO", "CRC-32");
    bool first = true;
    int bad = 0;
    for (size_t i = 0; i < std::size(kNamedPayloads); i++) {
        const pe::ResourceView* r = report.named[i].found;
        if (r == nullptr)
            continue;
        Unpacked u = check ? UnpackPayload(r->data) : CheckPayload(r->data);
        bad += u.problem.empty() ? 0 : 1;
        bool blockOk = u.check == PackedOk;
        std::string form = !blockOk ? "bad" : (u.Stored() ? "stored" : "compressed");
        bool crcKnown = u.check == PackedOk || u.check == PackedBadCrc;
        // The header's fields, read even from a block that fails its checks.
        uint32_t packed = r->data.size() >= PackedHeaderSize ? ReadLe32(r->data.data() + 4) : 0;
        uint32_t unpacked = r->data.size() >= PackedHeaderSize ? ReadLe32(r->data.data() + 8) : 0;
        if (json) {
            std::fprintf(out,
                         "%s\n    {\"name\": %s, \"file\": %s, \"size\": %zu, \"packedLength\": %u, "
                         "\"unpackedLength\": %u, \"form\": %s, \"ratio\": %s, \"crcOk\": %s, "
                         "\"problem\": %s}",
                         first ? "" : ",", JsonString(kNamedPayloads[i].resource).c_str(),
                         JsonString(kNamedPayloads[i].fileName).c_str(), r->data.size(),
                         unsigned(packed), unsigned(unpacked), JsonString(form).c_str(),
                         unpacked == 0 ? "null"
                                       : std::to_string(double(packed) / unpacked).c_str(),
                         u.check == PackedOk ? "true" : "false",
                         JsonString(u.problem).c_str());
            first = false;
        } else {
            std::fprintf(out, "%-10s %-13s %10zu %10u %10u  %-10s %7s  %s\n",
                         kNamedPayloads[i].resource, kNamedPayloads[i].fileName, r->data.size(),
                         unsigned(packed), unsigned(unpacked), form.c_str(),
                         Ratio(packed, unpacked).c_str(),
                         u.check == PackedOk ? "ok" : (crcKnown ? "MISMATCH" : "-"));
            if (!u.problem.empty())
                std::fprintf(out, "           %s\n", Printable(u.problem).c_str());
        }
    }
    if (json)
        std::fprintf(out, "%s],\n  \"packs\": [", first ? "" : "\n  ");
    first = true;
    for (size_t i = 0; i < report.packs.size(); i++) {
        const pe::ResourceView* r = report.packs[i].found;
        if (r == nullptr)
            continue;  // several languages: in the warnings
        std::string name = PackResourceName(uint32_t(i + 1));
        std::string file = std::to_string(i + 1);
        if (json) {
            std::fprintf(out, "%s\n    {\"name\": %s, \"number\": %zu, \"file\": %s, \"size\": %zu}",
                         first ? "" : ",", JsonString(name).c_str(), i + 1,
                         JsonString(file).c_str(), r->data.size());
            first = false;
        } else {
            std::fprintf(out, "%-10s %-13s %10zu %10s %10s  %-10s %7s  %s\n", name.c_str(),
                         file.c_str(), r->data.size(), "-", "-", "raw", "-", "-");
        }
    }
    if (json) {
        std::fprintf(out, "%s],\n  \"signed\": %s,\n  \"certificateBytes\": %u,\n  \"icons\": [",
                     first ? "" : "\n  ", facts.certificateBytes != 0 ? "true" : "false",
                     unsigned(facts.certificateBytes));
        for (size_t i = 0; i < facts.icons.size(); i++)
            std::fprintf(out, "%s%s", i == 0 ? "" : ", ", JsonString(facts.icons[i]).c_str());
        std::fprintf(out, "],\n  \"versionTexts\": [");
        for (size_t i = 0; i < facts.versionTexts.size(); i++)
            std::fprintf(out, "%s\n    {\"key\": %s, \"value\": %s}", i == 0 ? "" : ",",
                         JsonString(facts.versionTexts[i].first).c_str(),
                         JsonString(facts.versionTexts[i].second).c_str());
        std::fprintf(out, "%s],\n  \"warnings\": [", facts.versionTexts.empty() ? "" : "\n  ");
        for (size_t i = 0; i < report.warnings.size(); i++)
            std::fprintf(out, "%s\n    %s", i == 0 ? "" : ",", JsonString(report.warnings[i]).c_str());
        std::fprintf(out, "%s]\n}\n", report.warnings.empty() ? "" : "\n  ");
    } else {
        if (facts.certificateBytes != 0)
            std::fprintf(out, "\nsignature: Authenticode (certificate table of %u bytes)\n",
                         unsigned(facts.certificateBytes));
        else
            std::fprintf(out, "\nsignature: none\n");
        std::string icons;
        for (const std::string& icon : facts.icons)
            icons += (icons.empty() ? "" : ", ") + icon;
        std::fprintf(out, "icon: %s\n", icons.empty() ? "none" : icons.c_str());
        for (const auto& [key, value] : facts.versionTexts)
            std::fprintf(out, "version text %s: %s\n", Printable(key).c_str(), Printable(value).c_str());
        for (const std::string& w : report.warnings)
            PrintError(io, "warning", path, w);
    }
    return check && (bad != 0 || report.loaderMisses) ? ExitFailed : ExitOk;
}

// ---- verify -------------------------------------------------------------

int RunVerify(bool json, const std::string& path, CommandIo& io)
{
    auto b = LoadBootstrap(io, path, "bootstrap");
    if (!b)
        return ExitUsage;
    if (!CheckIsBootstrap(io, *b, path, "verify"))
        return ExitFailed;
    PayloadReport report = SurveyPayloads(b->directory);
    struct Checked {
        const char* name;  // resource name
        Unpacked result;   // what the bootstrap would make of it
    };
    std::vector<Checked> checked;
    int bad = 0;
    for (size_t i = 0; i < std::size(kNamedPayloads); i++) {
        // A payload whose language depends on the machine is bad: its
        // warning says why.
        bad += report.named[i].machineDependent ? 1 : 0;
        if (report.named[i].found == nullptr)
            continue;
        checked.push_back({kNamedPayloads[i].resource, UnpackPayload(report.named[i].found->data)});
        bad += checked.back().result.problem.empty() ? 0 : 1;
    }
    const int good = int(std::count_if(checked.begin(), checked.end(),
                                       [](const Checked& c) { return c.result.problem.empty(); }));
    const bool hasInstaller = report.named[kInstallRow].found != nullptr;
    const bool ok = bad == 0 && hasInstaller && !report.loaderMisses;
    const char* noInstaller = "no INSTALL payload: the bootstrap would start nothing";
    if (json) {
        std::fprintf(io.out, "{\n  \"file\": %s,\n  \"ok\": %s,\n  \"installer\": %s,\n  \"payloads\": [",
                     JsonString(path).c_str(), ok ? "true" : "false",
                     hasInstaller ? "true" : "false");
        for (size_t i = 0; i < checked.size(); i++) {
            const Unpacked& u = checked[i].result;
            std::fprintf(io.out,
                         "%s\n    {\"name\": %s, \"ok\": %s, \"form\": %s, \"unpackedLength\": %u, "
                         "\"streamChecksumChecked\": %s, \"problem\": %s}",
                         i == 0 ? "" : ",", JsonString(checked[i].name).c_str(),
                         u.problem.empty() ? "true" : "false",
                         JsonString(u.check != PackedOk ? "bad" : u.Stored() ? "stored" : "compressed").c_str(),
                         unsigned(u.header.unpackedLength),
                         !u.Stored() && u.streamChecksumZero ? "false" : "true", JsonString(u.problem).c_str());
        }
        std::fprintf(io.out, "%s],\n  \"good\": %d,\n  \"bad\": %d,\n  \"packs\": %zu,\n  \"problem\": %s,\n  \"warnings\": [",
                     checked.empty() ? "" : "\n  ", good, bad, report.packs.size(),
                     JsonString(hasInstaller ? "" : noInstaller).c_str());
        for (size_t i = 0; i < report.warnings.size(); i++)
            std::fprintf(io.out, "%s\n    %s", i == 0 ? "" : ",", JsonString(report.warnings[i]).c_str());
        std::fprintf(io.out, "%s]\n}\n", report.warnings.empty() ? "" : "\n  ");
    } else {
        for (const Checked& c : checked) {
            const Unpacked& u = c.result;
            if (!u.problem.empty()) {
                PrintError(io, std::string("bad payload ") + c.name + " in", path, u.problem);
                continue;
            }
            std::fprintf(io.out, "%-10s ok (%s, %u bytes%s)\n", c.name, u.Stored() ? "stored" : "compressed",
                         unsigned(u.header.unpackedLength),
                         !u.Stored() && u.streamChecksumZero ? ", stream checksum 0: unchecked" : "");
        }
        if (!hasInstaller)
            PrintError(io, "bad bootstrap", path, noInstaller);
        for (const std::string& w : report.warnings)
            PrintError(io, "warning", path, w);
        std::fprintf(io.out, "%d packed payload%s ok, %d bad; %zu numbered pack%s\n", good,
                     good == 1 ? "" : "s", bad, report.packs.size(), report.packs.size() == 1 ? "" : "s");
    }
    return ok ? ExitOk : ExitFailed;
}

// ---- extract ------------------------------------------------------------

int RunExtract(bool force, const std::string& path, const std::filesystem::path& dir, CommandIo& io)
{
    auto b = LoadBootstrap(io, path, "bootstrap");
    if (!b)
        return ExitUsage;
    PayloadReport report = SurveyPayloads(b->directory);

    // The files to write, in staging order. Their names are constants and
    // the pack numbers, never taken from the file: nothing lands outside dir.
    // A payload whose language depends on the user's machine is not written.
    struct Target {
        std::string name;                 // file name inside dir
        std::string resource;             // its resource name
        const pe::ResourceView* source;   // its resource
        bool packed;                      // a packed block (else raw)
    };
    std::vector<Target> targets;
    for (size_t i = 0; i < std::size(kNamedPayloads); i++)
        if (report.named[i].found != nullptr)
            targets.push_back({kNamedPayloads[i].fileName, kNamedPayloads[i].resource,
                               report.named[i].found, true});
    for (size_t i = 0; i < report.packs.size(); i++)
        if (report.packs[i].found != nullptr)
            targets.push_back({std::to_string(i + 1), PackResourceName(uint32_t(i + 1)),
                               report.packs[i].found, false});

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        PrintError(io, "cannot create folder", Utf8FromPath(dir), ec ? ec.message() : "not a folder");
        return ExitUsage;
    }
    // Refuse before anything is written, so a refusal leaves dir unchanged.
    for (const Target& t : targets) {
        std::filesystem::path file = dir / t.name;
        auto status = std::filesystem::symlink_status(file, ec);
        if (!std::filesystem::exists(status))
            continue;
        if (!force) {
            PrintError(io, "will not overwrite", Utf8FromPath(file), "file exists (use --force)");
            return ExitUsage;
        }
        if (std::filesystem::is_directory(status)) {
            PrintError(io, "cannot overwrite", Utf8FromPath(file), "is a folder");
            return ExitUsage;
        }
    }
    int status = report.loaderMisses ? ExitFailed : ExitOk;
    for (const Target& t : targets) {
        std::filesystem::path file = dir / t.name;
        std::string reason;
        std::span<const uint8_t> bytes = t.source->data;
        // One unpacked payload at a time: freed before the next is unpacked.
        Unpacked u;
        if (t.packed) {
            u = UnpackPayload(t.source->data);
            bytes = std::span<const uint8_t>(u.bytes.get(), u.length);
            if (!u.problem.empty()) {
                // The bootstrap writes an empty file for a block that fails
                // its checks or whose buffer it cannot get, and the unpacked
                // length of bytes (zeros where the decoder wrote none) after
                // a failed decode.
                PrintError(io, "cannot unpack " + t.resource + " in", path,
                           u.problem + (bytes.empty() ? "; " + t.name + " written empty"
                                                      : "; " + t.name + " written as the bootstrap would"));
                status = ExitFailed;
            }
        }
        if (!WriteWholeFile(Utf8FromPath(file), bytes.data(), bytes.size(), reason,
                            OutputFile::Existing::AlwaysReplace)) {
            PrintError(io, "cannot write", Utf8FromPath(file), reason);
            return ExitUsage;
        }
        std::fprintf(io.out, "%-13s %10zu bytes\n", t.name.c_str(), bytes.size());
    }
    for (const std::string& w : report.warnings)
        PrintError(io, "warning", path, w);
    return status;
}

}  // namespace

// ---- the options of each command ------------------------------------------

CommandRunner SetUpBuildCommand(CLI::App& app)
{
    auto request = std::make_shared<BuildRequest>();
    DeclareBuildOptions(app, *request);
    return [request](const std::vector<std::string>& operands, CommandIo& io) {
        return RunBuild(*request, operands, io);
    };
}

CommandRunner SetUpListCommand(CLI::App& app)
{
    struct ListOptions {
        bool json = false;   // --json
        bool check = false;  // --check
    };
    auto options = std::make_shared<ListOptions>();
    app.add_flag("--json", options->json, "print the listing as JSON");
    app.add_flag("--check", options->check,
                 "unpack every packed payload as verify does (exit 1 when one is bad)");
    return [options](const std::vector<std::string>& operands, CommandIo& io) {
        return RunList(options->json, options->check, operands[0], io);
    };

}

CommandRunner SetUpVerifyCommand(CLI::App& app)
{
    auto json = std::make_shared<bool>(false);
    app.add_flag("--json", *json, "print the result as JSON");
    return [json](const std::vector<std::string>& operands, CommandIo& io) {
        return RunVerify(*json, operands[0], io);
    };
}

CommandRunner SetUpExtractCommand(CLI::App& app)
{
    auto force = std::make_shared<bool>(false);
    app.add_flag("--force", *force, "overwrite files that are already in DIR");
    return [force](const std::vector<std::string>& operands, CommandIo& io) {
        return RunExtract(*force, operands[0], PathFromUtf8(operands[1]), io);
    };
}

}  // namespace packboot
