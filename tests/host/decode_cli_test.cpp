// Golden cases for `packboot decode`, run in-process through RunPackboot
// and as a program: the command line, the exit status, patterns for stdout
// and stderr, and the bytes written to OUT. Real files in a fresh folder
// under the temporary folder, removed at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"
#include "tests/support/worked_stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using packboot::test::WorkedOutput;
using packboot::test::WorkedStream;

Bytes With(Bytes bytes, size_t index, uint8_t value)
{
    bytes[index] = value;
    return bytes;
}

Bytes Padded(Bytes bytes, size_t length)
{
    bytes.resize(length, 0);
    return bytes;
}

// The golden cases run in-process and against a tool program (see
// tooltest::RunnerNamed): the Linux executable, and packboot.exe under
// 64-bit Wine, which the Windows tool tree's tests run them with.
class DecodeCommandTest : public packboot::test::TestFolder,
                          public ::testing::WithParamInterface<const char*> {};

// Hunts: a wrong exit status for each outcome, a result that is not alone
// on the last line, a missing reason, OUT not written on failure (or
// written when the input could not be read), --capacity misparsed, and
// any of these differing between the Linux tool and packboot.exe.
TEST_P(DecodeCommandTest, GoldenCases)
{
    const tooltest::ToolRunner run = tooltest::RunnerNamed(GetParam());
    if (!run)
        GTEST_SKIP() << "PACKBOOT_TOOL_COMMAND names no tool program";
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "IN" and "OUT" are replaced by paths
        std::optional<Bytes> input;     // written to IN first
        int exitStatus;
        const char* stdoutPattern;
        const char* stderrPattern;
        std::optional<Bytes> output;    // OUT afterwards; nullopt: not written
    };
    const Case cases[] = {
        {"worked stream", {"decode", "IN", "OUT"}, WorkedStream, 0, "^19\n$", "^$", WorkedOutput},
        {"larger capacity keeps the zero fill",
         {"decode", "IN", "OUT", "--capacity", "40"}, WorkedStream, 0, "^19\n$", "^$",
         Padded(WorkedOutput, 40)},
        {"capacity given inline, in hexadecimal",
         {"decode", "IN", "OUT", "--capacity=0x13"}, WorkedStream, 0, "^19\n$", "^$",
         WorkedOutput},
        {"checksum mismatch still writes the decoded bytes", {"decode", "IN", "OUT"},
         With(WorkedStream, 6, 0x8C), 1, "^0\n$",
         "^packboot: cannot decode .*IN: checksum mismatch\n$", WorkedOutput},
        {"checksum 0 is not checked", {"decode", "IN", "OUT"},
         With(With(With(With(WorkedStream, 6, 0), 7, 0), 8, 0), 9, 0), 0, "^19\n$", "^$",
         WorkedOutput},
        {"capacity below the decoded length", {"decode", "IN", "OUT", "--capacity", "10"},
         WorkedStream, 1, "^0\n$", "decoded length 19 is larger than the capacity 10\n$",
         Bytes(10, 0)},
        // Every token but the end mark lies in the first three words.
        {"stream cut before the last word", {"decode", "IN", "OUT"},
         Bytes(WorkedStream.begin(), WorkedStream.begin() + 22), 1, "^0\n$",
         ": stream ends before the end mark\n$", WorkedOutput},
        {"shorter than the header", {"decode", "IN", "OUT"}, Bytes{0x4A, 0x43, 0x13}, 1,
         "^0\n$", ": shorter than the 10-byte stream header\n$", Bytes{}},
        {"not JC: no buffer from its header", {"decode", "IN", "OUT"},
         With(WorkedStream, 0, 'P'), 1, "^0\n$", ": not a \"JC\" compressed stream\n$", Bytes{}},
        {"end mark first", {"decode", "IN", "OUT"},
         Bytes{0x4A, 0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, "^0\n$",
         ": the stream decodes to no bytes\n$", Bytes{}},
        // A header's claim alone sizes no buffer beyond unpack's limit.
        {"header claiming more than unpack takes", {"decode", "IN", "OUT"},
         Bytes{0x4A, 0x43, 0x01, 0x00, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0}, 1, "^$",
         "^packboot: cannot decode .*IN: its header claims 536870913 decoded bytes, more than unpack "
         "takes \\(536870912\\); --capacity N decodes it into N bytes\n$",
         std::nullopt},
        {"a claim of 4 GiB - 1", {"decode", "IN", "OUT"},
         Bytes{0x4A, 0x43, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, 1, "^$",
         "claims 4294967295 decoded bytes, more than unpack takes", std::nullopt},
        {"a claim beyond the limit decoded into the capacity asked for",
         {"decode", "IN", "OUT", "--capacity", "19"},
         With(With(WorkedStream, 4, 0), 5, 0x80), 1, "^0\n$",
         "decoded length 2147483667 is larger than the capacity 19\n$", Bytes(19, 0)},
        {"missing stream file", {"decode", "IN", "OUT"}, std::nullopt, 2, "^$",
         "^packboot: cannot read .*IN: ", std::nullopt},
        {"output in a missing folder", {"decode", "IN", "no/such/OUT"}, WorkedStream, 2, "^$",
         "^packboot: cannot write .*no/such/", std::nullopt},
        {"no file names", {"decode"}, std::nullopt, 2, "^$",
         "^packboot: expected a stream file and an output file\nusage: packboot decode ",
         std::nullopt},
        {"capacity not a number", {"decode", "IN", "OUT", "--capacity", "12k"}, WorkedStream, 2,
         "^$", "--capacity needs a number", std::nullopt},
        {"capacity beyond 32 bits", {"decode", "IN", "OUT", "--capacity", "4294967296"},
         WorkedStream, 2, "^$", "--capacity needs a number", std::nullopt},
        {"unknown option", {"decode", "IN", "OUT", "--level", "3"}, WorkedStream, 2, "^$",
         "unknown option --level", std::nullopt},
        {"help", {"decode", "--help"}, std::nullopt, 0,
         "^usage: packboot decode STREAM OUT \\[--capacity N\\]\n[^]*\n  --capacity N +size of "
         "the zero-filled buffer.*\\(default: the decoded length in the stream's header, at most "
         "536870912\\)\n",
         "^$", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path("IN"));
        fs::remove(Path("OUT"));
        if (c.input)
            packboot::test::WriteBytes(Path("IN"), *c.input);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "IN" || a == "OUT" || a.rfind("no/", 0) == 0 ? Path(a) : a);

        const tooltest::ToolOutcome o = run(args);
        const std::string& out = o.out;
        const std::string& err = o.err;
        const int status = o.status;

        EXPECT_EQ(status, c.exitStatus) << err;
        EXPECT_TRUE(std::regex_search(out, std::regex(c.stdoutPattern))) << "stdout: " << out;
        EXPECT_TRUE(std::regex_search(err, std::regex(c.stderrPattern))) << "stderr: " << err;
        std::optional<Bytes> written = packboot::test::ReadBytesIfThere(Path("OUT"));
        EXPECT_EQ(written.has_value(), c.output.has_value());
        if (written && c.output) {
            EXPECT_EQ(*written, *c.output);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, DecodeCommandTest, tooltest::Runners(), tooltest::RunnerParamName);

}  // namespace
