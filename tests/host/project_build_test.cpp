// packboot build from a project file and from a payload folder (--from),
// run in-process: the example project with paths relative to its own
// folder, faulty project files and folders with the line or name of the
// fault, command-line options over the project's, and where a build finds
// its stub when none is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/pe_oracle.h"
#include "tests/host/pe_test_support.h"
#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"
#include "tools/io/own_executable.h"
#include "tools/options/project_file.h"
#include "tools/pe/pe_file.h"
#include "tools/pe/resource_tree.h"
#include "tools/pe/version_block.h"

namespace packboot {
namespace {

namespace fs = std::filesystem;
using tooltest::RunInProcess;
using tooltest::ToolOutcome;

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The version block's string texts of a built bootstrap, by key.
std::map<std::string, std::string> VersionTexts(const fs::path& exe)
{
    std::map<std::string, std::string> texts;
    std::string error;
    auto file = pe::ParsePeFile(petest::ReadFile(exe.string()), error);
    if (!file)
        return texts;
    uint32_t rva = 0;
    auto resources = pe::ParseResources(file->ResourceBytes(rva), rva, error);
    if (!resources)
        return texts;
    for (const pe::Resource& r : *resources) {
        if (!(r.type == pe::ResourceKey::Number(pe::kTypeVersion)))
            continue;
        auto root = pe::ParseVersionBlock(r.data, error);
        if (!root)
            continue;
        const pe::VersionNode* info = pe::FindChild(*root, u"StringFileInfo");
        if (info == nullptr || info->children.empty())
            continue;
        for (const pe::VersionNode& text : info->children.front().children)
            texts[pe::Utf16ToUtf8(text.key)] = pe::Utf16ToUtf8(pe::NodeText(text));
    }
    return texts;
}

// The example project of the README, in a folder with a space in its name:
// payloads in sub-folders, the stub beside the project.
constexpr char kExampleProject[] = R"(output = "out/setup.exe"          # required
stub = "bootstrap-stub.exe"       # optional: the installed stub by default
level = 9                         # optional: 1..9, default 5 as on every route
icon = "art/product.ico"          # optional

[payloads]
install = "bin/Install.exe"       # required
uninstall = "bin/UnInstall.exe"
settings = "Settings"
logo = "art/logo.bmp"
packs = ["data/base.pak", "data/extra.pak"]   # staged as 1, 2, ... in this order

[version]                         # any version-block texts
ProductName = "My Add-on"
CompanyName = "Example Ltd"
FileVersion = "1.2.0.0"
)";

class ProjectBuild : public test::TestFolder {
protected:
    void SetUp() override
    {
        TestFolder::SetUp();
        root_ = folder_;
        project_ = root_ / "My Project";
        // The built stub and demo programs.
        const std::vector<uint8_t> stub = petest::BuiltStub();
        const std::string samples = std::string(PACKBOOT_SOURCE_DIR) + "/samples/";
        WriteText(project_ / "bootstrap-stub.exe", std::string(stub.begin(), stub.end()));
        for (auto [from, to] : {std::pair{"demo-installer.exe", "bin/Install.exe"},
                                std::pair{"demo-uninstaller.exe", "bin/UnInstall.exe"}}) {
            const std::vector<uint8_t> program = petest::BuiltProgram(from);
            WriteText(project_ / to, std::string(program.begin(), program.end()));
        }
        fs::copy_file(samples + "Settings", project_ / "Settings");
        fs::create_directories(project_ / "art");
        fs::copy_file(samples + "logo.bmp", project_ / "art/logo.bmp");
        WriteText(project_ / "data/base.pak", "base pack");
        WriteText(project_ / "data/extra.pak", "extra pack");
        fs::create_directories(project_ / "out");
        WriteIcon(project_ / "art/product.ico");
        WriteText(project_ / "setup.toml", kExampleProject);
    }

