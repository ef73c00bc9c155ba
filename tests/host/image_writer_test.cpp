// Writing a rebuilt PE file piece by piece: the same bytes as the file
// rebuilt whole in memory, packs read in bounded chunks, digests of the
// pieces, the checksum summed in pieces, and every way a piece can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/pe_oracle.h"
#include "tests/host/pe_test_support.h"
#include "tools/digest/sha256.h"
#include "tools/pe/image_writer.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"

namespace packboot::pe {
namespace {

std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> b(size);
    uint32_t x = seed;
    for (uint8_t& v : b) {
        x = x * 1103515245u + 12345u;  // fixed-seed generator
        v = uint8_t(x >> 24);
    }
    return b;
}

// The checksum as the loader's documentation states it: word by word,
// the carry folded back after every addition.
uint32_t WordByWordChecksum(const std::vector<uint8_t>& b)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) {
        sum += b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + uint32_t(b.size());
}

// Bytes split at every offset of a fixed set, odd ones included, give the
// checksum of the whole. Hunts: the high byte of a word cut by a piece's
// end dropped or paired with the wrong byte, carries lost over 4 GiB of
// words' worth of sums (all 0xFF bytes), the odd last byte lost.
TEST(PeChecksumInPieces, GivesTheChecksumOfTheWhole)
{
    for (size_t length : {size_t(0), size_t(1), size_t(301), size_t(4096), size_t(70001)}) {
        for (uint8_t fill : {uint8_t(0), uint8_t(0xFF), uint8_t(1)}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, fill " + std::to_string(fill));
            std::vector<uint8_t> b = fill == 1 ? Pattern(length, 7) : std::vector<uint8_t>(length, fill);
            for (size_t piece : {size_t(1), size_t(3), size_t(64), size_t(4095), size_t(100000)}) {
                PeChecksum sum;
                for (size_t at = 0; at < b.size(); at += piece)
                    sum.Add(std::span<const uint8_t>(b).subspan(at, std::min(piece, b.size() - at)));
                EXPECT_EQ(sum.Finish(), WordByWordChecksum(b)) << "pieces of " << piece;
            }
        }
    }
}

// A reader over bytes in memory that gives at most `step` bytes a call and
// notes the largest request it was given.
class ChunkedReader : public BlockReader {
public:
    ChunkedReader(std::vector<uint8_t> bytes, size_t step) : bytes_(std::move(bytes)), step_(step) {}
    bool Read(std::span<uint8_t> into, size_t& got, std::string& error) override
    {
        largestRequest = std::max(largestRequest, into.size());
        if (failAt && at_ >= *failAt) {
            error = "cannot read pack.bin: Input/output error";
            return false;
        }
        got = std::min({into.size(), step_, bytes_.size() - at_});
        std::copy_n(bytes_.begin() + ptrdiff_t(at_), got, into.begin());
        at_ += got;
        return true;
    }
    bool Rewind(std::string&) override
    {
        at_ = 0;
        passes++;
        if (secondPass)
            bytes_ = *secondPass;
        return true;
    }
    size_t largestRequest = 0;
    std::optional<size_t> failAt;  // fail once this many bytes were given
    int passes = 1;                // 2 after a rewind
    std::optional<std::vector<uint8_t>> secondPass;  // what the file holds after a rewind

private:
    std::vector<uint8_t> bytes_;
    size_t step_;
    size_t at_ = 0;
};

Resource MakeResource(ResourceKey type, ResourceKey name, std::vector<uint8_t> data)
{
    Resource r;
    r.type = std::move(type);
    r.name = std::move(name);
    r.data = std::move(data);
    return r;
}

struct Fixture {
    PeFile stub;
    ResourcePlacement placement;
    std::vector<Resource> resources;  // the last one is the record, made late
};

Fixture MakeFixture(size_t packSize)
{
    std::string error;
    auto stub = ParsePeFile(petest::BuiltStub(), error);
    EXPECT_TRUE(stub) << error;
    auto placement = PlanResourceRva(*stub, error);
    EXPECT_TRUE(placement) << error;
    const ResourceKey myres = ResourceKey::Text("MyRes");
    Fixture f{*stub, *placement, {}};
    f.resources.push_back(MakeResource(myres, ResourceKey::Text("INSTALL"), Pattern(3001, 1)));
    f.resources.push_back(MakeResource(myres, ResourceKey::Text("PACK1"), Pattern(packSize, 2)));
    f.resources.push_back(MakeResource(myres, ResourceKey::Text("PACK2"), Pattern(5, 3)));
    f.resources.push_back(MakeResource(ResourceKey::Number(kTypeVersion), ResourceKey::Number(1), Pattern(90, 4)));
    f.resources.push_back(MakeResource(ResourceKey::Number(10), ResourceKey::Text("RECORD"), {}));
    // The record: the digests of the three payloads, as a late piece would make it.
    for (size_t i = 0; i < 3; i++) {
        Sha256Digest d = ComputeSha256(f.resources[i].data);
        f.resources.back().data.insert(f.resources.back().data.end(), d.begin(), d.end());
    }
    return f;
}

