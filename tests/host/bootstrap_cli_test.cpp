// packboot build / list / verify / extract, run in-process: golden cases
// (arguments, exit status, output pattern), the round trip from the sample
// payloads back to their bytes, identical output for identical inputs, the
// hexadecimal pack names, packs that will never be staged, and payloads
// whose block or stream is damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <regex>

#include "payload/crc32.h"
#include "payload/packed_block.h"
#include "tests/support/pe_oracle.h"
#include "tests/host/hostile_files.h"
#include "tests/host/pe_test_support.h"
#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"
#include "tools/main/commands.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"

namespace packboot {
namespace {

namespace fs = std::filesystem;
using pe::Resource;

using Outcome = tooltest::ToolOutcome;

// In-process: the tests that are not golden tables (those run through
// PublisherGolden's runner).
Outcome RunTool(const std::vector<std::string>& args) { return tooltest::RunInProcess(args); }

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) { test::WriteBytes(path, bytes); }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Rewrites a built bootstrap with its resources changed by edit.
void EditResources(const fs::path& path, const std::function<void(std::vector<Resource>&)>& edit)
{
    std::string error;
    auto file = pe::ParsePeFile(petest::ReadFile(path), error);
    ASSERT_TRUE(file) << error;
    uint32_t rva = 0;
    auto image = file->ResourceBytes(rva);
    auto resources = pe::ParseResources(image, rva, error);
    ASSERT_TRUE(resources) << error;
    edit(*resources);
    auto placement = pe::PlanResourceRva(*file, error);
    ASSERT_TRUE(placement) << error;
    auto out = pe::RebuildResourceSection(*file, *placement, pe::LayOutResources(*resources, placement->rva),
                                          {}, error);
    ASSERT_TRUE(out) << error;
    WriteFile(path, *out);
}

Resource* FindNamed(std::vector<Resource>& resources, const std::string& name)
{
    for (Resource& r : resources)
        if (r.type.Display() == "MYRES" && r.name.Display() == name)
            return &r;
    return nullptr;
}

// One folder of inputs per test: the built stub, the sample payloads and a
// few made-up files.
class PublisherCommands : public test::TestFolder {
protected:
    void SetUp() override
    {
        TestFolder::SetUp();
        WriteFile(Path("stub.exe"), petest::BuiltStub());
        const std::string samples = std::string(PACKBOOT_SOURCE_DIR) + "/samples/";
        for (const char* name : {"Settings", "logo.bmp", "pack1.bin"})
            fs::copy_file(samples + name, Path(name));
        // Installer-like inputs: the demo programs.
        for (auto [from, to] : {std::pair{"demo-installer.exe", "install.exe"},
                                std::pair{"demo-uninstaller.exe", "uninstall.exe"}})
            WriteFile(Path(to), petest::SignedBuiltProgram(from));
        WriteFile(Path("text.txt"), Bytes("not an executable\n"));
    }

