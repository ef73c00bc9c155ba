// packboot compress / pack / unpack as golden cases, run in-process and
// as a program: the command line, the exit status, a pattern the error
// output must contain, and what must (or must not) be on disk afterwards.
// Damaged blocks are made from a good one, one fault each.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/packed_block.h"
#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"

namespace packboot {
namespace {

namespace fs = std::filesystem;

using test::ReadBytes;
using test::WriteBytes;
using RunResult = tooltest::ToolOutcome;

// A text with plenty of repeats: compresses well.
std::vector<uint8_t> Compressible()
{
    std::string s;
    for (int i = 0; i < 400; i++)
        s += "payload " + std::to_string(i % 37) + " is staged into the workspace\n";
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Every test here runs in-process and against a tool program (see
// tooltest::RunnerNamed): the Linux executable, and packboot.exe under
// 64-bit Wine, which the Windows tool tree's tests run them with.
class PackCommands : public test::TestFolder, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        TestFolder::SetUp();
        BuildCrc32Table();
        run_ = tooltest::RunnerNamed(GetParam());
        if (!run_)
            GTEST_SKIP() << "PACKBOOT_TOOL_COMMAND names no tool program";
    }
    RunResult RunTool(const std::vector<std::string>& args) const { return run_(args); }

    tooltest::ToolRunner run_;  // the way this test runs packboot
};

// Hunts: pack/unpack losing bytes for some input class, a compressed block
// kept although it is not smaller (or exactly as long, which reads as
// stored) or saves too little to pay for its unpacking (a twentieth of the
// input at least), one stored that saves enough, and options that are
// accepted but ignored.
TEST_P(PackCommands, RoundTripThroughPackAndUnpack)
{
    std::mt19937 rng(5);
    std::vector<uint8_t> random(5000);
    for (auto& b : random)
        b = uint8_t(rng());
    // Four blocks of random bytes (written raw) and then zeros, which
    // cost almost nothing: the stream saves about as many bytes as zeros.
    auto randomThenZeros = [&](size_t zeros) {
        std::vector<uint8_t> v(16384);
        for (auto& b : v)
            b = uint8_t(rng());
        v.resize(v.size() + zeros, 0);
        return v;
    };
    struct Case {
        const char* name;              // the input
        std::vector<uint8_t> bytes;    // its contents
        std::vector<std::string> options;
        bool stored;                   // the block must be stored
    } cases[] = {
        {"text, default level", Compressible(), {}, false},
        {"text, --best", Compressible(), {"--best"}, false},
        {"text, --level=1", Compressible(), {"--level=1"}, false},
        {"text, --store", Compressible(), {"--store"}, true},
        {"random bytes", random, {}, true},
        {"empty file", {}, {}, true},
        {"one byte", {0x7F}, {"--best"}, true},
        {"saves a thirtieth", randomThenZeros(600), {}, true},
        {"saves a tenth", randomThenZeros(2000), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("in"), c.bytes);
        std::vector<std::string> args = {"pack", Path("in"), Path("block")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult packed = RunTool(args);
        ASSERT_EQ(packed.status, 0) << packed.err;
        std::vector<uint8_t> block = ReadBytes(Path("block"));
        ASSERT_GE(block.size(), 16u);
        uint32_t packedLength = ReadLe32(block.data() + 4);
        uint32_t unpackedLength = ReadLe32(block.data() + 8);
        EXPECT_EQ(unpackedLength, c.bytes.size());
        EXPECT_EQ(block.size(), 16u + packedLength);
        EXPECT_EQ(packedLength == unpackedLength, c.stored);
        if (!c.stored)
            EXPECT_LT(packedLength, unpackedLength);
        RunResult unpacked = RunTool({"unpack", Path("block"), Path("out")});
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
        EXPECT_TRUE(ReadBytes(Path("out")) == c.bytes);
    }
}

// Hunts: compress writing something other than a bare stream of the input.
TEST_P(PackCommands, CompressWritesABareStream)
{
    std::vector<uint8_t> input = Compressible();
    WriteBytes(Path("in"), input);
    ASSERT_EQ(RunTool({"compress", Path("in"), Path("stream"), "--level", "9"}).status, 0);
    std::vector<uint8_t> stream = ReadBytes(Path("stream"));
    ASSERT_GE(stream.size(), 14u);
    EXPECT_EQ(stream[0], 'J');
    EXPECT_EQ(stream[1], 'C');
    EXPECT_EQ(ReadLe32(stream.data() + 2), input.size());
    EXPECT_EQ((stream.size() - 10) % 4, 0u);
    EXPECT_LT(stream.size(), input.size());
}

// Hunts: damaged blocks unpacked as good ones, a partial OUT left behind,
// and the wrong exit status (1 for a bad block, 2 for usage and files).
TEST_P(PackCommands, BadInputIsRefused)
{
    WriteBytes(Path("in"), Compressible());
    ASSERT_EQ(RunTool({"pack", Path("in"), Path("good")}).status, 0);
    const std::vector<uint8_t> good = ReadBytes(Path("good"));
    ASSERT_NE(ReadLe32(good.data() + 4), ReadLe32(good.data() + 8)) << "needs a compressed block";

    auto damaged = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        return b;
    };
    auto fixCrc = [](std::vector<uint8_t>& b) {
        WriteLe32(b.data() + 12, Crc32(b.data() + 16, uint32_t(b.size() - 16)));
    };
    struct Case {
        const char* name;             // the fault
        std::vector<uint8_t> block;   // the BLOCK file
        const char* reason;           // expected in the error line
    } cases[] = {
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 10),
         "shorter than"},
        {"truncated payload", std::vector<uint8_t>(good.begin(), good.end() - 1), "shorter than"},
        {"capital signature", damaged([](auto& b) { b[0] = 'P'; }), "\"pack\""},
        {"bare stream", std::vector<uint8_t>(good.begin() + 16, good.end()), "\"pack\""},
        {"payload byte changed", damaged([](auto& b) { b[40] ^= 1; }), "CRC-32"},
        {"CRC field changed", damaged([](auto& b) { b[12] ^= 0x80; }), "CRC-32"},
        {"packed length beyond the file",
         damaged([](auto& b) { WriteLe32(b.data() + 4, uint32_t(b.size())); }), "shorter than"},
        {"bytes after the payload", damaged([](auto& b) { b.push_back(0); }), "after the payload"},
        {"unpacked length one more",
         damaged([](auto& b) { WriteLe32(b.data() + 8, ReadLe32(b.data() + 8) + 1); }),
         "unpacked length"},
        {"stream damaged, CRC fixed",
         damaged([&](auto& b) {
             b[16 + 6] ^= 0xFF;  // the stream's checksum
             fixCrc(b);
         }),
         "does not decode"},
        {"compressed, empty payload",
         damaged([&](auto& b) {
             b.resize(16);
             WriteLe32(b.data() + 4, 0);
             WriteLe32(b.data() + 12, 0);
         }),
         "not a stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("bad"), c.block);
        fs::remove(Path("out"));
        RunResult r = RunTool({"unpack", Path("bad"), Path("out")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("packboot: bad packed block " + Path("bad") + ": "), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(Path("out")));
    }
}

// Hunts: usage errors and unreadable files reported as success or as a
// bad block, or OUT created anyway.
TEST_P(PackCommands, UsageAndFileErrorsExitTwo)
{
    WriteBytes(Path("in"), Compressible());
    struct Case {
        std::vector<std::string> args;  // after "packboot"
        const char* pattern;            // expected in stderr
    } cases[] = {
        {{"pack", Path("missing"), Path("out")}, "cannot read"},
        {{"unpack", Path("missing"), Path("out")}, "cannot read"},
        {{"compress", Path("missing"), Path("out")}, "cannot read"},
        {{"unpack", folder_.string(), Path("out")}, "cannot read"},
        {{"pack", Path("in")}, "usage: packboot pack"},
        {{"unpack", Path("in"), Path("out"), Path("extra")}, "usage: packboot unpack"},
        {{"pack", Path("in"), Path("out"), "--level", "0"}, "--level"},
        {{"pack", Path("in"), Path("out"), "--level=10"}, "--level"},
        {{"pack", Path("in"), Path("out"), "--level", "x"}, "--level"},
        {{"pack", Path("in"), Path("out"), "--level"}, "needs a value"},
        {{"pack", Path("in"), Path("out"), "--best", "--level", "3"}, "exclude"},
        {{"compress", Path("in"), Path("out"), "--store"}, "--store"},
        {{"pack", Path("in"), Path("out"), "--fast"}, "unknown option"},
        {{"pack", Path("in"), (folder_ / "no-such-dir" / "out").string()}, "cannot write"},
        {{"pack", Path("in"), Path("out"), "--threads", "0"}, "--threads needs a number"},
        {{"compress", Path("in"), Path("out"), "--threads=many"}, "--threads needs a number"},
        {{"pack", Path("in"), Path("out"), "--memory", "lots"}, "--memory needs a byte count"},
        {{"pack", Path("in"), Path("out"), "--memory", "99999999999999999999G"}, "--memory needs"},
        {{"compress", Path("in"), Path("out"), "--memory", "64K"}, "cannot hold it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.pattern);
        RunResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.pattern), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("out")));
    }
}