// The file rebuilt whole in memory, the oracle.
std::vector<uint8_t> RebuiltWhole(const Fixture& f)
{
    std::string error;
    auto out = RebuildResourceSection(f.stub, f.placement, LayOutResources(f.resources, f.placement.rva), {}, error);
    EXPECT_TRUE(out) << error;
    return out ? *out : std::vector<uint8_t>{};
}

// A sink that cannot go back, as standard output or a pipe.
class PipeSink : public MemorySink {
public:
    bool Overwrite(uint64_t, std::span<const uint8_t>, std::string& error) override
    {
        error = "cannot seek on a pipe";
        return false;
    }
    bool CanOverwrite() const override { return false; }
};

struct Streamed {
    std::optional<WrittenImage> written;
    std::vector<uint8_t> bytes;
    std::string error;
    std::vector<size_t> pieceOfResource;  // piece index by resource index
};

// The streaming route: the layout from the shapes, the packs through
// readers, the record made late from the payloads' digests.
Streamed WriteStreamed(const Fixture& f, std::vector<std::unique_ptr<ChunkedReader>>& readers,
                       const std::function<void(std::vector<SectionPiece>&)>& tamper = {}, bool pipe = false)
{
    std::vector<ResourceShape> shapes;
    for (const Resource& r : f.resources)
        shapes.push_back({r.type, r.name, r.language, r.codePage, uint32_t(r.data.size())});
    SectionLayout layout = LayOutSection(shapes, f.placement.rva);
    Streamed s;
    auto plan = PlanRebuild(f.stub, f.placement, layout.size, {}, s.error);
    EXPECT_TRUE(plan) << s.error;
    std::vector<SectionPiece> pieces;
    SectionPiece head;
    head.size = uint32_t(layout.head.size());
    head.bytes = layout.head;
    head.label = "directory";
    pieces.push_back(head);
    s.pieceOfResource.assign(f.resources.size(), 0);
    const size_t record = f.resources.size() - 1;
    for (const SectionLayout::Block& block : layout.blocks) {
        SectionPiece p;
        p.offset = block.offset;
        p.size = block.size;
        p.label = f.resources[block.resource].name.Display();
        p.digest = block.resource < 3;
        if (block.resource == 1 || block.resource == 2) {
            readers.push_back(std::make_unique<ChunkedReader>(f.resources[block.resource].data, 777));
            p.reader = readers.back().get();
        } else if (block.resource == record) {
            p.late = [&s](const PieceDigests& digests) {
                std::vector<uint8_t> made;
                for (size_t i = 0; i < 3; i++) {
                    const auto& d = digests[s.pieceOfResource[i]];
                    EXPECT_TRUE(d) << "the digest of payload " << i << " is ready before the record";
                    if (d)
                        made.insert(made.end(), d->begin(), d->end());
                }
                return made;
            };
        } else {
            p.bytes = f.resources[block.resource].data;
        }
        s.pieceOfResource[block.resource] = pieces.size();
        pieces.push_back(std::move(p));
    }
    if (tamper)
        tamper(pieces);
    MemorySink file;
    PipeSink stream;
    MemorySink& sink = pipe ? stream : file;
    s.written = WriteRebuiltFile(*plan, pieces, sink, s.error);
    s.bytes = std::move(sink.bytes);
    return s;
}

// Streamed, with packs read 777 bytes at a time and the record made at the
// end, the file is byte for byte the one rebuilt in memory, the checksum
// in its headers included; each payload's digest is that of its bytes.
// Hunts: a piece at the wrong offset, padding lost, the checksum patched
// at the wrong place or summed over other bytes, the record made before
// the digests it lists.
TEST(StreamedRebuild, MatchesTheFileRebuiltInMemory)
{
    for (size_t packSize : {size_t(0), size_t(1), size_t(2 * kCopyChunkSize + 3)}) {
        SCOPED_TRACE(packSize);
        Fixture f = MakeFixture(packSize);
        std::vector<std::unique_ptr<ChunkedReader>> readers;
        Streamed s = WriteStreamed(f, readers);
        ASSERT_TRUE(s.written) << s.error;
        std::vector<uint8_t> whole = RebuiltWhole(f);
        EXPECT_EQ(s.written->size, whole.size());
        EXPECT_TRUE(s.bytes == whole) << "the streamed file differs from the one rebuilt in memory";
        std::string error;
        auto parsed = ParsePeFile(s.bytes, error);
        ASSERT_TRUE(parsed) << error;
        const uint32_t field = parsed->optionalOffset + kOptCheckSum;
        EXPECT_EQ(Get32(s.bytes, field), s.written->checksum);
        EXPECT_EQ(s.written->checksum, ComputePeChecksum(s.bytes, field));
        for (size_t i = 0; i < 3; i++)
            EXPECT_EQ(s.written->digests[s.pieceOfResource[i]], ComputeSha256(f.resources[i].data)) << i;
        EXPECT_FALSE(s.written->digests[s.pieceOfResource[3]]) << "the version block asked for no digest";
        for (const auto& r : readers)
            EXPECT_LE(r->largestRequest, kCopyChunkSize) << "a pack is read in bounded chunks";
    }
}