    std::vector<std::string> BuildArgs(const std::string& out) const
    {
        return {"build", "--stub", Path("stub.exe"), "--install", Path("install.exe"),
                "--uninstall", Path("uninstall.exe"), "--settings", Path("Settings"),
                "--logo", Path("logo.bmp"), "--pack", Path("pack1.bin"), "-o", Path(out)};
    }
};

// The golden cases run in-process and against a tool program (see
// tooltest::RunnerNamed): the Linux executable, and packboot.exe under
// 64-bit Wine, which the Windows tool tree's tests run them with.
class PublisherGolden : public PublisherCommands, public ::testing::WithParamInterface<const char*> {};

// Command lines with their exit status and a pattern of their output.
// Hunts: bad usage taken as success, errors without the file's path,
// wrong exit codes, missing fields in list and verify, a file name in JSON
// whose backslashes are not escaped, and any of these differing between
// the Linux tool and packboot.exe.
TEST_P(PublisherGolden, GoldenCases)
{
    const tooltest::ToolRunner run = tooltest::RunnerNamed(GetParam());
    if (!run)
        GTEST_SKIP() << "PACKBOOT_TOOL_COMMAND names no tool program";
    ASSERT_EQ(run(BuildArgs("out.exe")).status, ExitOk);
    for (const char* folder : {"occupied", "kept"}) {
        fs::create_directories(Path(folder));
        WriteFile(Path(std::string(folder) + "/Settings"), Bytes("old"));
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* pattern;  // ECMAScript regex searched in stdout + stderr
    };
    // A PE that is neither a GUI nor a console program (a native one).
    std::vector<uint8_t> native = petest::ReadFile(Path("install.exe"));
    pe::Put16(native, pe::Get32(native, 0x3C) + 24 + 68, 1);
    WriteFile(Path("native.exe"), native);
    WriteFile(Path("empty"), {});
    WriteFile(Path("icon.ico"), petest::SmallIconFile());
    fs::create_hard_link(Path("install.exe"), Path("install-link.exe"));
    fs::copy_file(Path("out.exe"), Path("noinstall.exe"));
    EditResources(Path("noinstall.exe"), [](std::vector<Resource>& resources) {
        std::erase_if(resources, [](const Resource& r) { return r.name.Display() == "INSTALL"; });
    });
    const std::vector<uint8_t> installer = petest::ReadFile(Path("install.exe"));
    // build with the stub and the installer, then more arguments.
    auto build = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"build", "--stub", Path("stub.exe"), "--install", Path("install.exe")};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Refusals (exit 1) are anchored: their one line is all the output.
    const std::vector<Case> cases = {
        {{"build", "--stub", Path("stub.exe"), "-o", Path("x.exe")}, ExitUsage,
         "^packboot: cannot build .*x\\.exe: no --install: the bootstrap would start nothing .*\n$"},
        {{"build", "--stub", Path("stub.exe"), "--install", Path("empty"), "-o", Path("x.exe")}, ExitFailed,
         "^packboot: cannot use install .*empty: the file is empty[^\n]*\n$"},
        {{"build", "--stub", Path("stub.exe"), "--install", Path("text.txt"), "-o", Path("x.exe")}, ExitFailed,
         "^packboot: cannot use install .*text\\.txt: not a Windows program \\(no MZ and PE headers\\)[^\n]*\n$"},
        {{"build", "--stub", Path("install.exe"), "--install", Path("install.exe"), "-o", Path("x.exe")},
         ExitFailed, "^packboot: cannot use stub .*install\\.exe: not a Packboot stub[^\n]*\n$"},
        {build({"-o", Path("install.exe")}), ExitFailed,
         "^packboot: will not write .*install\\.exe: it is the input [^\n]*\n$"},
        {build({"-o", folder_.string() + "/./install-link.exe"}), ExitFailed,
         "^packboot: will not write .*install-link\\.exe: it is the input .*install\\.exe[^\n]*\n$"},
        {build({"--pack", Path("pack1.bin"), "-o", Path("pack1.bin")}), ExitFailed,
         "^packboot: will not write .*pack1\\.bin: it is the input"},
        {build({"-o", Path("stub.exe")}), ExitFailed, "^packboot: will not write .*stub\\.exe: it is the input"},
        {{"build", "--stub", Path("stub.exe"), "--install", Path("native.exe"), "-o", Path("native-out.exe")},
         ExitFailed, "^packboot: cannot use install .*native\\.exe: not a GUI or console program "
                     "\\(subsystem 1\\), which Windows does not start[^\n]*\n$"},
        {{"list", Path("stub.exe")}, ExitOk, "^a Packboot stub: no payloads [^\n]*\n"},
        {{"list", "--check", Path("stub.exe")}, ExitFailed,
         "^packboot: cannot list .*stub\\.exe: not a Packboot bootstrap \\(it carries no payload resources\\)\n$"},
        {{"verify", Path("stub.exe")}, ExitFailed,
         "^packboot: cannot verify .*stub\\.exe: not a Packboot bootstrap \\(it carries no payload resources\\)\n$"},
        {{"verify", Path("noinstall.exe")}, ExitFailed,
         "packboot: bad bootstrap .*noinstall\\.exe: no INSTALL payload: the bootstrap would start nothing\n"},
        {{"build", "--install", Path("install.exe")}, ExitUsage, "-o OUT is required"},
        {{"build", "--stub", Path("stub.exe")}, ExitUsage, "-o OUT is required"},
        {build({"-o", Path("x.exe"), "--level", "0"}), ExitUsage, "--level needs a number from 1 to 9"},
        {build({"-o", Path("x.exe"), "--level", "3", "--best"}), ExitUsage, "exclude each other"},
        {build({"-o", Path("x.exe"), "--version-text", "NoValue"}), ExitUsage, "KEY=VALUE"},
        {build({"-o", Path("x.exe"), "--logo", Path("a"), "--logo", Path("b")}), ExitUsage, "given twice"},
        {{"build", "--stub", Path("missing.exe"), "--install", Path("install.exe"), "-o", Path("x.exe")},
         ExitUsage, "packboot: cannot read stub .*missing\\.exe: "},
        {{"build", "--stub", Path("text.txt"), "--install", Path("install.exe"), "-o", Path("x.exe")},
         ExitFailed, "packboot: cannot use stub .*text\\.txt: not a PE file"},
        {{"build", "--stub", Path("stub.exe"), "--install", Path("missing"), "-o", Path("x.exe")}, ExitUsage,
         "packboot: cannot read install .*missing"},
        {build({"--icon", Path("text.txt"), "-o", Path("x.exe")}), ExitFailed,
         "packboot: cannot use icon .*text\\.txt: not an icon file"},
        {build({"-o", Path("nofolder/x.exe")}), ExitUsage, "packboot: cannot write .*nofolder"},
        {build({"-o", Path("old.exe"), "--version", "ProductName=Old"}), ExitOk,
         "^packboot: warning: --version KEY=VALUE is deprecated and will go; use --version-text KEY=VALUE\n"},
        {build({"-o", Path("twice.exe"), "--version-text", "FileVersion=1.2 beta", "--version-text",
                "productversion=1.2.3.70000", "--version-text", "ProductVersion=2"}),
         ExitOk,
         "^packboot: warning: version text ProductVersion is given twice; the last value, \"2\", is used\n"
         "packboot: warning: FileVersion \"1\\.2 beta\" is not four numbers 0 to 65535: the text is set, "
         "the version numbers Windows shows stay as they were \\(--file-version N\\.N\\.N\\.N sets them\\)\n"
         "packboot: warning: ProductVersion \"2\" is not four numbers"},
        {{"build", "--version"}, ExitOk, "^packboot [0-9]+\\.[0-9]+\\.[0-9]+\n$"},
        {build({"-q", "-o", Path("quiet.exe"), "--version", "A=B"}), ExitOk, "^$"},
        {{"list", Path("out.exe")}, ExitOk,
         "LOGO +logo\\.bmp +[0-9]+ +[0-9]+ +[0-9]+ +(stored|compressed) +[0-9.]+% +ok"},
        {{"list", Path("out.exe")}, ExitOk, "PACK1 +1 +1314 +- +- +raw"},
        {{"list", Path("out.exe"), "--json"}, ExitOk,
         "\"name\": \"SETTINGS\", \"file\": \"Settings\", \"size\": [0-9]+, \"packedLength\": [0-9]+, "
         "\"unpackedLength\": 176, \"form\": \"(stored|compressed)\""},
        {{"list", Path("out.exe"), "--json"}, ExitOk, "\"warnings\": \\[\\]"},
        // The file's name as a JSON string: on Windows its backslashes escaped.
        {{"list", Path("out.exe"), "--json"}, ExitOk, "\n  \"file\": \"(/[^/\"]+)+/out\\.exe\",\n"},
        {{"list", Path("out.exe")}, ExitOk, "\nsignature: none\nicon: [0-9]+x[0-9]+ "},
        {{"list"}, ExitUsage, "expected one file name"},
        {{"list", Path("text.txt")}, ExitFailed, "packboot: cannot use bootstrap .*: not a PE file"},
        {{"verify", Path("out.exe")}, ExitOk, "4 packed payloads ok, 0 bad; 1 numbered pack\n"},
        {{"verify", Path("missing.exe")}, ExitUsage, "packboot: cannot read bootstrap"},
        {{"extract", Path("out.exe")}, ExitUsage, "expected a file name and a folder"},
        {{"extract", Path("out.exe"), Path("occupied")}, ExitUsage,
         "packboot: will not overwrite .*Settings: file exists \\(use --force\\)"},
        {{"extract", Path("out.exe"), Path("kept")}, ExitUsage, "will not overwrite .*kept[/\\\\]Settings"},
        {{"extract", Path("out.exe"), Path("fresh")}, ExitOk, "Install\\.exe +[0-9]+ bytes"},
        {{"extract", Path("out.exe"), Path("occupied"), "--force"}, ExitOk, "Settings +176 bytes"},
        {{"bogus"}, ExitUsage, "unknown command bogus"},
        {{"build", "--stub=" + Path("stub.exe"), "--install", Path("install.exe"), "-o" + Path("joined.exe"),
          "--icon=" + Path("icon.ico"), "--version-text=ProductName=Joined"},
         ExitOk,
         "^packboot: built .*joined\\.exe: [0-9]+ bytes; payloads INSTALL [0-9]+ -> [0-9]+; 0 packs\n$"},
        {build({"--output=" + Path("equals.exe"), "--icon", Path("icon.ico"), "--version-text", "A=B"}), ExitOk,
         "^packboot: built .*equals\\.exe"},
        {{"build", "-h"}, ExitOk, "^usage: packboot build \\[PROJECT\\] \\[--stub STUB\\] \\[-o OUT\\] "},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        tooltest::ToolOutcome o = run(c.args);
        EXPECT_EQ(o.status, c.status) << o.output;
        EXPECT_TRUE(std::regex_search(o.output, std::regex(c.pattern))) << o.output;
    }
    // A refused extract writes nothing: the old file is all there is.
    EXPECT_EQ(petest::ReadFile(Path("kept/Settings")), Bytes("old"));
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("kept")), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(Path("x.exe")));
    EXPECT_EQ(petest::ReadFile(Path("install.exe")), installer) << "an output refused as an input";
    EXPECT_FALSE(fs::exists(Path("native-out.exe")));
    EXPECT_TRUE(fs::exists(Path("joined.exe")));
    EXPECT_TRUE(fs::exists(Path("equals.exe")));
}