    // A one-image 16x16 icon file: directory, one entry, a 40-byte
    // bitmap header and the pixel and mask rows.
    static void WriteIcon(const fs::path& path)
    {
        std::vector<uint8_t> image(40 + 16 * 16 * 4 + 16 * 4, 0);
        pe::Put32(image, 0, 40);
        pe::Put32(image, 4, 16);
        pe::Put32(image, 8, 32);
        pe::Put16(image, 12, 1);
        pe::Put16(image, 14, 32);
        std::vector<uint8_t> file(6 + 16, 0);
        pe::Put16(file, 2, 1);
        pe::Put16(file, 4, 1);
        file[6] = 16;
        file[7] = 16;
        pe::Put16(file, 6 + 4, 1);
        pe::Put16(file, 6 + 6, 32);
        pe::Put32(file, 6 + 8, uint32_t(image.size()));
        pe::Put32(file, 6 + 12, 22);
        file.insert(file.end(), image.begin(), image.end());
        WriteText(path, std::string(file.begin(), file.end()));
    }

    std::string P(const std::string& relative) const { return (project_ / relative).string(); }
    std::string Read(const fs::path& path) const
    {
        std::vector<uint8_t> bytes = petest::ReadFile(path.string());
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path root_;     // this test's folder
    fs::path project_;  // root_/"My Project": the project file and its inputs
};

// The golden tables run in-process and against a tool program (see
// tooltest::RunnerNamed): the Linux executable, and packboot.exe under
// 64-bit Wine, which the Windows tool tree's tests run them with.
class ProjectBuildGolden : public ProjectBuild, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ProjectBuild::SetUp();
        run_ = tooltest::RunnerNamed(GetParam());
        if (!run_)
            GTEST_SKIP() << "PACKBOOT_TOOL_COMMAND names no tool program";
    }

    tooltest::ToolRunner run_;  // the way this test runs packboot
};

// The example project, given by a path from another folder, builds a
// bootstrap that verify accepts and extract gives back byte for byte, with
// the icon and version texts. Hunts: paths resolved against the current
// folder instead of the project's, a payload or pack lost or misplaced.
TEST_F(ProjectBuild, ExampleProjectRoundTrips)
{
    fs::current_path(root_);
    ToolOutcome build = RunInProcess({"build", P("setup.toml"), "-q"});
    ASSERT_EQ(build.status, 0) << build.output;
    ToolOutcome verify = RunInProcess({"verify", P("out/setup.exe")});
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_TRUE(std::regex_search(verify.output, std::regex("4 packed payloads ok, 0 bad; 2 numbered packs")))
        << verify.output;
    ToolOutcome extract = RunInProcess({"extract", P("out/setup.exe"), P("staged")});
    ASSERT_EQ(extract.status, 0) << extract.output;
    const std::vector<std::pair<std::string, std::string>> staged = {
        {"Install.exe", "bin/Install.exe"}, {"UnInstall.exe", "bin/UnInstall.exe"},
        {"Settings", "Settings"},           {"logo.bmp", "art/logo.bmp"},
        {"1", "data/base.pak"},             {"2", "data/extra.pak"}};
    for (const auto& [name, input] : staged) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Read(project_ / "staged" / name) == Read(project_ / input));
    }
    auto texts = VersionTexts(project_ / "out/setup.exe");
    EXPECT_EQ(texts["ProductName"], "My Add-on");
    EXPECT_EQ(texts["CompanyName"], "Example Ltd");
    EXPECT_EQ(texts["FileVersion"], "1.2.0.0");
    // The same build from flags, at the project's level: the same bytes.
    ToolOutcome flags = RunInProcess(
        {"build", "-q", "--stub", P("bootstrap-stub.exe"), "--install", P("bin/Install.exe"),
         "--uninstall", P("bin/UnInstall.exe"), "--settings", P("Settings"), "--logo", P("art/logo.bmp"),
         "--pack", P("data/base.pak"), "--pack", P("data/extra.pak"), "--icon", P("art/product.ico"),
         "--version", "ProductName=My Add-on", "--version", "CompanyName=Example Ltd",
         "--version", "FileVersion=1.2.0.0", "--level", "9", "-o", P("flags.exe")});
    ASSERT_EQ(flags.status, 0) << flags.output;
    EXPECT_TRUE(Read(project_ / "flags.exe") == Read(project_ / "out/setup.exe"));
}

