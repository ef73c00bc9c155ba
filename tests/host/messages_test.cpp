// The messages that name their fix, as one golden table: each row is a
// slip a publisher makes, with the exact lines the tool must print for it.
// The table runs in-process, on the packboot executable and, in the
// Windows tool tree, on packboot.exe under 64-bit Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pe_test_support.h"
#include "tests/host/tool_folder.h"
#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"

namespace packboot {
namespace {

namespace fs = std::filesystem;

// An expected line: "{dir}" stands for the test's folder, "{n}" for a
// number, "{any}" for any text; everything else is literal.
std::regex LinePattern(const std::string& expected, const std::string& dir)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    std::string pattern;
    for (size_t i = 0; i < expected.size();) {
        if (expected.compare(i, 5, "{dir}") == 0) {
            pattern += std::regex_replace(dir, special, R"(\$&)");
            i += 5;
        } else if (expected.compare(i, 3, "{n}") == 0) {
            pattern += "[0-9]+";
            i += 3;
        } else if (expected.compare(i, 5, "{any}") == 0) {
            pattern += ".*";
            i += 5;
        } else {
            pattern += std::regex_replace(std::string(1, expected[i]), special, R"(\$&)");
            i++;
        }
    }
    return std::regex(pattern);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class MessageRows : public test::ToolFolder {
protected:
    void WriteInputs() override
    {
        fs::create_directories(folder_ / "bin");
        test::WriteBytes(folder_ / "bin/Install.exe", petest::BuiltProgram("demo-installer.exe"));
    }

    void WriteText(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    // One run and the lines it must print (stdout then stderr): each as a
    // whole line, in this order; with only, no other line.
    struct Row {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;
        bool only = true;
    };

    void ExpectRows(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(Joined(row.args));
            const tooltest::ToolOutcome o = run_(row.args);
            EXPECT_EQ(o.status, row.status) << o.output;
            const std::vector<std::string> printed = Lines(o.output);
            size_t at = 0;
            for (const std::string& expected : row.lines) {
                const std::regex pattern = LinePattern(expected, folder_.string());
                while (at < printed.size() && !std::regex_match(printed[at], pattern))
                    at++;
                EXPECT_LT(at, printed.size()) << "no line " << expected << " in:\n" << o.output;
                at = std::min(at + 1, printed.size());
            }
            if (row.only)
                EXPECT_EQ(printed.size(), row.lines.size()) << o.output;
        }
    }
};

// Hunts: a near-miss option or command without its suggestion, or
// followed by the whole usage line; a suggestion for a word near no
// option; the usage line lost where no suggestion helps.
TEST_P(MessageRows, NearMissesNameTheOptionOrCommand)
{
    ExpectRows({
        {Build({"--installer", Path("Install.exe"), "-o", Path("x.exe")}), 2,
         {"packboot: unknown option --installer; did you mean --install?"}},
        {Build({"--packs", Path("Install.exe"), "-o", Path("x.exe")}), 2,
         {"packboot: unknown option --packs; did you mean --pack?"}},
        {Build({"--output-file", Path("x.exe")}), 2,
         {"packboot: unknown option --output-file; did you mean --output?"}},
        {Build({"--output-file=" + Path("x.exe")}), 2,
         {"packboot: unknown option --output-file; did you mean --output?"}},
        {{"list", Path("x.exe"), "--jsno"}, 2, {"packboot: unknown option --jsno; did you mean --json?"}},
        {{"biuld", "--install", Path("Install.exe")}, 2, {"packboot: unknown command biuld; did you mean build?"}},
        {{"lsit", Path("x.exe")}, 2, {"packboot: unknown command lsit; did you mean list?"}},
        {{"help", "verfiy"}, 2, {"packboot: unknown command verfiy; did you mean verify?"}},
        {Build({"--frobnicate", "-o", Path("x.exe")}), 2,
         {"packboot: unknown option --frobnicate", "usage: packboot build {any}"}},
        {{"frobnicate"}, 2, {"packboot: unknown command frobnicate", "usage: packboot COMMAND [ARGS...]"}, false},
    });
}

// Hunts: the parser's own words for an unquoted file name or a Windows
// path in double quotes (no line, no fix); a swapped-letter version key
// that passes without a warning, or whose hint from a project file names
// the command-line spelling and no line; a missing output folder reported
// as a missing file; a loader-limit refusal with no way forward.
TEST_P(MessageRows, FaultsSayTheFix)
{
    const std::string payloads = "[payloads]\n";
    WriteText("unquoted.toml", "output = \"out.exe\"\n" + payloads + "install = bin/Install.exe\n");
    WriteText("commented.toml", "output = \"out.exe\"\n" + payloads + "install = bin/Install.exe  # the setup\n");
    WriteText("backslash.toml", "output = \"out.exe\"\n" + payloads + "install = \"bin\\Install.exe\"\n");
    WriteText("keys.toml", "output = \"keys.exe\"\nstub = \"stub.exe\"\n" + payloads +
                               "install = \"Install.exe\"\n[version]\nFileVersoin = \"1.2.0.0\"\n");
    {
        std::ofstream(folder_ / "huge.pak").close();
        fs::resize_file(folder_ / "huge.pak", uint64_t(2) << 30);
    }
    ExpectRows({
        {{"build", Path("unquoted.toml")}, 2,
         {"packboot: cannot use project file {dir}/unquoted.toml: line 3: the value of install needs quotes: "
          "install = 'bin/Install.exe'"}},
        {{"build", Path("commented.toml")}, 2,
         {"packboot: cannot use project file {dir}/commented.toml: line 3: the value of install needs quotes: "
          "install = 'bin/Install.exe'"}},
        {{"build", Path("backslash.toml")}, 2,
         {"packboot: cannot use project file {dir}/backslash.toml: line 3: in double quotes each \\ starts an "
          "escape; write the path in single quotes, install = 'bin\\Install.exe', or with / for \\"}},
        {Build({"--version-text", "ProdcutName=Demo", "-o", Path("swap.exe")}), 0,
         {"packboot: warning: version text ProdcutName is not a key Windows shows; did you mean ProductName? "
          "(--version-text ProductName=...)"},
         false},
        {{"build", Path("keys.toml")}, 0,
         {"packboot: warning: {dir}/keys.toml line 6: version text FileVersoin is not a key Windows shows; "
          "did you mean FileVersion? (FileVersion = \"...\" in [version])"},
         false},
        {Build({"-o", Path("nodir/x.exe")}), 2,
         {"packboot: cannot write {dir}/nodir/x.exe: its folder {dir}/nodir does not exist"}, false},
        {Build({"--pack", Path("huge.pak"), "-o", Path("huge.exe")}), 1,
         {"packboot: cannot build {dir}/huge.exe: Windows would not start it: its image of at least {n} bytes "
          "and its unpack buffer of {n} bytes are more than the 1610612736 bytes a 32-bit program can take for "
          "them; carry fewer or smaller packs, or ship the largest beside the bootstrap for the installer to read"}},
    });
    EXPECT_FALSE(fs::exists(folder_ / "huge.exe"));
    EXPECT_FALSE(fs::exists(folder_ / "nodir"));
}

// Hunts: list refusing the stub a publisher is about to build on (or
// showing it as a bootstrap with payloads), a stub listed without its
// icon, manifest or texts; verify or list --check passing a stub; list
// taking any program without payloads for a stub.
TEST_P(MessageRows, ListShowsAStubAndVerifyRefusesIt)
{
    ExpectRows({
        {{"list", Path("stub.exe")}, 0,
         {"a Packboot stub: no payloads (packboot build adds them to a copy, with this icon, manifest and "
          "version texts unless it replaces them)",
          "", "signature: none", "icon: {n}x{n} {n}-bit{any}", "manifest: {n} bytes",
          "version text CompanyName: Packboot", "version text FileDescription: Packboot installer bootstrap",
          "version text FileVersion: {n}.{n}.{n}.{n}", "version text ProductName: Packboot",
          "version text ProductVersion: {n}.{n}.{n}.{n}"}},
        {{"list", "--json", Path("stub.exe")}, 0, {"{any}\"format\": 1,{any}", "{any}\"stub\": true,{any}"}, false},
        {{"verify", Path("stub.exe")}, 1,
         {"packboot: cannot verify {dir}/stub.exe: not a Packboot bootstrap (it carries no payload resources)"}},
        {{"list", "--check", Path("stub.exe")}, 1,
         {"packboot: cannot list {dir}/stub.exe: not a Packboot bootstrap (it carries no payload resources)"}},
        {{"list", Path("Install.exe")}, 1,
         {"packboot: cannot list {dir}/Install.exe: not a Packboot bootstrap (it carries no payload resources)"}},
    });
}

INSTANTIATE_TEST_SUITE_P(Runners, MessageRows, tooltest::Runners(), tooltest::RunnerParamName);

}  // namespace
}  // namespace packboot