INSTANTIATE_TEST_SUITE_P(Runners, PublisherGolden, tooltest::Runners(), tooltest::RunnerParamName);

// `packboot help build` and `packboot build --help` print the same text,
// with one line for each option of build, holding its meaning.
// Hunts: an option missing from the help, or its text wrapped onto a
// second line (in packboot.exe's help too).
TEST_P(PublisherGolden, HelpListsEveryBuildOption)
{
    const tooltest::ToolRunner run = tooltest::RunnerNamed(GetParam());
    if (!run)
        GTEST_SKIP() << "PACKBOOT_TOOL_COMMAND names no tool program";
    Outcome help = run({"help", "build"});
    EXPECT_EQ(help.status, ExitOk);
    EXPECT_EQ(run({"build", "--help"}).output, help.output);
    for (const char* option :
         {"--stub STUB", "-o, --output OUT", "--from DIR", "--install FILE", "--uninstall FILE",
          "--settings FILE", "--logo FILE", "--pack FILE", "--icon F.ico", "--version-text KEY=VALUE",
          "--version KEY=VALUE", "--level N", "--best", "--threads N", "--memory LIMIT",
          "--strip-signature", "-q, --quiet", "--progress", "-h, --help"}) {
        SCOPED_TRACE(option);
        std::regex line(std::string("\n  ") + option + "  +[a-z][^\n]+\n");
        EXPECT_EQ(std::distance(std::sregex_iterator(help.output.begin(), help.output.end(), line),
                                std::sregex_iterator()),
                  1)
            << help.output;
    }
    EXPECT_TRUE(std::regex_search(help.output, std::regex("\n  --level N .*\\(default: 5\\)\n")))
        << help.output;
}

