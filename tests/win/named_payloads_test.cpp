// Unpacking packed blocks and staging the named payloads, in-process under
// Wine, against this executable's own MYRES resources
// (tests/win/named/named_payloads_test.rc; the blocks are written at build
// time by tests/win/named/make_blocks.py, which also holds the sample text
// of the compressed rows). Real files in a fresh test folder, real
// GlobalAlloc failures, real guard pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bootstrap/workspace.h"
#include "payload/crc32.h"
#include "payload/named_payloads.h"
#include "payload/resource_payload.h"
#include "payload/stream_decoder.h"
#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

// The primer's payload: staged before every row, so that "unchanged" and
// "not the last success's bytes" can be seen.
const std::string kPrimer = "primer!";
const uint32_t kPrimerLength = 7;

std::string Bytes(const uint8_t* data, uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(data), length);
}

std::string ResourceBytes(const char* name)
{
    ResourceBlob blob = LocateResource(name);
    EXPECT_NE(blob.bytes, nullptr) << name;
    if (blob.bytes == nullptr)
        return "";
    std::string bytes = Bytes(blob.bytes, blob.length);
    ReleaseResource(blob.releaseHandle);
    return bytes;
}

// The text the compressed rows were made from (written by make_blocks.py).
std::string SampleText()
{
    std::string text;
    EXPECT_TRUE(wintest::ReadWholeFile(wintest::HostPath(NAMED_BLOCKS_DIR) + "\\text.txt", &text));
    return text;
}

class StagingFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildCrc32Table();
        ResetUnpackState();
        folder = wintest::MakeTestFolder("named");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        ResetUnpackState();
        EXPECT_TRUE(wintest::RemoveTree(folder));
    }
    std::string folder;  // fresh, ends in "\"
};

// Hunts: a stored block that is not copied byte for byte, or a length that
// is not taken from the header.
TEST(StoredBlock, UnpacksToItsBytesAndSetsTheLength)
{
    BuildCrc32Table();
    ResetUnpackState();
    std::string block = ResourceBytes("StoredAbc");
    ASSERT_EQ(block.size(), 19u);
    const uint8_t* unpacked =
        UnpackBlock(reinterpret_cast<const uint8_t*>(block.data()), uint32_t(block.size()));
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(GetLastUnpackedLength(), 3u);
    EXPECT_EQ(Bytes(unpacked, 3), "abc");
    ReleaseUnpackBuffer();
}

// Ends the test run at once when a block is read past its end: without it
// Wine would start its debugger and the run would hang until its timeout.
LONG WINAPI ReportReadPastTheBlock(EXCEPTION_POINTERS* exception)
{
    std::fprintf(stderr, "exception 0x%08lX: UnpackBlock read past the block\n",
                 exception->ExceptionRecord->ExceptionCode);
    std::fflush(stderr);
    ExitProcess(3);
}

// Hunts: reading past the resource when the header's lengths promise more
// bytes than it has. The block ends right before a page that may not be
// read, so one byte too far is an access violation, not a quiet success.
TEST(BlockAtTheEndOfReadableMemory, IsRefusedWithoutReadingPastIt)
{
    BuildCrc32Table();
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(ReportReadPastTheBlock);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const DWORD page = system.dwPageSize;
    uint8_t* pages = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));

    struct Row {
        const char* label;
        const char* resource;  // its bytes are placed flush against the guard page
    };
    const Row rows[] = {
        {"twelve bytes, no room for a header", "ShortHeader"},
        {"packed length 10, three payload bytes", "ShortPayload"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ResetUnpackState();
        std::string block = ResourceBytes(row.resource);
        uint8_t* start = pages + page - block.size();
        CopyMemory(start, block.data(), block.size());
        EXPECT_EQ(UnpackBlock(start, uint32_t(block.size())), nullptr);
        EXPECT_EQ(GetLastUnpackedLength(), 0u);
    }
    VirtualFree(pages, 0, MEM_RELEASE);
    SetUnhandledExceptionFilter(previous);
}

// What is in the way of the output file before a row is staged.
// A file held open without sharing stands for "cannot be created": a
// read-only attribute does not stop root under Wine.
enum class Before { Nothing, LockedFile, Folder, LongerFile };

struct StagingRow {
    const char* label;
    const char* resource;   // asked for in mixed case; stored in capitals
    Before before;
    bool fileExpected;      // false: no file of that name afterwards
    std::string content;    // the file's bytes afterwards
    uint32_t length;        // GetLastUnpackedLength afterwards
};

const std::string kOldContent = "an older, longer file of the same name";

