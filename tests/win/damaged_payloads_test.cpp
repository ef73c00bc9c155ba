// Damaged payloads in whole runs, in-process under Wine: this executable
// carries the sample payloads as bootstrap.exe does
// (tests/win/damaged/damaged_payloads_test.rc), and each row flips one bit
// of one packed payload in the loaded image, runs phases 1 to 6 and looks
// at the workspace at the moment the installer is handed to the shell
// (which the test answers itself: nothing is started). Then the bit is
// flipped back. Also: a whole run with nothing damaged, with every handle,
// search and block the run acquires given back.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bootstrap/run_bootstrap.h"
#include "bootstrap/workspace.h"
#include "payload/resource_payload.h"
#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

// A named payload of the sample set and the file it must become.
struct Payload {
    const char* resource;  // as the bootstrap asks for it
    const char* file;      // the staged file's name
    std::string source;    // the bytes it was packed from
};

std::string FileBytes(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(wintest::ReadWholeFile(path, &bytes)) << path;
    return bytes;
}

std::vector<Payload> SamplePayloads()
{
    const std::string bin = wintest::HostPath(PACKBOOT_BIN_DIR) + "\\";
    const std::string samples = wintest::HostPath(PACKBOOT_SOURCE_DIR) + "\\samples\\";
    return {
        {"Logo", "logo.bmp", FileBytes(samples + "logo.bmp")},
        {"Install", "Install.exe", FileBytes(bin + "demo-installer.exe")},
        {"Settings", "Settings", FileBytes(samples + "Settings")},
        {"Uninstall", "UnInstall.exe", FileBytes(bin + "demo-uninstaller.exe")},
    };
}

// One single-bit flip of one payload resource.
struct Flip {
    std::string label;
    size_t payload;  // index into SamplePayloads()
    size_t offset;   // byte of the resource
    int bit;         // 0 to 7
};

// Every bit of the four header fields (signature, packed length, unpacked
// length, CRC-32) of each payload, and 24 flips spread over its stream,
// its first and last bytes included.
std::vector<Flip> AllFlips(const std::vector<Payload>& payloads)
{
    static const char* const fields[] = {"signature", "packed length", "unpacked length", "CRC"};
    std::vector<Flip> flips;
    for (size_t p = 0; p < payloads.size(); p++) {
        ResourceBlob blob = LocateResource(payloads[p].resource);
        EXPECT_NE(blob.bytes, nullptr) << payloads[p].resource;
        size_t size = blob.length;
        ReleaseResource(blob.releaseHandle);
        for (size_t offset = 0; offset < 16; offset++)
            for (int bit = 0; bit < 8; bit++)
                flips.push_back({std::string(payloads[p].resource) + " " + fields[offset / 4] +
                                     " byte " + std::to_string(offset) + " bit " +
                                     std::to_string(bit),
                                 p, offset, bit});
        const size_t samples = 24;
        for (size_t k = 0; k < samples; k++) {
            size_t offset = 16 + k * (size - 17) / (samples - 1);
            flips.push_back({std::string(payloads[p].resource) + " stream byte " +
                                 std::to_string(offset) + " bit " + std::to_string(k % 8),
                             p, offset, int(k % 8)});
        }
    }
    return flips;
}

// Flips one bit of a payload resource in the loaded image, in place.
void FlipBit(const char* resource, size_t offset, int bit)
{
    ResourceBlob blob = LocateResource(resource);
    ASSERT_NE(blob.bytes, nullptr);
    ASSERT_LT(offset, blob.length);
    uint8_t* at = const_cast<uint8_t*>(blob.bytes) + offset;
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(at, 1, PAGE_READWRITE, &old));
    *at ^= uint8_t(1u << bit);
    VirtualProtect(at, 1, old, &old);
    ReleaseResource(blob.releaseHandle);
}

// The files of a folder with their bytes.
std::map<std::string, std::string> FolderFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const std::string& name : wintest::ListFolder(folder))
        files[name] = FileBytes(folder + name);
    return files;
}

// Points TMP and TEMP at folder for the life of the object.
class TempOverride {
public:
    explicit TempOverride(const std::string& folder)
        : env_({{"TMP", folder}, {"TEMP", folder}}) {}

private:
    runtest::ScopedEnv env_;
};

// One run of phases 1 to 6 with the shell answered by the test: the
// workspace's files as they were when the installer was handed over.
struct RunSeen {
    int launches = 0;                          // installer hand-overs
    std::map<std::string, std::string> files;  // name -> bytes, at the hand-over
};