// Build, then extract: every staged file equals its input, under the
// bootstrap's names. Build twice: identical bytes. Hunts: a payload packed
// wrongly or under the wrong name, clock-dependent output.
TEST_F(PublisherCommands, RoundTripGivesBackTheInputs)
{
    ASSERT_EQ(RunTool(BuildArgs("a.exe")).status, ExitOk);
    ASSERT_EQ(RunTool(BuildArgs("b.exe")).status, ExitOk);
    EXPECT_EQ(petest::ReadFile(Path("a.exe")), petest::ReadFile(Path("b.exe")));
    Outcome verify = RunTool({"verify", Path("a.exe")});
    EXPECT_EQ(verify.status, ExitOk) << verify.output;
    Outcome extract = RunTool({"extract", Path("a.exe"), Path("staged")});
    ASSERT_EQ(extract.status, ExitOk) << extract.output;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"logo.bmp", "logo.bmp"}, {"Install.exe", "install.exe"}, {"Settings", "Settings"},
        {"UnInstall.exe", "uninstall.exe"}, {"1", "pack1.bin"}};
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path("staged")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1", "Install.exe", "Settings", "UnInstall.exe", "logo.bmp"}));
    for (const auto& [staged, input] : expected) {
        SCOPED_TRACE(staged);
        EXPECT_EQ(petest::ReadFile(Path("staged/" + staged)), petest::ReadFile(Path(input)));
    }
}

// Payloads left out are absent, and packs are named in hexadecimal but
// staged under decimal numbers: the tenth is PACKA -> 10, the sixteenth
// PACK10 -> 16. Hunts: decimal resource names, which the bootstrap would
// never find past the ninth pack.
TEST_F(PublisherCommands, PacksAreNamedInHexadecimal)
{
    std::vector<std::string> args = {"build", "--stub", Path("stub.exe"), "--install", Path("install.exe"),
                                     "--settings", Path("Settings"), "-o", Path("packs.exe")};
    for (int n = 1; n <= 17; n++) {
        WriteFile(Path("p" + std::to_string(n)), Bytes("pack number " + std::to_string(n)));
        args.push_back("--pack");
        args.push_back(Path("p" + std::to_string(n)));
    }
    ASSERT_EQ(RunTool(args).status, ExitOk);
    Outcome list = RunTool({"list", Path("packs.exe")});
    EXPECT_TRUE(std::regex_search(list.output, std::regex("\nPACKA +10 "))) << list.output;
    EXPECT_TRUE(std::regex_search(list.output, std::regex("\nPACK10 +16 "))) << list.output;
    EXPECT_TRUE(std::regex_search(list.output, std::regex("\nPACK11 +17 "))) << list.output;
    EXPECT_EQ(list.output.find("LOGO"), std::string::npos) << "an omitted payload is absent";
    ASSERT_EQ(RunTool({"extract", Path("packs.exe"), Path("out")}).status, ExitOk);
    EXPECT_EQ(petest::ReadFile(Path("out/10")), Bytes("pack number 10"));
    EXPECT_EQ(petest::ReadFile(Path("out/16")), Bytes("pack number 16"));
    EXPECT_FALSE(fs::exists(Path("out/logo.bmp")));
}

// A missing number stops the packs: list and extract warn about every pack
// after the gap, and extract does not write it. A name the bootstrap never
// asks for is reported too, and a second language of a staged name fails
// extract.
// Hunts: listing what the bootstrap would never stage as if it were staged.
TEST_F(PublisherCommands, PacksAfterAGapAreNeverStaged)
{
    std::vector<std::string> args = BuildArgs("gap.exe");
    for (const char* extra : {"p2", "p3"}) {
        WriteFile(Path(extra), Bytes(extra));
        args.push_back("--pack");
        args.push_back(Path(extra));
    }
    ASSERT_EQ(RunTool(args).status, ExitOk);
    EditResources(Path("gap.exe"), [](std::vector<Resource>& resources) {
        std::erase_if(resources, [](const Resource& r) { return r.name.Display() == "PACK2"; });
        Resource odd = *FindNamed(resources, "PACK1");
        odd.name.text = u"Extra";
        resources.push_back(odd);
        Resource english = *FindNamed(resources, "PACK1");
        english.language = 0x409;
        resources.push_back(english);
    });
    Outcome list = RunTool({"list", Path("gap.exe")});
    EXPECT_EQ(list.status, ExitOk);
    EXPECT_TRUE(std::regex_search(list.output,
                                  std::regex("packboot: warning: .*gap\\.exe: PACK3 \\(language 0\\) is never staged: "
                                             "PACK2 is missing")))
        << list.output;
    EXPECT_TRUE(std::regex_search(list.output, std::regex("Extra \\(language 0\\) is never staged")))
        << list.output;
    EXPECT_TRUE(std::regex_search(list.output, std::regex("warning: .*gap\\.exe: PACK1: it has 2 copies \\(languages "
                                                          "0, 1033\\), and the bootstrap stages copy 1 \\(language 0\\)")))
        << list.output;
    Outcome json = RunTool({"list", Path("gap.exe"), "--json"});
    EXPECT_TRUE(std::regex_search(json.output, std::regex("\"warnings\": \\[[^\\]]*\"PACK3 \\(language 0\\) is never staged"))) << json.output;
    // The second copy of PACK1 fails extract, which still writes the one
    // the bootstrap stages.
    Outcome extract = RunTool({"extract", Path("gap.exe"), Path("out")});
    EXPECT_EQ(extract.status, ExitFailed) << extract.output;
    EXPECT_TRUE(std::regex_search(extract.output, std::regex("bad pack PACK1 in .*gap\\.exe: it has 2 copies")))
        << extract.output;
    EXPECT_TRUE(fs::exists(Path("out/1")));
    EXPECT_FALSE(fs::exists(Path("out/3")));
}

