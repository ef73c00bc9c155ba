// verify, list --check and extract judge the copy of each payload name that
// the loader stages, and fail a file that carries more than one copy of a
// name, or a digest record that was damaged or taken away. The crafted
// files (tests/host/staged_copies.h) are made from a bootstrap that build
// wrote; the table runs in-process, on the packboot executable and, in the
// Windows tool tree, on packboot.exe under 64-bit Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/pe_test_support.h"
#include "tests/host/staged_copies.h"
#include "tests/host/tool_folder.h"
#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"

namespace packboot {
namespace {

namespace fs = std::filesystem;

class StagedCopies : public test::ToolFolder {
protected:
    void WriteInputs() override
    {
        test::WriteBytes(folder_ / "Settings", std::vector<uint8_t>{'[', 'd', 'e', 'm', 'o', ']', '\n'});
        test::WriteBytes(folder_ / "pack1.bin", std::vector<uint8_t>(300, 0x41));
        const tooltest::ToolOutcome built =
            run_({"build", "-q", "--stub", Path("stub.exe"), "--install", Path("Install.exe"), "--settings",
                  Path("Settings"), "--pack", Path("pack1.bin"), "-o", Path("built.exe")});
        ASSERT_EQ(built.status, 0) << built.output;
        built_ = test::ReadBytes(folder_ / "built.exe");
    }

    // Every check of the file must exit 1 and show pattern.
    void ExpectEveryCheckFails(const std::string& file, const std::string& pattern)
    {
        const std::vector<std::vector<std::string>> checks = {
            {"verify", file},
            {"verify", "--json", file},
            {"list", "--check", file},
            {"list", "--check", "--json", file},
            {"extract", file, Path("out-" + std::to_string(extracts_++))},
        };
        for (const std::vector<std::string>& args : checks) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            const tooltest::ToolOutcome o = run_(args);
            EXPECT_EQ(o.status, 1) << o.output;
            EXPECT_TRUE(std::regex_search(o.output, std::regex(pattern))) << o.output;
        }
    }

    std::vector<uint8_t> built_;
    int extracts_ = 0;
};

// Hunts: a check that reads the first copy of a name in the file while the
// loader stages another (its binary search ends on the neutral language, or
// on the middle one of equal entries), so a changed Settings or an empty
// installer passes as "match the digests build recorded"; a record whose
// name lost a byte (or that stands under the payload type, its own name
// given to SETTINGS) ignored as "no record", so a changed pack passes.
TEST_P(StagedCopies, TheStagedCopyIsJudged)
{
    ASSERT_EQ(run_({"verify", Path("built.exe")}).status, 0);
    for (const staged::Row& row : staged::CraftedRows(built_, true)) {
        SCOPED_TRACE(row.label);
        ASSERT_FALSE(row.bytes.empty());
        test::WriteBytes(folder_ / "crafted.exe", row.bytes);
        ExpectEveryCheckFails(Path("crafted.exe"), row.pattern);
    }
}

// Hunts: extra copies of a name passed as harmless because the staged one
// is sound; the loader can stage only one of them, and the others are dead
// weight or a disguise.
TEST_P(StagedCopies, ExtraCopiesOfANameFailAsDuplicates)
{
    for (const staged::Row& row : staged::CraftedRows(built_, false)) {
        SCOPED_TRACE(row.label);
        ASSERT_FALSE(row.bytes.empty());
        test::WriteBytes(folder_ / "crafted.exe", row.bytes);
        ExpectEveryCheckFails(Path("crafted.exe"), row.pattern);
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, StagedCopies, tooltest::Runners(), tooltest::RunnerParamName);

}  // namespace
}  // namespace packboot