// Faulty project files: each gives exit 2, a line naming the project file
// and what is wrong, with the line where there is one, and no output.
// Hunts: unknown keys silently ignored, a wrong type read as some default,
// a missing file found only after compressing, errors without a line.
TEST_P(ProjectBuildGolden, FaultsAreNamedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* pattern;
    };
    const std::vector<Case> cases = {
        {"output = \"x.exe\"\nlevle = 3\n", "line 2: unknown key levle"},
        {"output = \"x.exe\"\n[payload]\ninstall = \"a\"\n", "line 2: unknown table \\[payload\\]"},
        {"output = \"x.exe\"\n[payloads]\ninstall = \"bin/Install.exe\"\nreadme = \"x\"\n",
         "line 4: unknown key payloads\\.readme"},
        {"output = \"x.exe\"\n[payloads]\ninstall = \"bin/Missing.exe\"\n",
         "line 3: payloads\\.install: no such file .*My Project/bin/Missing\\.exe"},
        {"output = \"x.exe\"\nicon = \"art\"\n", "line 2: icon: .*art is a folder, not a file"},
        {"output = 3\n", "line 1: output must be a string \\(a file name\\), not an integer"},
        {"output = \"\"\n", "line 1: output is empty"},
        {"output = \"x.exe\"\nlevel = \"9\"\n", "line 2: level must be an integer from 1 to 9, not a string"},
        {"output = \"x.exe\"\nlevel = 10\n", "line 2: level must be from 1 to 9, not 10"},
        {"output = \"x.exe\"\nlevel = 0\n", "line 2: level must be from 1 to 9, not 0"},
        {"output = \"x.exe\"\npayloads = [\"a\"]\n", "line 2: payloads must be a table, not an array"},
        {"output = \"x.exe\"\n[payloads]\ninstall = \"bin/Install.exe\"\npacks = \"data/base.pak\"\n",
         "line 4: payloads\\.packs must be an array of file names, not a string"},
        {"output = \"x.exe\"\n[payloads]\ninstall = \"bin/Install.exe\"\npacks = [\"data/base.pak\",\n 7]\n",
         "line 5: payloads\\.packs\\[1\\] must be a string \\(a file name\\), not an integer"},
        {"output = \"x.exe\"\n[payloads]\ninstall = \"bin/Install.exe\"\n[version]\nProductName = 1.5\n",
         "line 5: version\\.ProductName must be a string, not a floating-point number"},
        {"[payloads]\ninstall = \"bin/Install.exe\"\n", "no output"},
        {"output = \"x.exe\"\n", "no payloads\\.install"},
        {"output = \"x.exe\"\noutput = \"y.exe\"\n", "line 2: .*output"},
        {"output = \"x.exe\n", "line 1: "},
        {"output = \"x.exe\"\n\n\xC3\xA9 = 1\n", "line 3: a character that is not ASCII outside a string"},
        {"output = \"x.exe\" \xEF\xBB\xBB\n", "line 1: a character that is not ASCII outside a string"},
        {"output = \"\"\"\nx\"\"\"\nlevel = \xC2\xA0 1\n", "line 3: a character that is not ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(project_ / "bad.toml", c.text);
        ToolOutcome o = run_({"build", P("bad.toml")});
        EXPECT_EQ(o.status, 2) << o.output;
        EXPECT_TRUE(std::regex_search(o.output, std::regex("^packboot: cannot use project file .*bad\\.toml: " +
                                                           std::string(c.pattern))))
            << o.output;
        EXPECT_FALSE(fs::exists(project_ / "x.exe"));
    }
    ToolOutcome missing = run_({"build", P("none.toml")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(std::regex_search(missing.output, std::regex("cannot use project file .*none\\.toml: ")))
        << missing.output;
}

// Characters beyond ASCII where TOML allows them: in every kind of string,
// in comments, in quoted keys, after a byte-order mark. Hunts: the check
// that keeps such characters elsewhere from the parser (see the faults
// above) refusing valid files, or counting lines wrongly after a string.
TEST_F(ProjectBuild, TextBeyondAsciiInStringsAndComments)
{
    const std::string payloads = "[payloads]\ninstall = \"bin/Install.exe\"\n";
    // Each text, and the name its output must end in.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"output = \"M\xC3\xBCller.exe\"  # f\xC3\xBCr Gr\xC3\xBC\xC3\x9F" "e\n" + payloads,
         "/M\xC3\xBCller.exe"},
        {"\xEF\xBB\xBFoutput = 'Gr\xC3\xBC\xC3\x9F" "e \\ \"q\".exe'\n" + payloads,
         "/Gr\xC3\xBC\xC3\x9F" "e \\ \"q\".exe"},
        {"output = \"\"\"\nM\xC3\xBCller\\\n  Spiele.exe\"\"\"\n" + payloads, "/M\xC3\xBCllerSpiele.exe"},
        {"output = '''\n\xE2\x80\x9Cq\\\"\xE2\x80\x9D''''\n" + payloads, "/\xE2\x80\x9Cq\\\"\xE2\x80\x9D'"},
        {"output = \"a\\\"\xC3\xA9\\\"\xF0\x9F\x98\x80.exe\"\n" + payloads, "/a\"\xC3\xA9\"\xF0\x9F\x98\x80.exe"},
    };
    for (const auto& [text, name] : texts) {
        SCOPED_TRACE(text);
        std::string error;
        auto inputs = ParseProjectText(text, P("p.toml"), error);
        ASSERT_TRUE(inputs.has_value()) << error;
        EXPECT_TRUE(inputs->output.size() >= name.size() &&
                    inputs->output.compare(inputs->output.size() - name.size(), name.size(), name) == 0)
            << inputs->output;
    }
    for (const char* bad : {"output = \"\xC3(\"\n", "output = '\xED\xA0\x80'\n", "# \xC0\xAF\n"}) {
        std::string error;
        EXPECT_FALSE(ParseProjectText(std::string(bad) + payloads, P("p.toml"), error));
        EXPECT_EQ(error, "line 1: the text is not UTF-8") << bad;
    }
    std::string error;
    auto quotedKey = ParseProjectText(
        "output = \"x.exe\"\n" + payloads + "[version]\n\"Stra\xC3\x9F" "e\" = \"\xC3\xA9t\xC3\xA9\"\n",
        P("p.toml"), error);
    ASSERT_TRUE(quotedKey) << error;
    ASSERT_EQ(quotedKey->versionTexts.size(), 1u);
    EXPECT_EQ(quotedKey->versionTexts[0].first, "Stra\xC3\x9F" "e");
    // A fault after a multi-line string is reported on its own line.
    EXPECT_FALSE(ParseProjectText("output = \"\"\"a\n\nb\"\"\"\nlevle = 1\n" + payloads, P("p.toml"), error));
    EXPECT_EQ(error, "line 4: unknown key levle");
}