// Damaged payloads: verify exits 1 naming each, extract writes what the
// bootstrap would (an empty file for a failed block or a stream that does
// not decode whole; a stored block must fill its resource) and exits 1.
// Hunts: a CRC-valid block whose stream is bad passing verify, a failed
// payload extracted as if it were good (or zero-padded, which the bootstrap
// never stages), or one bad payload hiding another.
TEST_F(PublisherCommands, DamagedPayloadsAreNamed)
{
    ASSERT_EQ(RunTool(BuildArgs("bad.exe")).status, ExitOk);
    EditResources(Path("bad.exe"), [](std::vector<Resource>& resources) {
        FindNamed(resources, "LOGO")->data[PackedHeaderSize + 5] ^= 0x40;  // CRC now wrong
        // INSTALL: a stream byte changed and the CRC-32 made to match.
        std::vector<uint8_t>& install = FindNamed(resources, "INSTALL")->data;
        ASSERT_NE(ReadLe32(install.data() + 4), ReadLe32(install.data() + 8)) << "compressed";
        install[PackedHeaderSize + (install.size() - PackedHeaderSize) / 2] ^= 0xFF;
        BuildCrc32Table();
        WriteLe32(install.data() + 12, Crc32(install.data() + PackedHeaderSize, uint32_t(install.size() - PackedHeaderSize)));
        // SETTINGS: cut short of its header's packed length.
        FindNamed(resources, "SETTINGS")->data.resize(100);
    });
    Outcome verify = RunTool({"verify", Path("bad.exe")});
    EXPECT_EQ(verify.status, ExitFailed);
    EXPECT_TRUE(std::regex_search(verify.output, std::regex("packboot: bad payload LOGO in .*bad\\.exe: CRC-32 mismatch")))
        << verify.output;
    EXPECT_TRUE(std::regex_search(verify.output, std::regex("packboot: bad payload INSTALL in .*: stream")))
        << verify.output;
    EXPECT_TRUE(std::regex_search(verify.output, std::regex("packboot: bad payload SETTINGS in .*: block is shorter")))
        << verify.output;
    EXPECT_TRUE(std::regex_search(verify.output, std::regex("UNINSTALL +ok"))) << verify.output;
    EXPECT_TRUE(std::regex_search(verify.output, std::regex("1 packed payload ok, 3 bad"))) << verify.output;

    Outcome list = RunTool({"list", Path("bad.exe")});
    EXPECT_EQ(list.status, ExitOk);
    EXPECT_TRUE(std::regex_search(list.output, std::regex("LOGO .* bad +[-0-9.%]+ +MISMATCH"))) << list.output;

    Outcome extract = RunTool({"extract", Path("bad.exe"), Path("out")});
    EXPECT_EQ(extract.status, ExitFailed);
    EXPECT_TRUE(std::regex_search(extract.output, std::regex("cannot unpack LOGO in .*: CRC-32 mismatch; logo\\.bmp written empty")))
        << extract.output;
    EXPECT_TRUE(fs::exists(Path("out/logo.bmp")));
    EXPECT_EQ(fs::file_size(Path("out/logo.bmp")), 0u);
    EXPECT_EQ(fs::file_size(Path("out/Settings")), 0u);
    EXPECT_TRUE(std::regex_search(extract.output, std::regex("cannot unpack INSTALL in .*: stream.*; Install\\.exe written empty")))
        << extract.output;
    EXPECT_EQ(fs::file_size(Path("out/Install.exe")), 0u) << "a failed decode is written empty, as the bootstrap does";
    EXPECT_EQ(petest::ReadFile(Path("out/UnInstall.exe")), petest::ReadFile(Path("uninstall.exe")));
    EXPECT_EQ(petest::ReadFile(Path("out/1")), petest::ReadFile(Path("pack1.bin")));
}

// A stored block inside a longer resource: the bootstrap stages it empty,
// so verify names it and extract writes it empty. Hunts: extract writing
// the stored bytes the bootstrap would never stage.
TEST_F(PublisherCommands, StoredBlockMustFillItsResource)
{
    ASSERT_EQ(RunTool({"pack", "--store", Path("Settings"), Path("settings.block")}).status, ExitOk);
    std::vector<uint8_t> block = petest::ReadFile(Path("settings.block"));
    block.push_back(0);
    ASSERT_EQ(RunTool(BuildArgs("long.exe")).status, ExitOk);
    EditResources(Path("long.exe"), [&block](std::vector<Resource>& resources) {
        FindNamed(resources, "SETTINGS")->data = block;
    });
    Outcome verify = RunTool({"verify", Path("long.exe")});
    EXPECT_EQ(verify.status, ExitFailed);
    EXPECT_TRUE(std::regex_search(verify.output, std::regex("bad payload SETTINGS in .*: stored block does not fill")))
        << verify.output;
    Outcome extract = RunTool({"extract", Path("long.exe"), Path("out")});
    EXPECT_EQ(extract.status, ExitFailed);
    EXPECT_EQ(fs::file_size(Path("out/Settings")), 0u) << extract.output;
}

// extract --force over a symbolic link replaces the link and leaves its
// target alone. Hunts: writing outside DIR through a link planted there.
TEST_F(PublisherCommands, ExtractNeverWritesThroughLinks)
{
    ASSERT_EQ(RunTool(BuildArgs("out.exe")).status, ExitOk);
    fs::create_directories(Path("linked"));
    WriteFile(Path("outside.txt"), Bytes("outside"));
    fs::create_symlink(Path("outside.txt"), Path("linked/Settings"));
    fs::create_symlink(Path("nowhere"), Path("linked/1"));  // dangling: still "exists"
    Outcome refused = RunTool({"extract", Path("out.exe"), Path("linked")});
    EXPECT_EQ(refused.status, ExitUsage) << refused.output;
    Outcome forced = RunTool({"extract", Path("out.exe"), Path("linked"), "--force"});
    EXPECT_EQ(forced.status, ExitOk) << forced.output;
    EXPECT_EQ(petest::ReadFile(Path("outside.txt")), Bytes("outside"));
    EXPECT_FALSE(fs::is_symlink(Path("linked/Settings")));
    EXPECT_EQ(petest::ReadFile(Path("linked/Settings")), petest::ReadFile(Path("Settings")));
    EXPECT_FALSE(fs::exists(Path("nowhere")));
}

