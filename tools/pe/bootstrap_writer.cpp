// Laying out and writing a bootstrap; see bootstrap_writer.h.
#include "tools/pe/bootstrap_writer.h"

#include <map>

#include "payload/payload_names.h"
#include "tools/text/ascii_case.h"

namespace packboot::pe {

namespace {

// RT_RCDATA: data the program itself would read; the bootstrap never does.
constexpr uint16_t kTypeRcData = kDigestRecordType;

}  // namespace

ResourceKey DigestRecordType() { return ResourceKey::Number(kTypeRcData); }
ResourceKey DigestRecordName() { return ResourceKey::Text(kDigestRecordName); }
ResourceKey RunModeType() { return ResourceKey::Number(uint16_t(::RunModeType)); }
ResourceKey RunModeName() { return ResourceKey::Text(UpperAscii(std::string(::RunModeName))); }

bool IsRunModeResource(const ResourceKey& type, const ResourceKey& name)
{
    return type == RunModeType() && name == RunModeName();
}

std::optional<BootstrapPlan> PlanBootstrap(const PeFile& stub, const ResourcePlacement& placement,
                                           const BootstrapParts& parts, const RebuildOptions& options,
                                           std::string& error)
{
    BootstrapPlan plan;
    // Names and lengths: the record's size. Each name as ResourceKey::Display
    // spells it, as the check reads the names back (tools/inspect/digest_check).
    std::vector<PayloadDigest> entries;
    for (const Resource& r : parts.resources) {
        plan.shapes.push_back({r.type, r.name, r.language, r.codePage, uint32_t(r.data.size())});
        if (r.type == parts.payloadType || IsRunModeResource(r.type, r.name)) {
            plan.digestShapes.push_back(plan.shapes.size() - 1);
            entries.push_back({r.name.Display(), r.data.size(), {}});
        }
    }
    for (const CopiedPayload& p : parts.packs) {
        plan.shapes.push_back({parts.payloadType, ResourceKey::Text(p.name), parts.payloadLanguage, 0, p.size});
        plan.digestShapes.push_back(plan.shapes.size() - 1);
        entries.push_back({plan.shapes.back().name.Display(), p.size, {}});
    }
    // A later resource with the same keys replaces an earlier one: only
    // the one laid out is recorded.
    std::map<std::tuple<std::u16string, uint16_t, uint16_t>, size_t> last;
    for (size_t i = 0; i < plan.digestShapes.size(); i++) {
        const ResourceShape& s = plan.shapes[plan.digestShapes[i]];
        last[{s.name.text, s.name.id, s.language}] = i;
    }
    std::vector<size_t> kept;
    for (size_t i = 0; i < plan.digestShapes.size(); i++) {
        const ResourceShape& s = plan.shapes[plan.digestShapes[i]];
        if (last[{s.name.text, s.name.id, s.language}] == i)
            kept.push_back(i);
    }
    std::vector<PayloadDigest> recorded;
    std::vector<size_t> recordedShapes;
    for (size_t i : kept) {
        recorded.push_back(entries[i]);
        recordedShapes.push_back(plan.digestShapes[i]);
        plan.digestNames.push_back(entries[i].name);
    }
    plan.digestShapes = std::move(recordedShapes);
    const uint32_t recordSize = uint32_t(FormatDigestRecord(recorded).size());
    plan.shapes.push_back({DigestRecordType(), DigestRecordName(), 0, 0, recordSize});

    uint64_t total = 0;
    for (const ResourceShape& s : plan.shapes)
        total += s.size;
    if (total > UINT32_MAX) {
        error = "the output would exceed 4 GiB";
        return std::nullopt;
    }
    plan.layout = LayOutSection(plan.shapes, placement.rva);
    auto rebuild = PlanRebuild(stub, placement, plan.layout.size, options, error);
    if (!rebuild)
        return std::nullopt;
    plan.rebuild = std::move(*rebuild);
    return plan;
}

std::optional<WrittenImage> WriteBootstrap(const BootstrapPlan& plan, const BootstrapParts& parts, ImageSink& sink,
                                           std::string& error)
{
    const size_t inMemory = parts.resources.size();
    // PlanBootstrap appends the record last, which makes its index the final one.
    const size_t record = plan.shapes.size() - 1;
    std::vector<SectionPiece> pieces;
    SectionPiece head;
    head.size = uint32_t(plan.layout.head.size());
    head.bytes = plan.layout.head;
    head.label = "the resource directory";
    pieces.push_back(head);
    // SIZE_MAX marks a shape that has no piece, such as a duplicate the layout left out.
    std::vector<size_t> pieceOfShape(plan.shapes.size(), SIZE_MAX);
    std::vector<bool> digested(plan.shapes.size(), false);
    for (size_t shape : plan.digestShapes)
        digested[shape] = true;
    for (const SectionLayout::Block& block : plan.layout.blocks) {
        SectionPiece p;
        p.offset = block.offset;
        p.size = block.size;
        p.digest = digested[block.resource];
        p.label = plan.shapes[block.resource].name.Display();
        // The shape index tells where the bytes come from: memory, a pack's reader, or, for the
        // record, a function that runs once digests are known.
        if (block.resource < inMemory) {
            p.bytes = parts.resources[block.resource].data;
        } else if (block.resource < record) {
            p.reader = parts.packs[block.resource - inMemory].reader;
        } else {
            // pieceOfShape is captured by reference because it is still being filled; by the time
            // the writer calls this, it is complete. Both captured objects must outlive the
            // WriteRebuiltFile call.
            p.late = [&plan, &pieceOfShape](const PieceDigests& digests) {
                std::vector<PayloadDigest> entries;
                for (size_t i = 0; i < plan.digestShapes.size(); i++) {
                    const auto& d = digests[pieceOfShape[plan.digestShapes[i]]];
                    entries.push_back({plan.digestNames[i], plan.shapes[plan.digestShapes[i]].size,
                                       d ? *d : Sha256Digest{}});
                }
                return FormatDigestRecord(entries);
            };
        }
        // Piece 0 is the directory head, so the first block becomes piece 1; shape and piece
        // numbers are not interchangeable.
        pieceOfShape[block.resource] = pieces.size();
        pieces.push_back(std::move(p));
    }
    // The record must come after every payload whose digest it lists.
    for (size_t shape : plan.digestShapes)
        if (pieceOfShape[shape] > pieceOfShape[record]) {
            // Stopping here leaves the sink untouched, as nothing has been written yet.
            error = "the payload digest record would be laid out before " + plan.shapes[shape].name.Display();
            return std::nullopt;
        }
    return WriteRebuiltFile(plan.rebuild, pieces, sink, error);
}

}  // namespace packboot::pe
