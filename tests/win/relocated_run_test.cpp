// bootstrap.exe at another base than the one it was linked for. Wine maps
// a program's own image where it asks before anything else (and leaves an
// executable that another program loads as a module unrelocated), so the
// move is made the way a loader makes it: the test applies the file's base
// relocations itself, for another base, and runs the copy as a child. The
// demo installer's report is the evidence that the moved bootstrap staged
// every payload and ran it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

const DWORD ChildTimeoutMs = 60000;

// Header fields (offsets from e_lfanew and from the optional header).
const size_t LfanewOffset = 0x3C;
const size_t OptionalFromPe = 24;
const size_t SectionCountFromPe = 6;
const size_t OptionalSizeFromPe = 20;
const size_t ImageBaseField = 28;
const size_t RelocationDirectory = 96 + 8 * 5;
const unsigned RelocHighLow = 3;         // IMAGE_REL_BASED_HIGHLOW: a 32-bit address
const unsigned RelocAbsolute = 0;        // padding

std::string BootstrapExe() { return wintest::HostPath(PACKBOOT_BIN_DIR "/bootstrap.exe"); }

uint32_t Load32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t Load16(const std::string& b, size_t at)
{
    uint16_t v = 0;
    if (at + 2 <= b.size())
        std::memcpy(&v, b.data() + at, 2);
    return v;
}

void Store32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// The headers' facts this test reads.
struct Image {
    size_t pe = 0, optional = 0;
    uint32_t base = 0;
    struct Row { uint32_t rva, rawSize, rawOffset; };
    std::vector<Row> sections;

    explicit Image(const std::string& exe)
    {
        pe = Load32(exe, LfanewOffset);
        optional = pe + OptionalFromPe;
        base = Load32(exe, optional + ImageBaseField);
        size_t table = optional + Load16(exe, pe + OptionalSizeFromPe);
        for (unsigned i = 0; i < Load16(exe, pe + SectionCountFromPe); i++)
            sections.push_back({Load32(exe, table + 40 * i + 12), Load32(exe, table + 40 * i + 16),
                                Load32(exe, table + 40 * i + 20)});
    }
    // The file offset of rva, or 0 when no section's bytes hold it.
    size_t Offset(uint32_t rva) const
    {
        for (const Row& s : sections)
            if (rva >= s.rva && rva - s.rva < s.rawSize)
                return s.rawOffset + (rva - s.rva);
        return 0;
    }
};

// The RVA of every 32-bit address the relocation table lists; fails the
// test on an entry of another kind or outside the file.
std::vector<uint32_t> RelocatedWords(const std::string& exe, const Image& image)
{
    std::vector<uint32_t> words;
    uint32_t rva = Load32(exe, image.optional + RelocationDirectory);
    const uint32_t size = Load32(exe, image.optional + RelocationDirectory + 4);
    size_t at = image.Offset(rva), end = at + size;
    EXPECT_TRUE(size == 0 || at != 0) << "relocation table outside the file's sections";
    while (at != 0 && at + 8 <= end) {
        const uint32_t page = Load32(exe, at), blockSize = Load32(exe, at + 4);
        if (blockSize < 8 || at + blockSize > end) {
            ADD_FAILURE() << "relocation block of " << blockSize << " bytes";
            break;
        }
        for (size_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
            const uint16_t entry = Load16(exe, e);
            if (entry >> 12 == RelocHighLow)
                words.push_back(page + (entry & 0xFFF));
            else
                EXPECT_EQ(RelocAbsolute, unsigned(entry >> 12)) << "relocation of another kind";
        }
        at += blockSize;
    }
    return words;
}

// A copy of bootstrap.exe moved to base as a loader moves it: every
// relocated word gets the distance added, and ImageBase says the new base.
std::string RebasedBootstrap(const std::string& folder, uint32_t base)
{
    std::string exe;
    EXPECT_TRUE(wintest::ReadWholeFile(BootstrapExe(), &exe));
    Image image(exe);
    const uint32_t distance = base - image.base;
    std::vector<uint32_t> words = RelocatedWords(exe, image);
    EXPECT_FALSE(words.empty()) << "bootstrap.exe has no relocations";
    for (uint32_t rva : words) {
        size_t at = image.Offset(rva);
        EXPECT_NE(0u, at) << "relocated word at RVA " << rva << " outside the file";
        if (at != 0)
            Store32(exe, at, Load32(exe, at) + distance);
    }
    Store32(exe, image.optional + ImageBaseField, base);
    std::string path = folder + "moved.exe";
    EXPECT_TRUE(wintest::WriteWholeFile(path, exe));
    return path;
}

// Each row runs a copy moved through its own relocation table, with its
// own temporary folder, and reads the demo installer's report. Hunts: a
// bootstrap without relocations (the copy cannot be made: ASLR and "force
// randomization for images" cannot move it either), and a relocation
// table that misses an absolute address in the code or data (the moved
// run reads or jumps to the old place: it crashes or stages wrong bytes).
TEST(RelocatedRun, BootstrapMovedThroughItsRelocationsStagesAndRunsTheInstaller)
{
    const uint32_t bases[] = {0x10000000, 0x00110000, 0x6F000000};
    for (uint32_t base : bases) {
        SCOPED_TRACE(base);
        std::string root = wintest::MakeTestFolder("moved");
        std::string temp = root + "temp";
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), NULL));
        std::string program = RebasedBootstrap(root, base);
        std::string reports = wintest::MakeTestFolder("report");
        wintest::ChildResult result = wintest::RunChild(
            program, "\"" + program + "\"",
            {{"TMP", temp}, {"TEMP", temp}, {"PACKBOOT_DEMO_REPORT", reports + "report.txt"}}, root,
            ChildTimeoutMs);
        std::string report;
        wintest::ReadWholeFile(reports + "report.txt", &report);
        ASSERT_TRUE(result.started);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        runtest::ExpectSampleReport(report, temp + "\\");
        EXPECT_EQ(std::vector<std::string>{}, wintest::ListFolder(temp));
        wintest::RemoveTree(reports);
        wintest::RemoveTree(root);
    }
}

}  // namespace