// Version texts and the icon reach the output; a stub with payloads gets
// exactly the new payload set. Hunts: stale payloads surviving a rebuild.
TEST_F(PublisherCommands, RebuildReplacesEveryPayload)
{
    ASSERT_EQ(RunTool(BuildArgs("first.exe")).status, ExitOk);
    std::vector<std::string> args = {"build", "--stub", Path("first.exe"), "--install", Path("uninstall.exe"),
                                     "--logo", Path("text.txt"), "--version-text", "ProductName=Second",
                                     "-o", Path("second.exe")};
    Outcome second = RunTool(args);
    ASSERT_EQ(second.status, ExitOk) << second.output;
    Outcome list = RunTool({"list", Path("second.exe")});
    EXPECT_TRUE(std::regex_search(list.output, std::regex("\nLOGO .* 18 +18 +stored"))) << list.output;
    EXPECT_EQ(list.output.find("UNINSTALL"), std::string::npos) << list.output;
    EXPECT_TRUE(std::regex_search(list.output, std::regex("\nINSTALL .* " +
                                                          std::to_string(fs::file_size(Path("uninstall.exe"))) +
                                                          " +(stored|compressed)")))
        << list.output;
    EXPECT_EQ(list.output.find("PACK1"), std::string::npos) << list.output;
    std::string error;
    auto file = pe::ParsePeFile(petest::ReadFile(Path("second.exe")), error);
    ASSERT_TRUE(file) << error;
    uint32_t rva = 0;
    auto resources = pe::ParseResources(file->ResourceBytes(rva), rva, error);
    ASSERT_TRUE(resources) << error;
    bool sawVersion = false;
    for (const Resource& r : *resources) {
        if (r.type == pe::ResourceKey::Number(pe::kTypeVersion)) {
            sawVersion = true;
            std::u16string needle = u"Second";
            std::string raw(r.data.begin(), r.data.end());
            std::string wide(reinterpret_cast<const char*>(needle.data()), needle.size() * 2);
            EXPECT_NE(raw.find(wide), std::string::npos);
        }
    }
    EXPECT_TRUE(sawVersion);
}

// 65,534 numbered packs and the installer (the most names one table
// holds), all sharing one 1 MiB data entry:
// every pack is listed and verified, and the data is read where it lies. Hunts: a pack
// lookup that scans the whole directory per number (65,535 packs took
// minutes), and data copied once per entry that points at it (65,535 MiB).
TEST_F(PublisherCommands, SixtyFiveThousandPacksSharingOneDataEntry)
{
    WriteFile(Path("shared.exe"), hostile::SharedDataPacks(petest::ReadFile(Path("stub.exe")), 65534, 1 << 20));
    Outcome list = RunTool({"list", Path("shared.exe")});
    ASSERT_EQ(list.status, ExitOk) << list.output.substr(0, 2000);
    EXPECT_TRUE(std::regex_search(list.output, std::regex("\\nPACKFFFE +65534 +1048576 +- +- +raw")));
    size_t rows = 0;
    for (size_t at = 0; (at = list.output.find("\nPACK", at)) != std::string::npos; at++)
        rows++;
    EXPECT_EQ(rows, 65534u) << "one row per pack";
    Outcome verify = RunTool({"verify", "--allow-unrecorded", Path("shared.exe")});
    EXPECT_EQ(verify.status, ExitOk) << verify.output.substr(0, 2000);
    EXPECT_TRUE(std::regex_search(verify.output, std::regex("INSTALL +ok \\(stored, 1048560 bytes\\)\npacks not checked: [^\n]*\nsignature: none\n1 packed payload ok, 0 bad; 65534 numbered packs\\n$")))
        << verify.output;
}

