// The loader's limit as build, verify and list apply it: an output whose
// image and largest unpack buffer pass it is refused before a byte is
// written (from the packs' sizes alone, or from the planned image once the
// named payloads are packed), with one line giving both sizes and the
// limit; an existing file above it fails verify and is flagged by list;
// list shows whether a file carries the digest record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"
#include "tools/pe/loader_limit.h"
#include "tools/pe/pe_file.h"

namespace packboot {
namespace {

namespace fs = std::filesystem;

const std::string kInstaller = std::string(PACKBOOT_BIN_DIR) + "/demo-installer.exe";
const std::string kStub = std::string(PACKBOOT_BIN_DIR) + "/bootstrap-stub.exe";

class LoaderLimit : public test::TestFolder {
protected:
    void SetUp() override
    {
        test::TestFolder::SetUp();
        ASSERT_TRUE(fs::exists(kStub) && fs::exists(kInstaller))
            << "the stub or the demo installer is not built (make test-host builds them in the Windows tree)";
    }
    std::string Sparse(const std::string& name, uint64_t size)
    {
        std::ofstream(Path(name), std::ios::binary).close();
        EXPECT_EQ(truncate(Path(name).c_str(), off_t(size)), 0);
        return Path(name);
    }
    std::vector<std::string> Leftovers()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().filename().string().find("out.exe") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }
};

// The limit's edge: exactly 1.5 GiB fits, a byte more does not, the unpack
// buffer counts as much as the image. Hunts: the buffer left out, an
// off-by-one at the edge.
TEST(LoaderLimitFigure, ImageAndBufferTogether)
{
    EXPECT_EQ(pe::kLoaderLimit, 1610612736u);
    EXPECT_TRUE(pe::FitsLoaderLimit(pe::kLoaderLimit, 0));
    EXPECT_FALSE(pe::FitsLoaderLimit(pe::kLoaderLimit + 1, 0));
    EXPECT_TRUE(pe::FitsLoaderLimit(pe::kLoaderLimit - (512u << 20), 512u << 20));
    EXPECT_FALSE(pe::FitsLoaderLimit(pe::kLoaderLimit - (512u << 20) + 1, 512u << 20));
}

// Packs too large for the limit are refused before anything is read or
// written: at 1,800 MiB from their sizes alone ("at least"), and just
// below the limit once the image is planned (the headers, the directory
// and the packed installer tip it over). Exit 1, one line with both sizes
// and the limit, no output and no temporary file. Hunts: a bootstrap
// Windows cannot start built with exit 0, a refusal after the output was
// written, a message without the figures.
TEST_F(LoaderLimit, BuildRefusesAnOutputAboveIt)
{
    const uint64_t installer = fs::file_size(kInstaller);
    struct Case {
        const char* label;
        uint64_t pack;
        const char* image;  // how the image is named
    };
    const Case cases[] = {
        {"1,800 MiB", uint64_t(1800) << 20, "at least "},
        {"just below the limit", pe::kLoaderLimit - installer - 20000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pack = Sparse("pack.bin", c.pack);
        auto o = tooltest::RunInProcess(
            {"build", "-q", "--stub", kStub, "--install", kInstaller, "--pack", pack, "-o", Path("out.exe")});
        EXPECT_EQ(o.status, 1) << o.output;
        const std::regex line("^packboot: cannot build .*out\\.exe: Windows would not start it: its image of " +
                              std::string(c.image) + "[0-9]+ bytes and its unpack buffer of " +
                              std::to_string(installer) + " bytes are more than the 1610612736 bytes a 32-bit "
                              "program can take for them; " + std::string(pe::kLoaderLimitAdvice) + "\n$");
        EXPECT_TRUE(std::regex_search(o.err, line)) << o.err;
        EXPECT_TRUE(Leftovers().empty()) << "left: " << Leftovers().front();
    }
}

// A bootstrap whose header says it maps more than the limit: verify fails
// naming the reason, list warns and exits 0; list shows the digest record.
// Hunts: a file above the limit passed as sound.
TEST_F(LoaderLimit, VerifyAndListFlagAFileAboveIt)
{
    ASSERT_EQ(tooltest::RunInProcess({"build", "-q", "--stub", kStub, "--install", kInstaller, "-o", Path("ok.exe")})
                  .status,
              0);
    auto list = tooltest::RunInProcess({"list", Path("ok.exe")});
    EXPECT_NE(list.out.find("payload digests: recorded for 1 payload\n"), std::string::npos) << list.out;
    EXPECT_EQ(tooltest::RunInProcess({"verify", Path("ok.exe")}).status, 0);

    std::vector<uint8_t> bytes = test::ReadBytes(Path("ok.exe"));
    std::string error;
    auto file = pe::ParsePeFile(bytes, error);
    ASSERT_TRUE(file) << error;
    pe::Put32(bytes, file->optionalOffset + pe::kOptSizeOfImage, 0x70000000);
    test::WriteBytes(Path("big.exe"), bytes);
    auto verify = tooltest::RunInProcess({"verify", Path("big.exe")});
    EXPECT_EQ(verify.status, 1) << verify.output;
    EXPECT_NE(verify.err.find("bad bootstrap " + Path("big.exe") + ": Windows would not start it: its image of "
                              "1879048192 bytes"),
              std::string::npos)
        << verify.err;
    auto flagged = tooltest::RunInProcess({"list", Path("big.exe")});
    EXPECT_EQ(flagged.status, 0) << flagged.output;
    EXPECT_NE(flagged.err.find("packboot: warning: " + Path("big.exe") + ": Windows would not start it"), std::string::npos)
        << flagged.err;
}

}  // namespace
}  // namespace packboot