// An output that names the same file as the input is refused before
// anything is read or written, whatever the spelling. Hunts: `pack f f`
// replacing its input, a check that compares the strings only.
TEST_P(PackCommands, OutputThatIsTheInputIsRefused)
{
    const std::vector<uint8_t> input = Compressible();
    WriteBytes(Path("in"), input);
    ASSERT_EQ(RunTool({"pack", Path("in"), Path("block")}).status, 0);
    ASSERT_EQ(RunTool({"compress", Path("in"), Path("stream")}).status, 0);
    fs::create_symlink(Path("in"), Path("symlink"));
    fs::create_hard_link(Path("in"), Path("hardlink"));
    struct Case {
        std::vector<std::string> args;  // after "packboot"
        const char* file;               // the input, which must be unchanged
    } cases[] = {
        {{"pack", Path("in"), Path("in")}, "in"},
        {{"pack", Path("in"), folder_.string() + "/./in"}, "in"},
        {{"compress", Path("in"), Path("symlink")}, "in"},
        {{"pack", Path("symlink"), Path("hardlink")}, "in"},
        {{"unpack", Path("block"), Path("block")}, "block"},
        {{"decode", Path("stream"), folder_.string() + "//stream"}, "stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const std::vector<uint8_t> before = ReadBytes(Path(c.file));
        RunResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(std::regex_match(r.err, std::regex("packboot: will not write .*: it is the input .*\n")))
            << r.err;
        EXPECT_EQ(ReadBytes(Path(c.file)), before);
        EXPECT_TRUE(fs::is_symlink(Path("symlink")));
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"block", "hardlink", "in", "stream", "symlink"}))
        << "no temporary file left";
}