// Payloads whose headers claim more than a bootstrap can be trusted to
// unpack: list shows the headers without unpacking; verify names each and
// exits 1; extract writes the empty file the bootstrap's failed allocation
// leaves. Hunts: 2 GB allocated and zeroed per payload, 8 GiB written "as
// the bootstrap would", and a build that carries a payload no bootstrap
// can unpack.
TEST_F(PublisherCommands, UnpackedLengthBombs)
{
    const std::vector<uint8_t> stub = petest::ReadFile(Path("stub.exe"));
    WriteFile(Path("bomb.exe"), hostile::ClaimingPayloads(stub, 0x7FFFFFFF));
    WriteFile(Path("over.exe"), hostile::ClaimingPayloads(stub, (512u << 20) + 1));
    Outcome list = RunTool({"list", Path("bomb.exe")});
    EXPECT_EQ(list.status, ExitOk) << list.output;
    EXPECT_TRUE(std::regex_search(list.output, std::regex("INSTALL +Install\\.exe +40 +24 +2147483647 +compressed")))
        << list.output;
    Outcome check = RunTool({"list", Path("bomb.exe"), "--check"});
    EXPECT_EQ(check.status, ExitFailed) << check.output;
    for (const char* file : {"bomb.exe", "over.exe"}) {
        SCOPED_TRACE(file);
        Outcome verify = RunTool({"verify", Path(file)});
        EXPECT_EQ(verify.status, ExitFailed) << verify.output;
        EXPECT_TRUE(std::regex_search(verify.output, std::regex("bad payload UNINSTALL in .*: unpacked length [0-9]+ is "
                                                                "more than a bootstrap can be trusted to unpack")))
            << verify.output;
        EXPECT_TRUE(std::regex_search(verify.output, std::regex("0 packed payloads ok, 4 bad"))) << verify.output;
        Outcome extract = RunTool({"extract", Path(file), Path(std::string(file) + ".out")});
        EXPECT_EQ(extract.status, ExitFailed) << extract.output;
        EXPECT_TRUE(std::regex_search(extract.output, std::regex("Install\\.exe written empty"))) << extract.output;
        for (const char* staged : {"logo.bmp", "Install.exe", "Settings", "UnInstall.exe"})
            EXPECT_EQ(fs::file_size(Path(std::string(file) + ".out/" + staged)), 0u) << staged;
    }
    // build refuses an input above the limit before reading it (sparse).
    std::ofstream(Path("huge.bin")).close();
    fs::resize_file(Path("huge.bin"), (512u << 20) + 1);
    Outcome build = RunTool({"build", "--stub", Path("stub.exe"), "--install", Path("huge.bin"), "-o", Path("x.exe")});
    EXPECT_EQ(build.status, ExitUsage) << build.output;
    EXPECT_TRUE(std::regex_search(build.output, std::regex("cannot read install .*huge\\.bin: larger than 536870912 bytes, "
                                                           "the most a bootstrap can be trusted to unpack")))
        << build.output;
    EXPECT_FALSE(fs::exists(Path("x.exe")));
}

// An input far above 4 GiB is refused from its size, before a byte is
// read (a sparse file, so the test costs nothing). Hunts: 5 GiB read into
// memory before the size was looked at.
TEST_F(PublisherCommands, OversizedInputsAreRefusedBeforeReading)
{
    std::ofstream(Path("five.exe")).close();
    fs::resize_file(Path("five.exe"), 5ull << 30);
    for (const char* command : {"list", "verify"}) {
        SCOPED_TRACE(command);
        Outcome o = RunTool({command, Path("five.exe")});
        EXPECT_EQ(o.status, ExitUsage);
        EXPECT_TRUE(std::regex_search(o.output, std::regex("cannot read bootstrap .*five\\.exe: larger than 4 GiB - 1 bytes")))
            << o.output;
    }
}

// Where a built bootstrap's MYRES name table lies in the file: the offset
// of its first row, and its number of named rows.
struct NameTableRows {
    size_t firstRow = 0;
    uint32_t named = 0;
};
NameTableRows FindPayloadNameTable(const std::vector<uint8_t>& bytes)
{
    std::string error;
    auto file = pe::ParsePeFile(bytes, error);
    uint32_t rva = 0;
    auto image = file->ResourceBytes(rva);
    auto directory = pe::ReadResourceDirectory(image, rva, error);
    const pe::ResourceTable& root = directory->Table(0);
    int type = pe::FindNamedEntry(root, u"MYRES");
    uint32_t offset = root.entries[size_t(type)].target & ~pe::kResourceHighBit;
    size_t base = size_t(image.data() - file->bytes.data());
    return {base + offset + pe::kResourceDirectorySize, directory->Table(offset).namedCount};
}