RunSeen RunWithoutStarting()
{
    RunSeen seen;
    runtest::CallRecorder calls;
    calls.shellAnswer = runtest::ShellAnswer::SuccessWithoutProcess;
    calls.beforeShell = [&seen](const runtest::ShellRequest& request) {
        seen.launches++;
        seen.files = FolderFiles(request.directory);
    };
    RunBootstrapPhases(GetModuleHandleA(NULL));
    return seen;
}

// Hunts a damaged payload that reaches the workspace as anything but an
// empty file: the decoder's result ignored (an unpacked length with a bit
// flipped gives a zero-padded or cut-short installer, and the CRC-32 does
// not cover it), a header field not checked, a stored/compressed mix-up
// from a flipped length; and a damage in one payload that spoils another.
// Every file must be byte-identical to its source or empty, the damaged
// one empty, and the workspace gone afterwards.
TEST(FlippedBit, LeavesThePayloadWholeOrEmpty)
{
    std::string temp = wintest::MakeTestFolder("flip");
    ASSERT_FALSE(temp.empty());
    TempOverride override(temp);
    const std::vector<Payload> payloads = SamplePayloads();
    const std::string pack = FileBytes(wintest::HostPath(PACKBOOT_SOURCE_DIR) +
                                       "\\samples\\pack1.bin");
    for (const Flip& flip : AllFlips(payloads)) {
        SCOPED_TRACE(flip.label);
        FlipBit(payloads[flip.payload].resource, flip.offset, flip.bit);
        RunSeen seen = RunWithoutStarting();
        FlipBit(payloads[flip.payload].resource, flip.offset, flip.bit);

        ASSERT_EQ(seen.launches, 1);
        EXPECT_EQ(seen.files.size(), payloads.size() + 1);
        EXPECT_TRUE(seen.files["1"] == pack) << "pack 1 changed";
        for (size_t p = 0; p < payloads.size(); p++) {
            const std::string& staged = seen.files[payloads[p].file];
            if (p == flip.payload) {
                EXPECT_EQ(staged.size(), 0u) << payloads[p].file << " is not empty";
            } else {
                EXPECT_TRUE(staged == payloads[p].source) << payloads[p].file << " differs";
            }
        }
        EXPECT_EQ(wintest::ListFolder(temp), std::vector<std::string>{}) << "something left";
        if (HasFailure())
            break;  // one failing row says it; the rest would say it again
    }
    wintest::RemoveTree(temp);
}

// Hunts a resource the run does not give back over its whole course: a
// search handle never closed (the clean-up's or the probe's), a payload
// file never closed, an unpack buffer never freed, or one given back
// twice. A whole run with the real shell and the demo installer, which
// reports instead of showing its window.
TEST(WholeRun, GivesBackEveryHandleSearchAndBlock)
{
    std::string temp = wintest::MakeTestFolder("calls");
    std::string reports = wintest::MakeTestFolder("report");
    ASSERT_FALSE(temp.empty());
    TempOverride override(temp);
    runtest::ScopedEnv demo({{"PACKBOOT_DEMO_REPORT", reports + "report.txt"}});
    int fileOpens = 0, searchOpens = 0, blockAllocations = 0, strayReleases = 0;
    size_t openFiles = 0, openSearches = 0, heldBlocks = 0;
    {
        runtest::CallRecorder calls;
        RunBootstrapPhases(GetModuleHandleA(NULL));
        fileOpens = calls.fileOpens;
        searchOpens = calls.searchOpens;
        blockAllocations = calls.blockAllocations;
        strayReleases = calls.strayReleases;
        openFiles = calls.openFiles.size();
        openSearches = calls.openSearches.size();
        heldBlocks = calls.heldBlocks.size();
    }
    std::string report;
    EXPECT_TRUE(wintest::ReadWholeFile(reports + "report.txt", &report)) << "no installer ran";
    EXPECT_GE(fileOpens, 5) << "fewer payload files than the run writes";
    EXPECT_GE(searchOpens, 2) << "no probe or removal search";
    EXPECT_EQ(blockAllocations, 4) << "one unpack buffer per named payload";
    EXPECT_EQ(openFiles, 0u) << "a CreateFileA handle never closed";
    EXPECT_EQ(openSearches, 0u) << "a FindFirstFileA search never closed";
    EXPECT_EQ(heldBlocks, 0u) << "a GlobalAlloc block never freed";
    EXPECT_EQ(strayReleases, 0) << "something released that was not held";
    EXPECT_EQ(wintest::ListFolder(temp), std::vector<std::string>{});
    wintest::RemoveTree(reports);
    wintest::RemoveTree(temp);
}

}  // namespace
