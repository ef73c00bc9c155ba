// Rules every command keeps, as tables over all of them: an input is taken
// only as a regular file (a FIFO, a device or a folder is refused at once,
// with the same one line, and nothing is written), and -q leaves errors
// alone on the screen. The tables run in-process and on the packboot
// executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/pe_test_support.h"
#include "tests/host/tool_folder.h"
#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"

namespace packboot {
namespace {

namespace fs = std::filesystem;

class CommandInputs : public test::ToolFolder {
protected:
    void WriteInputs() override { test::WriteBytes(folder_ / "text.txt", std::vector<uint8_t>(5000, 'a')); }

    // Every command with IN where it takes the input under test.
    std::vector<std::vector<std::string>> EveryCommand() const
    {
        return {
            {"compress", "IN", Path("out")},
            {"pack", "IN", Path("out")},
            {"unpack", "IN", Path("out")},
            {"decode", "IN", Path("out")},
            {"list", "IN"},
            {"list", "--check", "IN"},
            {"verify", "IN"},
            {"extract", "IN", Path("out")},
            {"build", "--stub", "IN", "--install", Path("Install.exe"), "-o", Path("out")},
            {"build", "--stub", Path("stub.exe"), "--install", "IN", "-o", Path("out")},
            {"build", "--stub", Path("stub.exe"), "--install", Path("Install.exe"), "--pack", "IN", "-o",
             Path("out")},
        };
    }
};

// Hunts: an input that is no regular file read (4 GiB of /dev/zero before a
// refusal), waited on (a FIFO with no writer blocks for ever), or taken in
// part by one command and refused by another; a refusal that leaves an
// output behind or says it in another shape.
TEST_P(CommandInputs, OnlyRegularFilesAreTaken)
{
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_directory(folder_ / "folder");
    struct Input {
        std::string path;
        const char* reason;
    };
    const Input inputs[] = {
        {Path("fifo"), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {Path("folder"), "is a directory"},
    };
    for (const Input& input : inputs) {
        for (std::vector<std::string> args : EveryCommand()) {
            for (std::string& a : args)
                if (a == "IN")
                    a = input.path;
            SCOPED_TRACE(Joined(args));
            const tooltest::ToolOutcome o = run_(args);
            EXPECT_EQ(o.status, 2) << o.output;
            EXPECT_TRUE(std::regex_match(o.err, std::regex("packboot: cannot read [a-z ]*" + input.path +
                                                           ": " + input.reason + "\n")))
                << o.err;
            EXPECT_EQ(o.out, "");
            EXPECT_FALSE(fs::exists(folder_ / "out"));
        }
    }
}

// Hunts: -q that still prints a listing, a result, the files extract wrote
// or decode's number; -q that also silences the bytes of an output named
// "-", or an error.
TEST_P(CommandInputs, QuietLeavesOnlyErrors)
{
    ASSERT_EQ(run_({"build", "-q", "--stub", Path("stub.exe"), "--install", Path("Install.exe"), "--pack",
                    Path("text.txt"), "-o", Path("good.exe")})
                  .status,
              0);
    ASSERT_EQ(run_({"compress", Path("text.txt"), Path("text.jc")}).status, 0);
    ASSERT_EQ(run_({"pack", Path("text.txt"), Path("text.pack")}).status, 0);
    const std::vector<std::vector<std::string>> quiet = {
        {"list", "-q", Path("good.exe")},
        {"list", "-q", "--check", Path("good.exe")},
        {"list", "-q", "--json", Path("good.exe")},
        {"verify", "-q", Path("good.exe")},
        {"verify", "-q", "--json", Path("good.exe")},
        {"extract", "-q", Path("good.exe"), Path("extracted")},
        {"decode", "-q", Path("text.jc"), Path("decoded")},
        {"unpack", "-q", Path("text.pack"), Path("unpacked")},
        {"compress", "-q", Path("text.txt"), Path("again.jc")},
        {"pack", "-q", Path("text.txt"), Path("again.pack")},
        {"build", "-q", "--stub", Path("stub.exe"), "--install", Path("Install.exe"), "-o", Path("again.exe")},
    };
    for (const std::vector<std::string>& args : quiet) {
        SCOPED_TRACE(Joined(args));
        const tooltest::ToolOutcome o = run_(args);
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_EQ(o.output, "");
    }
    // The bytes asked for on standard output still come.
    const tooltest::ToolOutcome piped = run_({"pack", "-q", Path("text.txt"), "-"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.size(), fs::file_size(folder_ / "text.pack"));
    // An error still shows.
    const tooltest::ToolOutcome missing = run_({"verify", "-q", Path("missing.exe")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(std::regex_search(missing.err, std::regex("^packboot: cannot read .*missing\\.exe"))) << missing.err;
}

// An empty input packs to the empty block (a header and no payload), which
// unpacks to an empty file, as the bootstrap stages an empty payload.
// Hunts: an empty input taken for a missing one, or packed to a block the
// bootstrap would refuse.
TEST_P(CommandInputs, AnEmptyInputIsAnEmptyBlock)
{
    test::WriteBytes(folder_ / "empty", {});
    const tooltest::ToolOutcome packed = run_({"pack", Path("empty"), Path("empty.pack")});
    ASSERT_EQ(packed.status, 0) << packed.output;
    EXPECT_EQ(fs::file_size(folder_ / "empty.pack"), 16u);
    const tooltest::ToolOutcome unpacked = run_({"unpack", Path("empty.pack"), Path("empty.out")});
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    EXPECT_EQ(fs::file_size(folder_ / "empty.out"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Runners, CommandInputs, tooltest::Runners(), tooltest::RunnerParamName);

}  // namespace
}  // namespace packboot