// Hunts, row by row: a missing resource that still makes a file; a file in
// the way that is unpacked into anyway; any signature byte, CRC byte or
// CRC field not checked; an allocation failure that writes; a short
// resource read past its end; a failure that writes the last success's
// bytes or length; a stream that does not decode to exactly its unpacked
// length (fails, stops short, runs over, or is empty) staged as if whole, or
// a stored block that does not fill its resource; equal lengths not copied
// as stored; an existing file appended to instead of replaced. After every row the next
// payload must still stage: nothing is left held.
TEST_F(StagingFolder, EachBlockLeavesTheFileAndLengthItShould)
{
    const std::string text = SampleText();
    ASSERT_EQ(text.size(), 128u);
    const std::string equalJc = ResourceBytes("EqualJc").substr(16);
    const std::vector<StagingRow> rows = {
        {"missing resource", "NoSuchPayload", Before::Nothing, false, "", kPrimerLength},
        {"file held open without sharing", "StoredAbc", Before::LockedFile, true, kOldContent,
         kPrimerLength},
        {"folder in the way", "StoredAbc", Before::Folder, false, "", kPrimerLength},
        {"signature Pack", "Sig0", Before::Nothing, true, "", kPrimerLength},
        {"signature pAck", "Sig1", Before::Nothing, true, "", kPrimerLength},
        {"signature paCk", "Sig2", Before::Nothing, true, "", kPrimerLength},
        {"signature pacK", "Sig3", Before::Nothing, true, "", kPrimerLength},
        {"signature PACK", "SigUpper", Before::Nothing, true, "", kPrimerLength},
        {"bare JC stream", "BareJc", Before::Nothing, true, "", kPrimerLength},
        {"one payload byte changed", "CrcByte", Before::Nothing, true, "", kPrimerLength},
        {"CRC field changed", "CrcField", Before::Nothing, true, "", kPrimerLength},
        {"0xFFFFFFF0 bytes cannot be allocated", "Huge", Before::Nothing, true, "",
         kPrimerLength},
        {"resource shorter than a header", "ShortHeader", Before::Nothing, true, "",
         kPrimerLength},
        {"resource shorter than its packed length", "ShortPayload", Before::Nothing, true, "",
         kPrimerLength},
        {"both lengths 0, CRC 1", "EmptyBadCrc", Before::Nothing, true, "", kPrimerLength},
        {"decoder gives up early", "Garbage", Before::Nothing, true, "", kPrimerLength},
        {"decodes to fewer bytes than unpacked length", "DecodeShort", Before::Nothing, true,
         "", kPrimerLength},
        {"would decode to more than unpacked length", "DecodeLong", Before::Nothing, true, "",
         kPrimerLength},
        {"stored block shorter than its resource", "StoredLong", Before::Nothing, true, "",
         kPrimerLength},
        {"compressed payload, unpacked length 0", "CompressedEmpty", Before::Nothing, true, "",
         0},
        {"compressed round trip", "Compressed", Before::Nothing, true, text, 128},
        {"stream as long as its decoded length", "EqualJc", Before::Nothing, true, equalJc,
         18},
        {"empty stored block", "Empty", Before::Nothing, true, "", 0},
        {"packed length 0, unpacked length 5", "ZeroPacked", Before::Nothing, true, "",
         kPrimerLength},
        {"existing file replaced", "StoredAbc", Before::LongerFile, true, "abc", 3},
        {"existing file emptied by a failure", "CrcByte", Before::LongerFile, true, "",
         kPrimerLength},
    };
    int index = 0;
    for (const StagingRow& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string primerPath = folder + "primer" + std::to_string(index);
        const std::string path = folder + "payload" + std::to_string(index);
        const std::string nextPath = folder + "next" + std::to_string(index);
        index++;
        HANDLE locked = INVALID_HANDLE_VALUE;  // held across the staging of LockedFile rows

        EXPECT_EQ(StagePackedPayload(primerPath.c_str(), "Primer"), 0);
        ASSERT_EQ(GetLastUnpackedLength(), kPrimerLength);
        switch (row.before) {
        case Before::Nothing:
            break;
        case Before::LockedFile:
            ASSERT_TRUE(wintest::WriteWholeFile(path, kOldContent));
            locked = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(locked, INVALID_HANDLE_VALUE);
            break;
        case Before::Folder:
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
            break;
        case Before::LongerFile:
            ASSERT_TRUE(wintest::WriteWholeFile(path, kOldContent));
            break;
        }

        EXPECT_EQ(StagePackedPayload(path.c_str(), row.resource), 0);
        if (locked != INVALID_HANDLE_VALUE) {
            CloseHandle(locked);
            locked = INVALID_HANDLE_VALUE;
        }

        EXPECT_EQ(GetLastUnpackedLength(), row.length);
        if (row.before == Before::Folder) {
            EXPECT_TRUE(wintest::IsFolder(path));
        } else if (!row.fileExpected) {
            EXPECT_FALSE(wintest::IsFile(path));
        } else {
            std::string content;
            ASSERT_TRUE(wintest::ReadWholeFile(path, &content));
            EXPECT_EQ(content.size(), row.content.size());
            EXPECT_EQ(content, row.content);
        }

        // The next payload stages as if nothing had gone before.
        EXPECT_EQ(StagePackedPayload(nextPath.c_str(), "StoredAbc"), 0);
        std::string next;
        EXPECT_TRUE(wintest::ReadWholeFile(nextPath, &next));
        EXPECT_EQ(next, "abc");
    }
}

