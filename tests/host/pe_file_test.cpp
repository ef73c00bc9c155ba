// The PE reader and resource-section writer: malformed files and resource
// directories are refused with a reason, rebuilt files keep every other
// byte and describe the new section consistently, the loader's ordering,
// the checksum against an independent sum, signatures, version blocks and
// icon groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/pe_oracle.h"
#include "tests/host/pe_test_support.h"
#include "tools/pe/icon_file.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"
#include "tools/pe/version_block.h"

namespace packboot::pe {
namespace {

using petest::MakePe;
using petest::SectionSpec;

constexpr size_t kCoff = 0x44;           // "PE\0\0" of MakePe files + 4
constexpr size_t kOpt = kCoff + 20;      // their optional header
constexpr size_t kRows = kOpt + 224;     // their section table

std::vector<uint8_t> TwoSectionPe()
{
    return MakePe({{".text", 0x1000, 0x300, 0x200, 0x400}, {".data", 0x2000, 0x100, 0x600, 0x200}});
}

// The checksum the slow way: every 16-bit word summed in 64 bits, the
// checksum field left out, the carries folded only at the end.
uint32_t IndependentChecksum(const std::vector<uint8_t>& b, size_t checksumOffset)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2)
            continue;
        uint64_t lo = b[i], hi = i + 1 < b.size() ? b[i + 1] : 0;
        sum += lo | (hi << 8);
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + b.size());
}

Resource MakeResource(ResourceKey type, ResourceKey name, uint16_t language, size_t size, uint8_t seed)
{
    Resource r;
    r.type = type;
    r.name = name;
    r.language = language;
    for (size_t i = 0; i < size; i++)
        r.data.push_back(uint8_t(seed + i * 7));
    return r;
}

std::vector<Resource> ReadBack(const std::vector<uint8_t>& file)
{
    std::string error;
    auto parsed = ParsePeFile(file, error);
    EXPECT_TRUE(parsed) << error;
    if (!parsed)
        return {};
    uint32_t rva = 0;
    auto image = parsed->ResourceBytes(rva);
    if (image.empty())
        return {};  // no resource directory
    auto resources = ParseResources(image, rva, error);
    EXPECT_TRUE(resources) << error;
    return resources ? *resources : std::vector<Resource>{};
}

std::vector<uint8_t> Rebuild(const std::vector<uint8_t>& file, const std::vector<Resource>& resources,
                             std::string& error, bool strip = false)
{
    auto parsed = ParsePeFile(file, error);
    if (!parsed)
        return {};
    auto placement = PlanResourceRva(*parsed, error);
    if (!placement)
        return {};
    RebuildOptions options;
    options.stripSignature = strip;
    auto out = RebuildResourceSection(*parsed, *placement, LayOutResources(resources, placement->rva),
                                      options, error);
    return out ? *out : std::vector<uint8_t>{};
}