// Into a sink that cannot go back, the file is the same, the checksum in
// place from the start; the packs are read twice, and a pack that reads
// otherwise the second time fails the write. Hunts: the checksum left 0 or
// patched through a pipe, a pack changed between the passes written
// without a word.
TEST(StreamedRebuild, IntoAPipeIsTheSameFile)
{
    Fixture f = MakeFixture(kCopyChunkSize + 11);
    std::vector<std::unique_ptr<ChunkedReader>> readers;
    Streamed s = WriteStreamed(f, readers, {}, true);
    ASSERT_TRUE(s.written) << s.error;
    EXPECT_TRUE(s.bytes == RebuiltWhole(f)) << "the file made for a pipe differs";
    for (const auto& r : readers)
        EXPECT_EQ(r->passes, 2);

    std::vector<std::unique_ptr<ChunkedReader>> changing;
    Streamed changed = WriteStreamed(
        f, changing,
        [&](std::vector<SectionPiece>&) {
            std::vector<uint8_t> other = f.resources[1].data;
            other[5] ^= 1;
            changing.front()->secondPass = other;
        },
        true);
    EXPECT_FALSE(changed.written);
    EXPECT_EQ(changed.error, "PACK1: read otherwise the second time; the file changed while it was read");
}

// Every way a piece can fail ends the write with one line naming it.
// Hunts: a pack that shrank or grew since its size was taken written cut
// or padded without a word, a reader's error swallowed, a record of the
// wrong size, pieces that overlap.
TEST(StreamedRebuild, RefusesPiecesThatDoNotFit)
{
    struct Case {
        const char* label;
        std::function<void(std::vector<SectionPiece>&, std::vector<std::unique_ptr<ChunkedReader>>&)> tamper;
        const char* reason;
    };
    auto pack1 = [](std::vector<SectionPiece>& pieces) -> SectionPiece& {
        return *std::find_if(pieces.begin(), pieces.end(), [](const SectionPiece& p) { return p.label == "PACK1"; });
    };
    const Case cases[] = {
        {"the pack shrank",
         [&](auto& pieces, auto& readers) {
             readers.push_back(std::make_unique<ChunkedReader>(Pattern(999, 2), 100));
             pack1(pieces).reader = readers.back().get();
         },
         "PACK1: 999 of 1000 bytes could be read; the file changed while it was read"},
        {"the pack grew",
         [&](auto& pieces, auto& readers) {
             readers.push_back(std::make_unique<ChunkedReader>(Pattern(1001, 2), 100));
             pack1(pieces).reader = readers.back().get();
         },
         "PACK1: more than the 1000 bytes planned; the file changed while it was read"},
        {"the read fails",
         [&](auto& pieces, auto& readers) {
             readers.push_back(std::make_unique<ChunkedReader>(Pattern(1000, 2), 100));
             readers.back()->failAt = 500;
             pack1(pieces).reader = readers.back().get();
         },
         "cannot read pack.bin: Input/output error"},
        {"a record of the wrong size",
         [&](auto& pieces, auto&) {
             for (SectionPiece& p : pieces)
                 if (p.late)
                     p.late = [](const PieceDigests&) { return std::vector<uint8_t>(3); };
         },
         "RECORD: made 3 bytes where 96 were planned"},
        {"pieces that overlap",
         [&](auto& pieces, auto&) { pack1(pieces).offset -= 8; },
         "PACK1: its bytes overlap another part or leave the resource section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f = MakeFixture(1000);
        std::vector<std::unique_ptr<ChunkedReader>> readers;
        std::vector<std::unique_ptr<ChunkedReader>> extra;
        Streamed s = WriteStreamed(f, readers, [&](std::vector<SectionPiece>& pieces) { c.tamper(pieces, extra); });
        EXPECT_FALSE(s.written);
        EXPECT_EQ(s.error, c.reason);
    }
}

}  // namespace
}  // namespace packboot::pe