// Hunts: a wrong file name or case, a missing payload that stops the
// phase, names joined with a separator of their own, or a payload staged
// out of order (Uninstall must still run after the failing Settings): the
// resources are asked for, and their files made, in the fixed order Logo,
// Install, Settings, Uninstall.
TEST_F(StagingFolder, PhaseThreeStagesEveryNamedPayloadPresentInItsFile)
{
    ASSERT_LT(folder.size(), size_t(WorkspacePathSize));
    lstrcpynA(WorkspacePath, folder.c_str(), WorkspacePathSize);
    std::vector<std::string> asked, created;
    {
        runtest::CallRecorder calls;
        StageNamedPayloads();
        asked = calls.resourceNames;
        created = calls.createdFiles;
    }
    WorkspacePath[0] = '\0';

    EXPECT_EQ(asked, (std::vector<std::string>{"Logo", "Install", "Settings", "Uninstall"}));
    EXPECT_EQ(created, (std::vector<std::string>{folder + "logo.bmp", folder + "Settings",
                                                 folder + "UnInstall.exe"}));
    // Install is missing from this executable: no Install.exe.
    EXPECT_EQ(wintest::ListFolder(folder),
              (std::vector<std::string>{"Settings", "UnInstall.exe", "logo.bmp"}));
    std::string logo, settings, uninstall;
    ASSERT_TRUE(wintest::ReadWholeFile(folder + "logo.bmp", &logo));
    ASSERT_TRUE(wintest::ReadWholeFile(folder + "Settings", &settings));
    ASSERT_TRUE(wintest::ReadWholeFile(folder + "UnInstall.exe", &uninstall));
    EXPECT_EQ(logo, "abc");
    EXPECT_EQ(settings, "");
    EXPECT_EQ(uninstall, SampleText());
    EXPECT_EQ(GetLastUnpackedLength(), 128u);
}

// Hunts a payload file left holding the part of it that a full disk let
// through, so that a cut-short installer would be started as if whole: a
// write that fails, or writes fewer bytes than asked, leaves the file
// empty, for a packed payload as for a raw pack. The platform's write is
// made to write only its first bytes for real.
TEST_F(StagingFolder, WriteCutShortLeavesTheFileEmpty)
{
    struct Case {
        const char* label;
        bool packed;  // staged through StagePackedPayload, else StageRawPayload
        runtest::WriteAnswer answer;
    };
    const Case cases[] = {
        {"packed, short write", true, runtest::WriteAnswer::Short},
        {"packed, failed write", true, runtest::WriteAnswer::Fail},
        {"raw, short write", false, runtest::WriteAnswer::Short},
        {"raw, failed write", false, runtest::WriteAnswer::Fail},
    };
    const std::string path = folder + "payload";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(wintest::WriteWholeFile(path, "an older file of the same name"));
        {
            runtest::CallRecorder calls;
            calls.writeAnswer = c.answer;
            calls.writeLimit = 10;
            if (c.packed)
                StagePackedPayload(path.c_str(), "Compressed");
            else
                EXPECT_EQ(StageRawPayload(path.c_str(), "Compressed"), 1);
        }
        std::string left;
        ASSERT_TRUE(wintest::ReadWholeFile(path, &left));
        EXPECT_EQ(left.size(), 0u) << "the part written stayed";
    }
    // The same payloads written whole, so the rows above did reach a write.
    StagePackedPayload(path.c_str(), "Compressed");
    std::string whole;
    ASSERT_TRUE(wintest::ReadWholeFile(path, &whole));
    EXPECT_EQ(whole, SampleText());
}

}  // namespace
