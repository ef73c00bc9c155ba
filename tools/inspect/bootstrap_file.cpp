#include "tools/inspect/bootstrap_file.h"

#include <algorithm>
#include <span>

#include "tools/inspect/stored_names.h"
#include "tools/io/whole_file.h"
#include "tools/pe/version_block.h"

namespace packboot {

using pe::ResourceKey;

std::optional<Bootstrap> LoadBootstrap(CommandIo& io, const std::string& path, const char* what,
                                       int& status)
{
    // Mapped, not read: a bootstrap of any size is looked at where it lies,
    // and only the pages touched take memory.
    std::string reason;
    // Status is set ahead of each stage, so an early return already carries the right code:
    // ExitUsage while opening, ExitFailed while parsing, ExitOk only at the end.
    status = ExitUsage;
    auto mapped = MappedFile::Open(path, kMaxReadBytes, reason);
    if (!mapped) {
        PrintError(io, std::string("cannot read ") + what, path, reason);
        return std::nullopt;
    }
    status = ExitFailed;
    std::optional<Bootstrap> b;
    b.emplace();
    b->mapped = mapped;
    auto file = pe::ParsePeFile(mapped->Bytes(), mapped, reason);
    if (!file) {
        PrintError(io, std::string("cannot use ") + what, path, reason);
        return std::nullopt;
    }
    b->file = std::move(*file);
    uint32_t rva = 0;
    std::span<const uint8_t> image = b->file.ResourceBytes(rva);
    // A program without resources is no error: the directory stays empty, and CarriesPayloads then
    // answers false.
    if (!image.empty()) {
        auto directory = pe::ReadResourceDirectory(image, rva, reason);
        if (!directory) {
            PrintError(io, std::string("cannot use ") + what, path, reason);
            return std::nullopt;
        }
        b->directory = std::move(*directory);
    }
    status = ExitOk;
    return b;
}

bool IsPayloadType(const ResourceKey& type)
{
    return pe::KeyIsText(type, PayloadType);
}

FileFacts ReadFileFacts(const Bootstrap& b)
{
    FileFacts facts;
    facts.certificateBytes = b.file.Directory(pe::kDirectorySecurity).size;
    facts.signature = signature::CheckAuthenticode(b.file.bytes);
    const pe::ResourceView* group = nullptr;
    const pe::ResourceView* version = nullptr;
    for (const pe::ResourceView& r : b.directory.resources) {
        const ResourceKey& type = b.directory.TypeOf(r);
        if (type == ResourceKey::Number(pe::kTypeGroupIcon) &&
            (group == nullptr || b.directory.NameOf(r) == ResourceKey::Number(kIconGroupId)))
            group = &r;
        if (type == ResourceKey::Number(pe::kTypeVersion) && version == nullptr)
            version = &r;
        if (type == ResourceKey::Number(pe::kTypeManifest) && facts.manifestBytes == 0)
            facts.manifestBytes = r.data.size();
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

bool CarriesPayloads(const Bootstrap& b)
{
    return std::any_of(b.directory.resources.begin(), b.directory.resources.end(),
                       [&](const pe::ResourceView& r) { return IsPayloadType(b.directory.TypeOf(r)); });
}

}  // namespace packboot