// Inputs the reader must refuse, and a word of the reason each must give.
// Hunts: reads past the end of short files, PE32+ or other machines taken
// for PE32, sections that overlap or lie outside the file accepted.
TEST(MalformedPeFile, IsRefusedWithItsReason)
{
    struct Case {
        const char* label;
        std::function<std::vector<uint8_t>()> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty file", [] { return std::vector<uint8_t>{}; }, "shorter than a DOS header"},
        {"text file", [] { return std::vector<uint8_t>(100, 'x'); }, "no MZ header"},
        {"e_lfanew past the end",
         [] {
             auto b = TwoSectionPe();
             Put32(b, 0x3C, uint32_t(b.size()) - 10);
             return b;
         },
         "truncated"},
        {"e_lfanew near 4 GiB",
         [] {
             auto b = TwoSectionPe();
             Put32(b, 0x3C, 0xFFFFFFF0u);
             return b;
         },
         "truncated"},
        {"no PE signature",
         [] {
             auto b = TwoSectionPe();
             b[0x41] = 'X';
             return b;
         },
         "no PE signature"},
        {"x64 machine",
         [] {
             auto b = TwoSectionPe();
             Put16(b, kCoff, 0x8664);
             return b;
         },
         "machine 0x8664"},
        {"PE32+ optional header",
         [] {
             auto b = TwoSectionPe();
             Put16(b, kOpt, 0x020B);
             return b;
         },
         "PE32+"},
        {"cut inside the section table",
         [] {
             auto b = TwoSectionPe();
             b.resize(kRows + 50);
             return b;
         },
         "truncated"},
        {"cut inside the last section",
         [] {
             auto b = TwoSectionPe();
             b.resize(0x700);
             return b;
         },
         "runs past the end of the file"},
        {"raw data overlapping",
         [] {
             return MakePe({{".text", 0x1000, 0x400, 0x200, 0x400}, {".data", 0x2000, 0x200, 0x400, 0x200}});
         },
         "overlap in the file"},
        {"raw data over the headers",
         [] { return MakePe({{".text", 0x1000, 0x40, 0x1C0, 0x40}}); },
         "overlaps the headers"},
        {"memory overlapping",
         [] {
             return MakePe({{".text", 0x1000, 0x1400, 0x200, 0x400}, {".data", 0x2000, 0x200, 0x600, 0x200}});
         },
         "overlap in memory"},
        {"raw offset near 4 GiB",
         [] {
             auto b = TwoSectionPe();
             Put32(b, kRows + 40 + 20, 0xFFFFFF00u);
             return b;
         },
         "runs past the end of the file"},
        {"file alignment not a power of two",
         [] {
             auto b = TwoSectionPe();
             Put32(b, kOpt + 36, 0x300);
             return b;
         },
         "alignment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_FALSE(ParsePeFile(c.make(), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Resource directories that must be refused. Hunts: endless recursion on a
// table that points back at itself, reads outside the section through any
// of the offsets (tables, entries, names, data), trees deeper than three.
TEST(MalformedResourceDirectory, IsRefusedWithItsReason)
{
    // A valid one-resource tree to break: root -> type 3 -> name 1 -> lang 0.
    auto valid = [] {
        std::vector<Resource> one = {MakeResource(ResourceKey::Number(3), ResourceKey::Number(1), 0, 8, 1)};
        return LayOutResources(one, 0x5000);
    };
    // Offsets in that layout: root 0, type table 24, name table 48,
    // data entry 72, data 88.
    struct Case {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> mutate;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"subdirectory pointing at the root", [](auto& b) { Put32(b, 16 + 4, kResourceHighBit | 0); }, "loops"},
        {"name table pointing at the type table", [](auto& b) { Put32(b, 24 + 16 + 4, kResourceHighBit | 24); }, "loops"},
        {"subdirectory past the end", [](auto& b) { Put32(b, 16 + 4, kResourceHighBit | 0x7FFF0000); }, "outside"},
        {"entry count past the end", [](auto& b) { Put16(b, 14, 0xFFFF); }, "outside"},
        {"language level holding a directory", [](auto& b) { Put32(b, 48 + 16 + 4, kResourceHighBit | 48); }, "deeper than three"},
        {"data entry past the end", [](auto& b) { Put32(b, 48 + 16 + 4, 0x7FFFFFF0); }, "outside"},
        {"data before the section", [](auto& b) { Put32(b, 72, 0x4000); }, "outside"},
        {"data running past the section", [](auto& b) { Put32(b, 72 + 4, 0x1000); }, "outside"},
        {"data size near 4 GiB", [](auto& b) { Put32(b, 72 + 4, 0xFFFFFFF8u); }, "outside"},
        {"named entry whose text is outside",
         [](auto& b) { Put32(b, 16, kResourceHighBit | 0x7FFFFFF0); },
         "outside"},
        {"data entry at the type level", [](auto& b) { Put32(b, 16 + 4, 72); }, "above the language level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> image = valid();
        ASSERT_EQ(image.size(), 96u);
        std::string error;
        ASSERT_TRUE(ParseResources(image, 0x5000, error)) << error;
        c.mutate(image);
        EXPECT_FALSE(ParseResources(image, 0x5000, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A directory four levels deep (two distinct tables below the language
// level) is refused as too deep rather than walked. Hunts: a depth limit
// that only the loop guard happens to enforce.
TEST(MalformedResourceDirectory, DeeperThanThreeLevelsIsRefused)
{
    std::vector<uint8_t> image(200, 0);
    // root(0) -> 24 -> 48 -> 72 -> 96: four tables of one entry each.
    for (uint32_t t = 0; t < 4; t++) {
        Put16(image, t * 24 + 14, 1);
        Put32(image, t * 24 + 16, 1);
        Put32(image, t * 24 + 20, kResourceHighBit | ((t + 1) * 24));
    }
    std::string error;
    EXPECT_FALSE(ParseResources(image, 0x1000, error));
    EXPECT_NE(error.find("deeper than three"), std::string::npos) << error;
}

// A table reached from two entries is shared, not a loop: both resources
// are read, as views of the one data block. Hunts: a loop guard that
// refuses every table seen twice.
TEST(ResourceDirectory, SharedSubTableIsAccepted)
{
    std::vector<Resource> two = {MakeResource(ResourceKey::Number(3), ResourceKey::Number(1), 0, 8, 1),
                                 MakeResource(ResourceKey::Number(5), ResourceKey::Number(1), 0, 8, 2)};
    std::vector<uint8_t> image = LayOutResources(two, 0x5000);
    // Offsets: root 0 (two rows), type tables 32 and 56; point the second
    // type's row at the first type's name table.
    Put32(image, 16 + 8 + 4, kResourceHighBit | 32);
    std::string error;
    auto directory = ReadResourceDirectory(image, 0x5000, error);
    ASSERT_TRUE(directory) << error;
    ASSERT_EQ(directory->resources.size(), 2u);
    EXPECT_EQ(directory->TypeOf(directory->resources[1]), ResourceKey::Number(5));
    EXPECT_EQ(directory->resources[0].data.data(), directory->resources[1].data.data());
}

// Section counts at and past the loader's limit of 96. Hunts: a 16-bit
// count wrapped to 0 by one more section (65,535 sections gave a file with
// none), and a file written that the loader refuses.
TEST(SyntheticPe, SectionCountStaysWithinTheLoadersLimit)
{
    struct Case {
        uint32_t sections;  // in the input
        bool accepted;      // a resource section can be added
    };
    for (const Case& c : {Case{95, true}, Case{96, false}, Case{97, false}, Case{65535, false}}) {
        SCOPED_TRACE(c.sections);
        // MakePe's headers hold a few rows: the table is written here, in
        // headers large enough for it and one free row.
        std::vector<uint8_t> pe = MakePe({});
        const uint32_t headers = uint32_t(packboot::pe::AlignUp(kRows + 40 * (c.sections + 1), 0x200));
        pe.resize(headers, 0);
        Put32(pe, kOpt + kOptSizeOfHeaders, headers);
        Put16(pe, kCoff + 2, uint16_t(c.sections));
        for (uint32_t i = 0; i < c.sections; i++) {
            Put32(pe, kRows + 40 * i + 8, 0x10);               // VirtualSize
            Put32(pe, kRows + 40 * i + 12, 0x1000 * (i + 1));  // VirtualAddress
        }
        std::string error;
        std::vector<uint8_t> out = Rebuild(pe, {MakeResource(ResourceKey::Text("MYRES"), ResourceKey::Text("PACK1"), 0, 10, 1)}, error);
        EXPECT_EQ(!out.empty(), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_NE(error.find("96"), std::string::npos) << error;
            continue;
        }
        auto parsed = ParsePeFile(out, error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(parsed->sections.size(), size_t(c.sections) + 1);
    }
}

// The built stub: its resources read, payload resources added, read back.
// Hunts: lost or reordered resources, sections other than the resource one
// changed, header fields (section row, SizeOfImage, directory, checksum)
// left stale, and output that differs from run to run.
TEST(BuiltStub, RoundTripKeepsEverythingElse)
{
    std::vector<uint8_t> stub = petest::ReadFile(petest::StubPath());
    ASSERT_FALSE(stub.empty()) << "bootstrap-stub.exe is not built (make test-host builds it in the Windows tree)";
    std::string error;
    auto parsed = ParsePeFile(stub, error);
    ASSERT_TRUE(parsed) << error;
    std::vector<Resource> resources = ReadBack(stub);
    ASSERT_FALSE(resources.empty());
    const size_t original = resources.size();
    resources.push_back(MakeResource(ResourceKey::Text("MyRes"), ResourceKey::Text("Logo"), 0, 1000, 3));
    resources.push_back(MakeResource(ResourceKey::Text("MYRES"), ResourceKey::Text("PACK1"), 0, 70001, 9));
    resources.push_back(MakeResource(ResourceKey::Text("MYRES"), ResourceKey::Text("PACKA"), 0, 0, 0));
    resources.push_back(MakeResource(ResourceKey::Number(10), ResourceKey::Number(7), 0x409, 13, 5));

    std::vector<uint8_t> out = Rebuild(stub, resources, error);
    ASSERT_FALSE(out.empty()) << error;
    EXPECT_EQ(Rebuild(stub, resources, error), out);

    auto rebuilt = ParsePeFile(out, error);
    ASSERT_TRUE(rebuilt) << error;
    ASSERT_EQ(rebuilt->sections.size(), parsed->sections.size());
    const int rsrc = parsed->ResourceSectionIndex();
    ASSERT_EQ(rsrc, int(parsed->sections.size()) - 1) << "the stub's resource section comes last";
    for (size_t i = 0; i + 1 < parsed->sections.size(); i++) {
        const Section& a = parsed->sections[i];
        SCOPED_TRACE(a.name);
        EXPECT_TRUE(std::equal(stub.begin() + a.rawOffset, stub.begin() + a.rawOffset + a.rawSize,
                               out.begin() + a.rawOffset));
    }
    // Headers before the optional header's changed fields are kept.
    EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + parsed->optionalOffset, out.begin()));
    const Section& s = rebuilt->sections.back();
    EXPECT_EQ(s.virtualAddress, parsed->sections.back().virtualAddress);
    EXPECT_EQ(s.rawSize % parsed->fileAlignment, 0u);
    EXPECT_EQ(uint64_t(s.rawOffset) + s.rawSize, out.size());
    EXPECT_EQ(rebuilt->Directory(kDirectoryResource).address, s.virtualAddress);
    EXPECT_EQ(rebuilt->Directory(kDirectoryResource).size, s.virtualSize);
    EXPECT_EQ(Get32(out, rebuilt->optionalOffset + kOptSizeOfImage),
              AlignUp(uint64_t(s.virtualAddress) + s.virtualSize, parsed->sectionAlignment));
    const uint32_t grown = s.rawSize - parsed->sections.back().rawSize;
    EXPECT_EQ(Get32(out, rebuilt->optionalOffset + kOptSizeOfInitializedData),
              Get32(stub, parsed->optionalOffset + kOptSizeOfInitializedData) + grown);
    const size_t checksumAt = rebuilt->optionalOffset + kOptCheckSum;
    EXPECT_EQ(Get32(out, checksumAt), IndependentChecksum(out, checksumAt));

    std::vector<Resource> back = ReadBack(out);
    ASSERT_EQ(back.size(), original + 4);
    auto find = [&](const std::string& type, const std::string& name) -> const Resource* {
        for (const Resource& r : back)
            if (r.type.Display() == type && r.name.Display() == name)
                return &r;
        return nullptr;
    };
    const Resource* logo = find("MYRES", "LOGO");
    ASSERT_NE(logo, nullptr) << "names are stored in capitals";
    EXPECT_EQ(logo->data, resources[original].data);
    ASSERT_NE(find("MYRES", "PACK1"), nullptr);
    EXPECT_EQ(find("MYRES", "PACK1")->data, resources[original + 1].data);
    ASSERT_NE(find("MYRES", "PACKA"), nullptr);
    EXPECT_TRUE(find("MYRES", "PACKA")->data.empty());
    ASSERT_NE(find("#10", "#7"), nullptr);
    EXPECT_EQ(find("#10", "#7")->language, 0x409);
    // Rebuilding the output with what it holds gives the same bytes.
    EXPECT_EQ(Rebuild(out, back, error), out);
}

// Data after the last section (an overlay) stays at the end of the file.
// Hunts: a rewriter that truncates at the end of the resource section.
TEST(BuiltStub, TrailingDataIsKept)
{
    std::vector<uint8_t> stub = petest::ReadFile(petest::StubPath());
    ASSERT_FALSE(stub.empty()) << "bootstrap-stub.exe is not built (make test-host builds it in the Windows tree)";
    std::vector<uint8_t> tail(77);
    for (size_t i = 0; i < tail.size(); i++)
        tail[i] = uint8_t(0xA0 + i);
    stub.insert(stub.end(), tail.begin(), tail.end());
    std::string error;
    std::vector<Resource> resources = ReadBack(stub);
    resources.push_back(MakeResource(ResourceKey::Text("MYRES"), ResourceKey::Text("PACK1"), 0, 5000, 1));
    std::vector<uint8_t> out = Rebuild(stub, resources, error);
    ASSERT_FALSE(out.empty()) << error;
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.end() - long(tail.size())));
}

// A signed input: refused unless the signature is to be stripped, and
// then the certificate is gone from the file and from its directory.
// Hunts: output whose certificate no longer matches, or a stale directory
// pointing past the end of the file.
TEST(SignedInput, IsRefusedUnlessStripped)
{
    std::vector<uint8_t> pe = TwoSectionPe();
    const uint32_t certAt = uint32_t(pe.size());
    pe.resize(pe.size() + 24, 0x5C);
    petest::SetDirectory(pe, kDirectorySecurity, certAt, 24);
    std::string error;
    EXPECT_TRUE(Rebuild(pe, {}, error).empty());
    EXPECT_NE(error.find("signed"), std::string::npos) << error;
    EXPECT_NE(error.find("--strip-signature"), std::string::npos) << error;

    std::vector<uint8_t> out = Rebuild(pe, {}, error, true);
    ASSERT_FALSE(out.empty()) << error;
    auto parsed = ParsePeFile(out, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_FALSE(parsed->IsSigned());
    const std::vector<uint8_t> certificate(24, 0x5C);
    EXPECT_EQ(std::search(out.begin(), out.end(), certificate.begin(), certificate.end()), out.end());
}

// Files whose resources cannot be rewritten where they are get a new last
// section; files with no room for its row are refused. Hunts: a new
// section overlapping the last one, a stale section count or SizeOfImage,
// a row written over section data.
TEST(SyntheticPe, NewResourceSectionIsAppendedWhenNeeded)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> pe;
        uint32_t expectRva;  // 0: refused
    };
    std::vector<uint8_t> noResources = TwoSectionPe();
    std::vector<uint8_t> rsrcNotLast =
        MakePe({{".rsrc", 0x1000, 0x200, 0x200, 0x200}, {".reloc", 0x2000, 0x10, 0x400, 0x200}});
    {
        std::vector<Resource> one = {MakeResource(ResourceKey::Number(3), ResourceKey::Number(1), 0, 8, 1)};
        std::vector<uint8_t> image = LayOutResources(one, 0x1000);
        std::copy(image.begin(), image.end(), rsrcNotLast.begin() + 0x200);
        petest::SetDirectory(rsrcNotLast, kDirectoryResource, 0x1000, uint32_t(image.size()));
    }
    // The resource section is last, but the debug directory lies in it too.
    std::vector<uint8_t> rsrcShared = MakePe({{".text", 0x1000, 0x200, 0x200, 0x200}, {".rsrc", 0x2000, 0x200, 0x400, 0x200}});
    {
        std::vector<uint8_t> image = LayOutResources({}, 0x2000);
        std::copy(image.begin(), image.end(), rsrcShared.begin() + 0x400);
        petest::SetDirectory(rsrcShared, kDirectoryResource, 0x2000, uint32_t(image.size()));
        petest::SetDirectory(rsrcShared, 6, 0x2100, 28);
    }
    std::vector<uint8_t> fullHeaders = TwoSectionPe();
    fullHeaders[kRows + 2 * 40 + 3] = 1;  // something in the free row
    std::vector<Case> cases = {
        {"no resource directory", noResources, 0x3000},
        {"resource section before another", rsrcNotLast, 0x3000},
        {"resource section shared with the debug directory", rsrcShared, 0x3000},
        {"no free room for a row", fullHeaders, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        std::vector<Resource> add = ReadBack(c.pe);
        add.push_back(MakeResource(ResourceKey::Text("MYRES"), ResourceKey::Text("PACK1"), 0, 3000, 2));
        std::vector<uint8_t> out = Rebuild(c.pe, add, error);
        if (c.expectRva == 0) {
            EXPECT_TRUE(out.empty());
            EXPECT_NE(error.find("no free room"), std::string::npos) << error;
            continue;
        }
        ASSERT_FALSE(out.empty()) << error;
        auto parsed = ParsePeFile(out, error);
        ASSERT_TRUE(parsed) << error;
        ASSERT_EQ(parsed->sections.size(), 3u);
        EXPECT_EQ(parsed->sections.back().name, ".rsrc");
        EXPECT_EQ(parsed->sections.back().virtualAddress, c.expectRva);
        EXPECT_EQ(parsed->ResourceSectionIndex(), 2);
        EXPECT_EQ(Get32(out, kOpt + kOptSizeOfImage), 0x4000u);
        EXPECT_EQ(Get32(out, kCoff + 4), 0x5EED0001u) << "TimeDateStamp kept";
        EXPECT_TRUE(std::equal(c.pe.begin() + 0x200, c.pe.end(), out.begin() + 0x200));
        EXPECT_EQ(ReadBack(out).size(), add.size());
    }
}

// The loader's order: named entries first, compared in capitals (so "AB"
// before "A_", as 'B' < '_' < 'b'), then numbers ascending; duplicates
// keep the last one given. Hunts: lower-case folding, numbers mixed with
// names, and unstable output.
TEST(ResourceLayout, FollowsTheLoadersOrder)
{
    const ResourceKey type = ResourceKey::Text("T");
    std::vector<Resource> in = {
        MakeResource(type, ResourceKey::Number(5), 0, 1, 1),
        MakeResource(type, ResourceKey::Text("a_"), 0, 1, 2),
        MakeResource(type, ResourceKey::Text("ab"), 0, 1, 3),
        MakeResource(type, ResourceKey::Number(1), 0, 1, 4),
        MakeResource(type, ResourceKey::Text("B"), 0, 1, 5),
        MakeResource(type, ResourceKey::Text("AB"), 0, 1, 6),
    };
    std::vector<uint8_t> image = LayOutResources(in, 0x1000);
    std::string error;
    auto back = ParseResources(image, 0x1000, error);
    ASSERT_TRUE(back) << error;
    std::vector<std::string> names;
    for (const Resource& r : *back)
        names.push_back(r.name.Display());
    EXPECT_EQ(names, (std::vector<std::string>{"AB", "A_", "B", "#1", "#5"}));
    EXPECT_EQ((*back)[0].data, in[5].data) << "the later of two equal keys wins";
    // The type table (after the 24-byte root) counts 3 named and 2 numbered.
    EXPECT_EQ(Get16(image, 24 + 12), 3);
    EXPECT_EQ(Get16(image, 24 + 14), 2);
    EXPECT_EQ(LayOutResources(in, 0x1000), image);
}

// Checksums of files of odd and even length against the slow sum, and
// with the field set to garbage first. Hunts: the field counted, the last
// odd byte dropped, carries lost.
TEST(PeChecksum, MatchesAnIndependentSum)
{
    for (size_t length : {size_t(300), size_t(301), size_t(4096), size_t(4097)}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> b(length);
        uint32_t x = 12345;
        for (uint8_t& v : b) {
            x = x * 1103515245u + 12345u;  // fixed-seed generator
            v = uint8_t(x >> 24);
        }
        EXPECT_EQ(ComputePeChecksum(b, 0x58), IndependentChecksum(b, 0x58));
        std::vector<uint8_t> ff(length, 0xFF);
        EXPECT_EQ(ComputePeChecksum(ff, 0x58), IndependentChecksum(ff, 0x58));
    }
}

// Version texts: replaced, added and kept, numbers of FileVersion copied
// into the fixed information, invalid UTF-8 refused. Hunts: broken node
// lengths or padding (the block reads back wrong) and lost texts.
TEST(VersionBlock, TextsAreSetAndKept)
{
    VersionNode root = NewVersionBlock();
    std::string error;
    ASSERT_TRUE(SetVersionTexts(root, {{"CompanyName", "Old"}, {"Comments", "kept"}}, error));
    auto again = ParseVersionBlock(WriteVersionBlock(root), error);
    ASSERT_TRUE(again) << error;
    ASSERT_TRUE(SetVersionTexts(*again,
                                {{"companyname", "Neu \xC3\xBC"}, {"FileVersion", "2.3.40.5"},
                                 {"ProductName", "X"}},
                                error));
    std::vector<uint8_t> bytes = WriteVersionBlock(*again);
    EXPECT_EQ(Get16(bytes, 0), bytes.size());
    auto back = ParseVersionBlock(bytes, error);
    ASSERT_TRUE(back) << error;
    const VersionNode* info = FindChild(*back, u"StringFileInfo");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->children.size(), 1u);
    std::vector<std::pair<std::string, std::string>> texts;
    for (const VersionNode& t : info->children[0].children)
        texts.push_back({Utf16ToUtf8(t.key), Utf16ToUtf8(NodeText(t))});
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{
                         {"CompanyName", "Neu \xC3\xBC"}, {"Comments", "kept"},
                         {"FileVersion", "2.3.40.5"}, {"ProductName", "X"}}));
    EXPECT_EQ(Get32(back->value, 8), 0x00020003u);
    EXPECT_EQ(Get32(back->value, 12), 0x00280005u);
    EXPECT_NE(FindChild(*back, u"VarFileInfo"), nullptr);
    EXPECT_FALSE(SetVersionTexts(*back, {{"Bad", "\xC3"}}, error));
    EXPECT_FALSE(SetVersionTexts(*back, {{"Bad", "\xED\xA0\x80"}}, error)) << "a lone surrogate";
}

// Icon files that must be refused. Hunts: reads past the end through the
// directory or an image's offset and size.
TEST(MalformedIconFile, IsRefused)
{
    auto valid = [] {
        std::vector<uint8_t> b(6 + 16 + 40, 0);
        Put16(b, 2, 1);
        Put16(b, 4, 1);
        b[6] = 16;
        b[7] = 16;
        Put32(b, 6 + 8, 40);
        Put32(b, 6 + 12, 22);
        return b;
    };
    std::string error;
    ASSERT_TRUE(ParseIconFile(valid(), error)) << error;
    const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> cases = {
        {"cursor file", [](auto& b) { Put16(b, 2, 2); }},
        {"no image", [](auto& b) { Put16(b, 4, 0); }},
        {"directory past the end", [](auto& b) { Put16(b, 4, 9); }},
        {"image past the end", [](auto& b) { Put32(b, 6 + 8, 41); }},
        {"image offset near 4 GiB", [](auto& b) { Put32(b, 6 + 12, 0xFFFFFFF0u); }},
        {"short file", [](auto& b) { b.resize(4); }},
    };
    for (const auto& [label, mutate] : cases) {
        SCOPED_TRACE(label);
        std::vector<uint8_t> b = valid();
        mutate(b);
        EXPECT_FALSE(ParseIconFile(b, error));
    }
}

// Replacing icon group 1 removes its images and only its images, and the
// new group names the new images. Hunts: orphaned RT_ICON entries, another
// group's image deleted, ids reused while still taken.
TEST(IconGroup, ReplacementTakesItsImagesAlong)
{
    auto group = [](uint16_t id, std::vector<uint16_t> images) {
        Resource r;
        r.type = ResourceKey::Number(kTypeGroupIcon);
        r.name = ResourceKey::Number(id);
        r.language = 0x409;
        r.data.assign(6 + 14 * images.size(), 0);
        Put16(r.data, 2, 1);
        Put16(r.data, 4, uint16_t(images.size()));
        for (size_t i = 0; i < images.size(); i++)
            Put16(r.data, 6 + 14 * i + 12, images[i]);
        return r;
    };
    std::vector<Resource> resources = {group(1, {1, 2, 3}), group(2, {4})};
    for (uint16_t id = 1; id <= 4; id++)
        resources.push_back(MakeResource(ResourceKey::Number(kTypeIcon), ResourceKey::Number(id), 0x409, 10, uint8_t(id)));
    std::vector<IconImage> images(2);
    images[0].width = 32;
    images[0].data.assign(50, 0xAA);
    images[1].width = 48;
    images[1].data.assign(60, 0xBB);
    ReplaceIconGroup(resources, 1, images, 0);
    std::vector<uint16_t> iconIds;
    const Resource* newGroup = nullptr;
    for (const Resource& r : resources) {
        if (r.type == ResourceKey::Number(kTypeIcon))
            iconIds.push_back(r.name.id);
        if (r.type == ResourceKey::Number(kTypeGroupIcon) && r.name.id == 1)
            newGroup = &r;
    }
    std::sort(iconIds.begin(), iconIds.end());
    EXPECT_EQ(iconIds, (std::vector<uint16_t>{1, 2, 4}));
    ASSERT_NE(newGroup, nullptr);
    EXPECT_EQ(newGroup->language, 0x409) << "the old group's language";
    ASSERT_EQ(newGroup->data.size(), 6u + 28u);
    EXPECT_EQ(newGroup->data[6], 32);
    EXPECT_EQ(Get32(newGroup->data, 6 + 8), 50u);
    EXPECT_EQ(Get16(newGroup->data, 6 + 12), 1);
    EXPECT_EQ(Get16(newGroup->data, 6 + 14 + 12), 2);
}

}  // namespace
}  // namespace packboot::pe
