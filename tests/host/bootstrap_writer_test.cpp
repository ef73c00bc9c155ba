// A bootstrap laid out from sizes and written with its packs streamed: the
// record of every payload's length and SHA-256 is there, outside the
// payloads' type, and agrees with the bytes; the file is the one rebuilt
// in memory with the same record; the plan knows the sizes beforehand.
#include <gtest/gtest.h>

#include "tests/support/pe_oracle.h"
#include "tests/host/pe_test_support.h"
#include "tools/digest/payload_digests.h"
#include "tools/pe/bootstrap_writer.h"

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

class MemoryReader : public BlockReader {
public:
    explicit MemoryReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool Read(std::span<uint8_t> into, size_t& got, std::string&) override
    {
        got = std::min(into.size(), bytes_.size() - at_);
        std::copy_n(bytes_.begin() + ptrdiff_t(at_), got, into.begin());
        at_ += got;
        return true;
    }
    bool Rewind(std::string&) override
    {
        at_ = 0;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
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

struct Built {
    std::vector<uint8_t> bytes;
    BootstrapPlan plan;
};

const ResourceKey kMyRes = ResourceKey::Text("MyRes");

Built Build(const std::vector<std::vector<uint8_t>>& packs)
{
    std::string error;
    auto stub = ParsePeFile(petest::BuiltStub(), error);
    EXPECT_TRUE(stub) << error;
    auto placement = PlanResourceRva(*stub, error);
    EXPECT_TRUE(placement) << error;
    BootstrapParts parts;
    parts.payloadType = kMyRes;
    parts.resources.push_back(MakeResource(kMyRes, ResourceKey::Text("INSTALL"), Pattern(5000, 1)));
    parts.resources.push_back(MakeResource(ResourceKey::Number(kTypeVersion), ResourceKey::Number(1), Pattern(60, 2)));
    parts.resources.push_back(MakeResource(kMyRes, ResourceKey::Text("LOGO"), Pattern(77, 3)));
    std::vector<std::unique_ptr<MemoryReader>> readers;
    for (size_t i = 0; i < packs.size(); i++) {
        readers.push_back(std::make_unique<MemoryReader>(packs[i]));
        parts.packs.push_back({"PACK" + std::to_string(i + 1), uint32_t(packs[i].size()), readers.back().get()});
    }
    Built b;
    auto plan = PlanBootstrap(*stub, *placement, parts, {}, error);
    EXPECT_TRUE(plan) << error;
    if (!plan)
        return b;
    b.plan = *plan;
    MemorySink sink;
    auto written = WriteBootstrap(*plan, parts, sink, error);
    EXPECT_TRUE(written) << error;
    b.bytes = std::move(sink.bytes);

    // The oracle: everything in memory, the record made by hand.
    std::vector<Resource> all = parts.resources;
    std::vector<PayloadDigest> entries;
    for (const Resource& r : parts.resources)
        if (r.type == kMyRes)
            entries.push_back({r.name.Display(), r.data.size(), ComputeSha256(r.data)});
    for (size_t i = 0; i < packs.size(); i++) {
        all.push_back(MakeResource(kMyRes, ResourceKey::Text(parts.packs[i].name), packs[i]));
        entries.push_back({parts.packs[i].name, packs[i].size(), ComputeSha256(packs[i])});
    }
    all.push_back(MakeResource(DigestRecordType(), DigestRecordName(), FormatDigestRecord(entries)));
    auto whole = RebuildResourceSection(*stub, *placement, LayOutResources(all, placement->rva), {}, error);
    EXPECT_TRUE(whole) << error;
    EXPECT_TRUE(whole && *whole == b.bytes) << "the streamed bootstrap differs from the one rebuilt in memory";
    return b;
}

// The record lists each payload (named and packs, in the order added) with
// the length and SHA-256 of the bytes the output carries; it lies outside
// the payloads' type; the plan's sizes are the output's. Hunts: a pack
// left out of the record, digests of other bytes, the record under
// "MyRes" where the loader would see it, a plan that misstates the image.
TEST(BootstrapWriter, RecordsEveryPayloadItCarries)
{
    for (size_t packs : {size_t(0), size_t(1), size_t(3)}) {
        SCOPED_TRACE(std::to_string(packs) + " packs");
        std::vector<std::vector<uint8_t>> contents;
        for (size_t i = 0; i < packs; i++)
            contents.push_back(Pattern(i == 1 ? (3 << 20) + 1 : 100 + i, uint32_t(10 + i)));
        Built b = Build(contents);
        std::string error;
        auto file = ParsePeFile(b.bytes, error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(b.plan.rebuild.fileSize, b.bytes.size());
        EXPECT_EQ(b.plan.rebuild.sizeOfImage, Get32(b.bytes, file->optionalOffset + kOptSizeOfImage));
        uint32_t rva = 0;
        auto resources = ParseResources(file->ResourceBytes(rva), rva, error);
        ASSERT_TRUE(resources) << error;
        const Resource* record = nullptr;
        std::vector<PayloadDigest> carried;
        for (const Resource& r : *resources) {
            if (r.type == DigestRecordType() && r.name == DigestRecordName())
                record = &r;
            if (r.type == kMyRes)
                carried.push_back({r.name.Display(), r.data.size(), ComputeSha256(r.data)});
        }
        ASSERT_NE(record, nullptr) << "no digest record";
        auto entries = ParseDigestRecord(record->data, error);
        ASSERT_TRUE(entries) << error;
        std::vector<std::string> names;
        for (const PayloadDigest& e : *entries)
            names.push_back(e.name);
        std::vector<std::string> expected = {"INSTALL", "LOGO"};
        for (size_t i = 0; i < packs; i++)
            expected.push_back("PACK" + std::to_string(i + 1));
        EXPECT_EQ(names, expected);
        EXPECT_TRUE(CompareDigests(*entries, carried).empty()) << "the record disagrees with the bytes carried";
    }
}

// The same inputs give the same bytes. Hunts: anything run-dependent in
// the record or the layout (addresses, times, unordered containers).
TEST(BootstrapWriter, SameInputsGiveTheSameBytes)
{
    std::vector<std::vector<uint8_t>> packs = {Pattern(1000, 5), Pattern(2000, 6)};
    EXPECT_TRUE(Build(packs).bytes == Build(packs).bytes);
}

}  // namespace
}  // namespace packboot::pe