// The command line overrides the project option by option: -o, a named
// payload, the packs (all of them), one version text (the others stay),
// and the level. Hunts: the project winning over the command line, or a
// list option merged instead of replaced.
TEST_F(ProjectBuild, CommandLineOverridesTheProject)
{
    const std::string otherInstaller = Read(project_ / "bin/UnInstall.exe");
    WriteText(project_ / "other.bin", otherInstaller);
    WriteText(project_ / "only.pak", "the only pack");
    ToolOutcome build = RunInProcess({"build", P("setup.toml"), "-q", "-o", P("override.exe"),
                                      "--install", P("other.bin"), "--pack", P("only.pak"),
                                      "--version", "ProductName=Overridden", "--level", "1"});
    ASSERT_EQ(build.status, 0) << build.output;
    EXPECT_FALSE(fs::exists(project_ / "out/setup.exe"));
    ASSERT_EQ(RunInProcess({"extract", P("override.exe"), P("staged")}).status, 0);
    EXPECT_TRUE(Read(project_ / "staged/Install.exe") == otherInstaller);
    EXPECT_EQ(Read(project_ / "staged/1"), "the only pack");
    EXPECT_FALSE(fs::exists(project_ / "staged/2"));
    EXPECT_EQ(Read(project_ / "staged/Settings"), Read(project_ / "Settings"));
    auto texts = VersionTexts(project_ / "override.exe");
    EXPECT_EQ(texts["ProductName"], "Overridden");
    EXPECT_EQ(texts["CompanyName"], "Example Ltd");
    // Level 1 against the project's 9: a different (greedy) encoding.
    ToolOutcome best = RunInProcess({"build", P("setup.toml"), "-q", "-o", P("best.exe"), "--install",
                                     P("other.bin"), "--pack", P("only.pak"), "--version",
                                     "ProductName=Overridden"});
    ASSERT_EQ(best.status, 0) << best.output;
    EXPECT_TRUE(Read(project_ / "best.exe") != Read(project_ / "override.exe"));
    ToolOutcome both = RunInProcess({"build", P("setup.toml"), "--from", P("bin")});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(std::regex_search(both.output, std::regex("a project file and --from exclude each other")))
        << both.output;
}