// Payloads stored where the Windows loader will not find them, or where
// what it finds depends on the user's machine: list and verify say so
// (verify exits 1), extract writes only what the bootstrap would stage.
// Hunts: reporting a payload the bootstrap never stages, taking the first
// language where the loader takes the user's preferred one, and any of
// these differing between the Linux tool and packboot.exe.
TEST_P(PublisherGolden, PayloadsTheLoaderDoesNotFind)
{
    const tooltest::ToolRunner run = tooltest::RunnerNamed(GetParam());
    if (!run)
        GTEST_SKIP() << "PACKBOOT_TOOL_COMMAND names no tool program";
    ASSERT_EQ(RunTool(BuildArgs("good.exe")).status, ExitOk);
    struct Case {
        const char* label;
        std::function<void(std::vector<Resource>&)> edit;  // on the resources, or
        std::function<void(std::vector<uint8_t>&)> raw;    // on the file's bytes
        const char* warning;       // pattern of the warning line; "" for none
        const char* missingFile;   // a file that extract must not write, or ""
        const char* presentFile;   // a file that extract still writes, or ""
        int status;                // of verify and extract
    };
    auto rename = [](const char* from, std::u16string to) {
        return [from, to](std::vector<Resource>& resources) { FindNamed(resources, from)->name.text = to; };
    };
    const std::vector<Case> cases = {
        {"lower-case name", rename("LOGO", u"Logo"), nullptr,
         "Logo \\(language 0\\) is never staged: its name is not stored in capitals, and the loader finds only LOGO",
         "logo.bmp", "UnInstall.exe", ExitFailed},
        {"mixed-case pack", rename("PACK1", u"Pack1"), nullptr, "Pack1 \\(language 0\\) is never staged: its name",
         "1", "UnInstall.exe", ExitFailed},
        {"lower-case type",
         [](std::vector<Resource>& resources) {
             for (Resource& r : resources)
                 if (r.type.Display() == "MYRES")
                     r.type.text = u"MyRes";
         },
         nullptr, "SETTINGS \\(language 0\\) is never staged: its type is stored as MyRes", "Settings", "", ExitFailed},
        {"unsorted name table", nullptr,
         [](std::vector<uint8_t>& bytes) {
             // INSTALL, LOGO, PACK1, SETTINGS, UNINSTALL: swap the first and last rows.
             NameTableRows rows = FindPayloadNameTable(bytes);
             ASSERT_EQ(rows.named, 5u);
             auto first = bytes.begin() + long(rows.firstRow);
             std::swap_ranges(first, first + 8, first + 4 * pe::kResourceEntrySize);
         },
         "INSTALL \\(language 0\\) is never staged: the loader's search of the name table does not reach it",
         "Install.exe", "Settings", ExitFailed},
        {"two languages, no neutral one",
         [](std::vector<Resource>& resources) {
             Resource* settings = FindNamed(resources, "SETTINGS");
             settings->language = 0x407;
             Resource english = *settings;
             english.language = 0x409;
             resources.push_back(english);
         },
         nullptr, "SETTINGS has the languages 1031, 1033 and no neutral one: which the bootstrap stages depends",
         "Settings", "UnInstall.exe", ExitFailed},
        {"one language, not neutral",
         [](std::vector<Resource>& resources) { FindNamed(resources, "SETTINGS")->language = 0x409; }, nullptr,
         "", "", "Settings", ExitOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::copy_file(Path("good.exe"), Path("case.exe"), fs::copy_options::overwrite_existing);
        if (c.edit)
            EditResources(Path("case.exe"), c.edit);
        if (c.raw) {
            std::vector<uint8_t> bytes = petest::ReadFile(Path("case.exe"));
            c.raw(bytes);
            WriteFile(Path("case.exe"), bytes);
        }
        Outcome list = run({"list", Path("case.exe")});
        EXPECT_EQ(list.status, ExitOk) << list.output;
        Outcome verify = run({"verify", Path("case.exe")});
        EXPECT_EQ(verify.status, c.status) << verify.output;
        fs::remove_all(Path("out"));
        Outcome extract = run({"extract", Path("case.exe"), Path("out")});
        EXPECT_EQ(extract.status, c.status) << extract.output;
        for (const Outcome& o : {list, verify, extract}) {
            if (*c.warning != 0)
                EXPECT_TRUE(std::regex_search(o.output, std::regex(std::string("packboot: warning: .*case\\.exe: ") + c.warning)))
                    << o.output;
            else
                EXPECT_EQ(o.output.find("warning"), std::string::npos) << o.output;
        }
        // Hunts: a warning of list, verify or extract that -q does not silence.
        fs::remove_all(Path("out"));
        for (const Outcome& o : {run({"list", "-q", Path("case.exe")}), run({"verify", "-q", Path("case.exe")}),
                                 run({"extract", "-q", Path("case.exe"), Path("out")}) })
            EXPECT_EQ(o.output.find("warning"), std::string::npos) << o.output;
        if (*c.missingFile != 0)
            EXPECT_FALSE(fs::exists(Path(std::string("out/") + c.missingFile)));
        if (*c.presentFile != 0)
            EXPECT_TRUE(fs::exists(Path(std::string("out/") + c.presentFile)));
    }
}

// Names with a newline, an escape sequence and a NUL reach every command's
// output escaped. Hunts: a forged output line, escape sequences sent to the
// terminal (a console's as well), a name cut at its NUL.
TEST_P(PublisherGolden, TextFromTheFileIsEscaped)
{
    const tooltest::ToolRunner run = tooltest::RunnerNamed(GetParam());
    if (!run)
        GTEST_SKIP() << "PACKBOOT_TOOL_COMMAND names no tool program";
    ASSERT_EQ(RunTool(BuildArgs("names.exe")).status, ExitOk);
    EditResources(Path("names.exe"), [](std::vector<Resource>& resources) {
        for (std::u16string name : {std::u16string(u"EVIL\npackboot: all payloads ok"), std::u16string(u"\x1B[2J"),
                                    std::u16string(u"CUT\0HIDDEN", 10)}) {
            Resource r = *FindNamed(resources, "PACK1");
            r.name.text = name;
            resources.push_back(r);
        }
    });
    for (std::vector<std::string> args : {std::vector<std::string>{"list", Path("names.exe")},
                                          {"list", Path("names.exe"), "--json"},
                                          {"verify", Path("names.exe")},
                                          {"extract", Path("names.exe"), Path("out")}}) {
        SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : ""));
        Outcome o = run(args);
        // JSON doubles the backslash of an escape; the text is the same.
        for (size_t at; (at = o.output.find("\\\\")) != std::string::npos;)
            o.output.erase(at, 1);
        EXPECT_EQ(o.output.find("\npackboot: all payloads ok"), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find('\x1B'), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find('\0'), std::string::npos) << o.output;
        EXPECT_NE(o.output.find("EVIL\\x0Apackboot: all payloads ok"), std::string::npos) << o.output;
        EXPECT_NE(o.output.find("\\x1B[2J"), std::string::npos) << o.output;
        EXPECT_NE(o.output.find("CUT\\x00HIDDEN"), std::string::npos) << o.output;
    }
}

// A path with a newline and an escape sequence reaches a message escaped
// as the names above do. In-process only: a Windows file name cannot hold
// a newline, and in packboot.exe's output the backslash of an escape could
// not be told from a path separator. Hunts: a forged output line, escape
// sequences sent to the terminal.
TEST_F(PublisherCommands, APathInAMessageIsEscaped)
{
    Outcome missing = RunTool({"verify", Path("no\x1B[2Jsuch\npackboot: all payloads ok")});
    EXPECT_EQ(missing.output.find('\x1B'), std::string::npos) << missing.output;
    EXPECT_NE(missing.output.find("no\\x1B[2Jsuch\\x0Apackboot: all payloads ok: No such file"), std::string::npos)
        << missing.output;
}

}  // namespace
}  // namespace packboot
