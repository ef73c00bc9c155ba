// Inputs opened as build opens them and bootstraps mapped as list, verify
// and extract read them: anything but a regular file refused at once (no
// wait on a FIFO without a writer), sizes from metadata, whole reads that
// notice a file changing, and mapped bytes that stay readable after their
// pages are let go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/io/input_file.h"
#include "tools/io/mapped_file.h"

namespace packboot {
namespace {

namespace fs = std::filesystem;

class InputFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("pbinput-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }

    fs::path dir_;
};

// Each kind of path that is no regular file is refused with its reason;
// none of them is waited on (the FIFO has no writer: an open that blocked
// would hang the test). Hunts: a FIFO opened without O_NONBLOCK, a device
// read as a file, a folder taken for an empty file.
TEST_F(InputFiles, AnythingButARegularFileIsRefusedAtOnce)
{
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_directories(Path("folder"));
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {Path("fifo"), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {Path("folder"), "is a directory"},
        {Path("missing"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        InputFile file;
        std::string reason;
        EXPECT_FALSE(file.Open(c.path, reason));
        EXPECT_EQ(reason, c.reason);
        uint64_t size = 0;
        reason.clear();
        EXPECT_FALSE(RegularFileSize(c.path, size, reason));
        EXPECT_EQ(reason, c.reason);
        reason.clear();
        EXPECT_FALSE(MappedFile::Open(c.path, 1000, reason));
        EXPECT_EQ(reason, c.reason);
    }
}

// A regular file: its size from metadata, read whole, read in pieces and
// again after a rewind; a bound below its size refused before reading.
// Hunts: a size taken from the bytes read, a rewind that does not go back,
// a bound checked after the read.
TEST_F(InputFiles, RegularFileIsReadWholeOrInPieces)
{
    const std::string path = Write("pack.bin", "0123456789abcdef");
    InputFile file;
    std::string reason;
    ASSERT_TRUE(file.Open(path, reason)) << reason;
    EXPECT_EQ(file.Size(), 16u);
    std::vector<uint8_t> whole;
    EXPECT_FALSE(file.ReadAll(whole, 15, reason));
    EXPECT_EQ(reason, "larger than 15 bytes");
    EXPECT_TRUE(whole.empty());
    ASSERT_TRUE(file.ReadAll(whole, 16, reason)) << reason;
    EXPECT_EQ(std::string(whole.begin(), whole.end()), "0123456789abcdef");
    ASSERT_TRUE(file.Rewind(reason)) << reason;
    std::string pieces;
    uint8_t buffer[5];
    for (;;) {
        size_t got = 0;
        ASSERT_TRUE(file.Read(buffer, got, reason)) << reason;
        if (got == 0)
            break;
        pieces.append(reinterpret_cast<char*>(buffer), got);
    }
    EXPECT_EQ(pieces, "0123456789abcdef");
}

// A file that grows or shrinks between its open and its read is refused.
// Hunts: a payload cut or padded without a word because its size was
// taken earlier.
TEST_F(InputFiles, AFileChangingBeforeItsReadIsRefused)
{
    struct Case {
        const char* label;
        std::string after;
        const char* reason;
    };
    const Case cases[] = {
        {"grew", "0123456789", "the file grew while it was read"},
        {"shrank", "01", "the file became shorter while it was read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Write("changing.bin", "01234");
        InputFile file;
        std::string reason;
        ASSERT_TRUE(file.Open(path, reason)) << reason;
        ASSERT_EQ(truncate(path.c_str(), 0), 0);
        std::ofstream(path, std::ios::binary | std::ios::app) << c.after;
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(file.ReadAll(bytes, 100, reason));
        EXPECT_EQ(reason, c.reason);
    }
}

// Mapped bytes equal the file's, also after their pages were let go, and
// an empty file maps to no bytes. Hunts: a release that unmaps or zeroes
// what it should only drop, a failure on an empty file.
TEST_F(InputFiles, MappedBytesStayReadableAfterRelease)
{
    std::string content(3 << 20, '\0');
    for (size_t i = 0; i < content.size(); i++)
        content[i] = char(i * 7 + i / 4096);
    const std::string path = Write("big.bin", content);
    std::string reason;
    auto mapped = MappedFile::Open(path, content.size(), reason);
    ASSERT_TRUE(mapped) << reason;
    ASSERT_EQ(mapped->Bytes().size(), content.size());
    std::string seen;
    VisitInWindows(mapped.get(), mapped->Bytes(), [&](std::span<const uint8_t> window) {
        seen.append(reinterpret_cast<const char*>(window.data()), window.size());
        return true;
    });
    mapped->Release(mapped->Bytes());
    EXPECT_TRUE(seen == content);
    EXPECT_EQ(std::memcmp(content.data(), mapped->Bytes().data(), content.size()), 0) << "read again after release";
    EXPECT_FALSE(MappedFile::Open(path, content.size() - 1, reason));
    auto empty = MappedFile::Open(Write("empty.bin", ""), 10, reason);
    ASSERT_TRUE(empty) << reason;
    EXPECT_TRUE(empty->Bytes().empty());
}

}  // namespace
}  // namespace packboot