// The spellings of one command line: every way of giving the level writes
// the same block, "--" makes a name that starts with "-" an operand, help
// wins over missing operands. Hunts: a spelling parsed but ignored (the
// default level used instead), "--" taken as a file name, help refused.
TEST_P(PackCommands, OptionSpellings)
{
    WriteBytes(Path("in"), Compressible());
    ASSERT_EQ(RunTool({"pack", Path("in"), Path("level9"), "--level", "9"}).status, 0);
    ASSERT_EQ(RunTool({"pack", Path("in"), Path("level1"), "--level", "1"}).status, 0);
    ASSERT_NE(ReadBytes(Path("level9")), ReadBytes(Path("level1"))) << "needs levels that differ";
    ASSERT_EQ(RunTool({"compress", Path("in"), Path("stream1"), "--level", "1"}).status, 0);
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    WriteBytes("-in", Compressible());
    struct Case {
        std::vector<std::string> args;  // after "packboot"
        int status;
        const char* same;               // OUT must equal this file ("" when not checked)
        const char* pattern;            // searched in stdout + stderr
    } cases[] = {
        {{"pack", "in", "out", "-9"}, 0, "level9", "^$"},
        {{"pack", "in", "out", "--level=9"}, 0, "level9", "^$"},
        {{"pack", "--best", "in", "out"}, 0, "level9", "^$"},
        {{"pack", "in", "out", "-1"}, 0, "level1", "^$"},
        {{"pack", "in", "out", "-9", "--threads", "1"}, 0, "level9", "^$"},
        {{"pack", "in", "out", "--best", "--threads=16", "--memory", "1G"}, 0, "level9", "^$"},
        {{"pack", "-q", "in", "out", "--level", "1", "--progress"}, 0, "level1", "^$"},
        {{"pack", "in", "out", "-1", "--progress"}, 0, "level1",
         "^(\rpackboot: compressing in: +[0-9]+% \\([0-9.]+ [KM]?i?B of 15\\.5 KiB[^)]*\\) *)+\n"
         "packboot: in: 15890 -> [0-9]+ bytes \\([0-9.]+%\\), [0-9.]+ s\n$"},
        {{"compress", "in", "out", "-1", "--progress"}, 0, "stream1",
         "compressing in: 100% \\(15\\.5 KiB of 15\\.5 KiB, [0-9.]+ [KMG]?i?B/s, 0:00 left\\) *\n"
         "packboot: in: 15890 -> [0-9]+ bytes"},
        {{"pack", "--level", "1", "--", "-in", "out"}, 0, "level1", "^$"},
        {{"pack", "-in", "out"}, 2, "", "unknown option -i"},
        {{"pack", "in", "out", "-9", "-1"}, 2, "", "exclude each other"},
        {{"pack", "in", "out", "-0"}, 2, "", "unknown option -0"},
        {{"pack", "--help"}, 0, "", "^usage: packboot pack IN OUT \\[--level N\\]"},
        {{"help", "pack"}, 0, "", "\n  --store +store IN unchanged"},
        {{"help"}, 0, "", "\n  unpack +check a packed block"},
        {{"help", "bogus"}, 2, "", "^packboot: unknown command bogus\n"},
        {{"help", "pack", "unpack"}, 2, "", "help takes one command name"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        fs::remove("out");
        RunResult r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(std::regex_search(r.out + r.err, std::regex(c.pattern))) << r.out << r.err;
        if (*c.same != '\0')
            EXPECT_EQ(ReadBytes("out"), ReadBytes(c.same));
        else
            EXPECT_FALSE(fs::exists("out"));
    }
    fs::current_path(previous);
}

// PACKBOOT_THREADS stands in for --threads, and only when it is not
// given. Hunts: the variable ignored, a bad value taken silently, or a bad
// value refused although --threads overrides it.
TEST_P(PackCommands, ThreadsFromTheEnvironment)
{
    WriteBytes(Path("in"), Compressible());
    ASSERT_EQ(RunTool({"pack", Path("in"), Path("default")}).status, 0);
    struct Case {
        const char* env;                 // PACKBOOT_THREADS
        std::vector<std::string> extra;  // options after "pack IN OUT"
        int status;
        const char* pattern;             // in stderr ("" when it must be empty)
    } cases[] = {
        {"3", {}, 0, ""},
        {"1", {"--threads", "4"}, 0, ""},
        {"zero", {}, 2, "PACKBOOT_THREADS needs a number from 1 to 1024, not zero"},
        {"0", {}, 2, "PACKBOOT_THREADS needs a number"},
        {"zero", {"--threads", "2"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("PACKBOOT_THREADS=") + c.env);
        ::setenv("PACKBOOT_THREADS", c.env, 1);
        fs::remove(Path("out"));
        std::vector<std::string> args = {"pack", Path("in"), Path("out")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = RunTool(args);
        ::unsetenv("PACKBOOT_THREADS");
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.pattern == '\0')
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.pattern), std::string::npos) << r.err;
        if (c.status == 0)
            EXPECT_EQ(ReadBytes(Path("out")), ReadBytes(Path("default")));
        else
            EXPECT_FALSE(fs::exists(Path("out")));
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, PackCommands, tooltest::Runners(), tooltest::RunnerParamName);

}  // namespace
}  // namespace packboot