// --from DIR takes the folder as the bootstrap stages it, names matched
// without regard to case, and builds the same bytes as the flags would
// (both at the default level). Faulty folders name the fault. Hunts: a pack after a gap
// silently dropped, a second spelling of one name picked at random, a
// stray file staged.
TEST_P(ProjectBuildGolden, PayloadFolder)
{
    const fs::path folder = root_ / "folder";
    WriteText(folder / "INSTALL.EXE", Read(project_ / "bin/Install.exe"));
    WriteText(folder / "settings", Read(project_ / "Settings"));
    WriteText(folder / "Logo.Bmp", Read(project_ / "art/logo.bmp"));
    WriteText(folder / "1", "pack one");
    WriteText(folder / "2", "pack two");
    WriteText(folder / "notes.txt", "not a payload");
    ToolOutcome from = run_({"build", "--from", folder.string(), "--stub", P("bootstrap-stub.exe"),
                                     "--version", "ProductName=From", "-o", P("from.exe")});
    ASSERT_EQ(from.status, 0) << from.output;
    EXPECT_TRUE(std::regex_search(from.output, std::regex("warning: payload folder .*folder: notes\\.txt is not a file the "
                                                          "bootstrap stages; left out")))
        << from.output;
    ToolOutcome flags = run_(
        {"build", "-q", "--stub", P("bootstrap-stub.exe"), "--install", (folder / "INSTALL.EXE").string(),
         "--settings", (folder / "settings").string(), "--logo", (folder / "Logo.Bmp").string(), "--pack",
         (folder / "1").string(), "--pack", (folder / "2").string(), "--version", "ProductName=From",
         "-o", P("flags.exe")});
    ASSERT_EQ(flags.status, 0) << flags.output;
    EXPECT_TRUE(Read(project_ / "from.exe") == Read(project_ / "flags.exe"));

    struct Case {
        std::vector<std::string> add;  // files added to a copy of the folder
        const char* pattern;
    };
    const std::vector<Case> cases = {
        {{"4"}, "pack 4 is there but 3 is missing"},
        {{"Settings"}, "Settings and settings name the same payload"},
        {{"3", "05"}, "^packboot: cannot use payload folder .*: 05 is not a pack name: packs are named 1, 2, "
                      "\\.\\.\\. in plain decimal, without leading zeros\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const fs::path copy = root_ / "copy";
        fs::remove_all(copy);
        fs::copy(folder, copy);
        for (const std::string& name : c.add)
            WriteText(copy / name, name);
        ToolOutcome o = run_({"build", "--from", copy.string(), "--stub",
                                      P("bootstrap-stub.exe"), "-o", P("copy.exe")});
        EXPECT_TRUE(std::regex_search(o.output, std::regex(c.pattern))) << o.output;
    }
    fs::remove(folder / "INSTALL.EXE");
    ToolOutcome noInstaller = run_({"build", "--from", folder.string(), "--stub",
                                            P("bootstrap-stub.exe"), "-o", P("none.exe")});
    EXPECT_EQ(noInstaller.status, 2);
    EXPECT_TRUE(std::regex_search(noInstaller.output,
                                  std::regex("cannot use payload folder .*folder: no Install\\.exe")))
        << noInstaller.output;
    ToolOutcome notAFolder = run_({"build", "--from", P("Settings"), "-o", P("none.exe")});
    EXPECT_EQ(notAFolder.status, 2);
    EXPECT_TRUE(std::regex_search(notAFolder.output, std::regex("Settings: not a folder"))) << notAFolder.output;
    EXPECT_FALSE(fs::exists(project_ / "none.exe"));
}

// A project file without a level key builds at the default level, as the
// flags and a folder do: the bytes of a flags build with no level, and not
// those of level 9. Hunts: a project route whose default level is another
// (9) than the other routes' (5).
TEST_P(ProjectBuildGolden, ProjectWithoutLevelBuildsAtTheDefault)
{
    // Settings whose encoding differs between the default level and 9, so
    // the two levels are told apart by the bytes.
    std::string settings;
    uint32_t seed = 12345;
    for (int i = 0; i < 6000; i++) {
        seed = seed * 1103515245u + 12345u;
        settings += "key" + std::to_string((seed >> 16) % 97) + " = value" + std::to_string((seed >> 8) % 13) + "\n";
    }
    WriteText(project_ / "levels/Settings", settings);
    WriteText(project_ / "levels/p.toml", "output = \"default.exe\"\nstub = \"../bootstrap-stub.exe\"\n"
                                          "[payloads]\ninstall = \"../bin/Install.exe\"\nsettings = \"Settings\"\n");
    const std::vector<std::string> flags = {"build", "-q", "--stub", P("bootstrap-stub.exe"), "--install",
                                            P("bin/Install.exe"), "--settings", P("levels/Settings")};
    struct Case {
        std::vector<std::string> args;  // a build
        const char* output;             // what it writes, in levels/
    };
    std::vector<Case> cases = {
        {{"build", "-q", P("levels/p.toml")}, "default.exe"},
        {flags, "flags.exe"},
        {flags, "flags-9.exe"},
    };
    cases[1].args.insert(cases[1].args.end(), {"-o", P("levels/flags.exe")});
    cases[2].args.insert(cases[2].args.end(), {"--level", "9", "-o", P("levels/flags-9.exe")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ToolOutcome o = run_(c.args);
        ASSERT_EQ(o.status, 0) << o.output;
    }
    const std::string project = Read(project_ / "levels/default.exe");
    EXPECT_TRUE(project == Read(project_ / "levels/flags.exe")) << "the project's default level is not the flags'";
    EXPECT_TRUE(project != Read(project_ / "levels/flags-9.exe")) << "levels 5 and 9 give the same bytes here";
}

INSTANTIATE_TEST_SUITE_P(Runners, ProjectBuildGolden, tooltest::Runners(), tooltest::RunnerParamName);

// Without --stub a build takes bootstrap-stub.exe beside the executable, or
// from ../share/packboot/ of an installed prefix; with neither it says that
// --stub is required. Hunts: a stub looked up in the current folder, or in
// a prefix fixed at build time (a moved prefix would lose it).
TEST_F(ProjectBuild, InstalledStubIsFoundFromTheExecutable)
{
    const fs::path beside = root_ / "beside", prefix = root_ / "moved prefix";
    WriteText(beside / "packboot", "");
    WriteText(beside / kStubName, "stub");
    WriteText(prefix / "bin/packboot", "");
    WriteText(prefix / "share/packboot" / kStubName, "stub");
    WriteText(root_ / "bare/packboot", "");
    EXPECT_EQ(FindInstalledStub((beside / "packboot").string()), (beside / kStubName).string());
    EXPECT_EQ(FindInstalledStub((prefix / "bin/packboot").string()),
              (prefix / "share/packboot" / kStubName).string());
    EXPECT_EQ(FindInstalledStub((root_ / "bare/packboot").string()), "");
    // In-process the executable is this test, which has no stub beside it.
    fs::current_path(project_);
    ToolOutcome o = RunInProcess({"build", "--install", P("bin/Install.exe"), "-o", P("x.exe")});
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(std::regex_search(o.output, std::regex("--stub is required: no bootstrap-stub\\.exe beside packboot")))
        << o.output;
}

}  // namespace
}  // namespace packboot
