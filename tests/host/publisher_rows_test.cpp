// A publisher's release, end to end, as one golden table: each row is a
// step of a release with the exit status and output it must give, and its
// comment names the fault it hunts. The table runs in-process, on the
// packboot executable and, in the Windows tool tree, on packboot.exe under
// 64-bit Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/pe_test_support.h"
#include "tests/host/tool_folder.h"
#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"
#include "tools/text/printable.h"

namespace packboot {
namespace {

namespace fs = std::filesystem;

class PublisherRows : public test::ToolFolder {
protected:
    std::vector<uint8_t> Installer() const override { return petest::SignedBuiltProgram("demo-installer.exe"); }
    void WriteInputs() override { test::WriteBytes(folder_ / "product.ico", petest::SmallIconFile()); }

    void WriteText(const std::string& name, const std::string& text) const
    {
        fs::create_directories((folder_ / name).parent_path());
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    // The installer with a 16-bit field of its headers changed.
    void WriteChangedInstaller(const std::string& name, size_t offsetFromPe, uint16_t value, bool orIn) const
    {
        std::vector<uint8_t> program = installer_;
        const size_t at = pe::Get32(program, 0x3C) + offsetFromPe;
        pe::Put16(program, at, uint16_t(orIn ? pe::Get16(program, at) | value : value));
        test::WriteBytes(folder_ / name, program);
    }

    // One run of the tool and what it must show.
    struct ToolRow {
        std::vector<std::string> args;
        int status;
        const char* pattern;      // ECMAScript regex searched in stdout + stderr
        const char* absent = "";  // a regex that must not match; "" for none
    };

    void ExpectRows(const std::vector<ToolRow>& rows)
    {
        for (const ToolRow& row : rows) {
            SCOPED_TRACE(Joined(row.args));
            const tooltest::ToolOutcome o = run_(row.args);
            EXPECT_EQ(o.status, row.status) << o.output;
            EXPECT_TRUE(std::regex_search(o.output, std::regex(row.pattern))) << o.output;
            if (*row.absent != '\0')
                EXPECT_FALSE(std::regex_search(o.output, std::regex(row.absent))) << o.output;
        }
    }
};

// Hunts: each slip of the table below coming back (a refusal that exits 0,
// a silent build that ships Packboot's name, an error without its line, a
// route that behaves unlike the others), on either tool.
TEST_P(PublisherRows, EachStepSaysWhatItDid)
{
    WriteChangedInstaller("x64.exe", 4, 0x8664, false);                 // COFF Machine: x64
    WriteChangedInstaller("library.dll", 4 + 18, 0x2000, true);         // COFF Characteristics: DLL
    fs::create_directories(folder_ / "noinst");
    fs::create_directories(folder_ / "files");
    test::WriteBytes(folder_ / "files/Install.exe", installer_);
    WriteText("files/1", "pack one");
    WriteText("zeros/1", "pack one");
    WriteText("zeros/02", "pack two?");
    test::WriteBytes(folder_ / "zeros/Install.exe", installer_);
    const std::string payloads = "[payloads]\ninstall = \"Install.exe\"\n";
    WriteText("nofolder.toml", "output = \"outt/toml.exe\"\n" + payloads);
    WriteText("open.toml", "output = \"x.exe\"\n[version]\nProductName = \"Demo\nCompanyName = \"M\"\n" + payloads);
    WriteText("noinstall.toml", "output = \"p.exe\"\nstub = \"stub.exe\"\n");
    const std::string icon = "--icon=" + Path("product.ico");
    const std::string named = "--version-text=ProductName=Demo";

    const std::vector<ToolRow> rows = {
        // Hunts: "help --help" taken for a command named --help
        {{"help", "--help"}, 0, "^usage: packboot COMMAND", ""},
        // Hunts: "help -h" taken for a command named -h
        {{"help", "-h"}, 0, "^usage: packboot COMMAND", ""},
        // Hunts: a bootstrap that keeps Packboot's icon and texts without a word
        {Build({"-o", Path("plain.exe")}), 0,
         "warning: the output keeps the stub's own icon[^\n]*--icon[^\n]*\n"
         "packboot: warning: the output keeps the stub's own version texts[^\n]*--version-text",
         ""},
        {Build({"-o", Path("own.exe"), icon, named}), 0, "built .*own\\.exe", "stub's own"},
        // Hunts: an x64-only installer taken without a warning
        {{"build", "--stub", Path("stub.exe"), "--install", Path("x64.exe"), "-o", Path("x64-out.exe"), icon, named}, 0,
         "warning: install .*x64\\.exe is a program for x64 only: it will not start on 32-bit Windows", ""},
        // Hunts: a DLL taken as the installer
        {{"build", "--stub", Path("stub.exe"), "--install", Path("library.dll"), "-o", Path("dll-out.exe")}, 1,
         "^packboot: cannot use install .*library\\.dll: it is a DLL, which Windows does not start[^\n]*\n$", ""},
        // Hunts: a folder without Install.exe refused when --install gives one
        {{"build", "--stub", Path("stub.exe"), "--from", Path("noinst"), "--install", Path("Install.exe"), "-o",
          Path("filled.exe"), icon, named},
         0, "built .*filled\\.exe", "warning"},
        // Hunts: a pack name with a leading zero left out with exit 0
        {{"build", "--stub", Path("stub.exe"), "--from", Path("zeros"), "-o", Path("zeros.exe")}, 2,
         "^packboot: cannot use payload folder .*zeros: 02 is not a pack name[^\n]*\n$", ""},
        // Hunts: an output inside the payload folder it is built from
        {{"build", "--stub", Path("stub.exe"), "--from", Path("files"), "-o", Path("files/setup.exe")}, 2,
         "^packboot: cannot write .*files/setup\\.exe: it is inside the payload folder", ""},
        // Hunts: a version key that misses a standard one by its case, taken silently
        {Build({"-o", Path("case.exe"), icon, "--version-text", "Productname=Demo"}), 0,
         "warning: version text Productname is not a key Windows shows; did you mean ProductName\\?", ""},
        // Hunts: a free-form FileVersion text that leaves no way to set the numbers
        {Build({"-o", Path("numbers.exe"), icon, "--version-text", "FileVersion=1.2 (Spezial)", "--file-version",
                "1.2.0.0"}),
         0, "built .*numbers\\.exe", "warning"},
        {Build({"-o", Path("numbers.exe"), "--file-version", "1.2"}), 2,
         "^packboot: --file-version needs four numbers 0 to 65535 such as 1\\.2\\.0\\.0, not 1\\.2\n", ""},
        // Hunts: a default level said differently by the compressing commands
        {{"build", "--help"}, 0, "--level N +[^\n]*\\(default: 5\\)", ""},
        {{"pack", "--help"}, 0, "--level N +[^\n]*\\(default: 5\\)", ""},
        {{"compress", "--help"}, 0, "--level N +[^\n]*\\(default: 5\\)", ""},
        // Hunts: a missing installer given another exit status on one route
        {{"build", "--stub", Path("stub.exe"), "-o", Path("none.exe")}, 2, "no --install", ""},
        {{"build", Path("noinstall.toml")}, 2, "no payloads\\.install: [^\n]*\\(or give --install\\)", ""},
        {{"build", "--stub", Path("stub.exe"), "--from", Path("noinst"), "-o", Path("none.exe")}, 2,
         "cannot use payload folder .*noinst: no Install\\.exe \\(put the installer there, or give --install\\)",
         ""},
        // the project file's installer may come from the command line
        {{"build", Path("noinstall.toml"), "--install", Path("Install.exe"), icon, named}, 0, "built .*p\\.exe", ""},
        // Hunts: an output folder that does not exist reported without its line
        {{"build", Path("nofolder.toml")}, 2,
         "^packboot: cannot use project file .*nofolder\\.toml: line 1: output: no such folder .*outt\n$", ""},
        // Hunts: a TOML parse error passed on in the parser's words
        {{"build", Path("open.toml")}, 2,
         "^packboot: cannot use project file .*open\\.toml: line 3: missing closing quote\n$", ""},
    };
    ExpectRows(rows);
    for (const char* refused : {"dll-out.exe", "zeros.exe", "files/setup.exe", "none.exe", "x.exe"})
        EXPECT_FALSE(fs::exists(folder_ / refused)) << refused;
}

// A project file's icon and stub are used unless the command line gives
// its own, and then the command line's are. Hunts: the project's icon or
// stub ignored (with or without an override), or an override ignored.
TEST_P(PublisherRows, ProjectIconAndStubGiveWayToOptions)
{
    // A second stub: a bootstrap built from the first, with texts of its
    // own, which a build from it keeps when it is given none.
    ASSERT_EQ(run_({"build", "-q", "--stub", Path("stub.exe"), "--install", Path("Install.exe"), "--version-text",
                    "CompanyName=Second Stub", "-o", Path("second-stub.exe")})
                  .status,
              0);
    std::vector<uint8_t> large = petest::SmallIconFile();
    large[6] = 32;  // the entry says 32x32: list shows what the group says
    large[7] = 32;
    test::WriteBytes(folder_ / "large.ico", large);
    WriteText("project.toml", "output = \"out.exe\"\nstub = \"second-stub.exe\"\nicon = \"product.ico\"\n"
                              "[payloads]\ninstall = \"Install.exe\"\n");
    struct Row {
        std::vector<std::string> more;  // options after the project file
        const char* icon;               // the icon line list must show
        const char* company;            // the CompanyName text list must show
    };
    const std::vector<Row> rows = {
        {{}, "icon: 16x16 [^,\n]*\n", "CompanyName: Second Stub"},
        {{"--icon", Path("large.ico")}, "icon: 32x32 [^,\n]*\n", "CompanyName: Second Stub"},
        {{"--stub", Path("stub.exe")}, "icon: 16x16 [^,\n]*\n", ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"build", "-q", Path("project.toml")};
        args.insert(args.end(), row.more.begin(), row.more.end());
        SCOPED_TRACE(args.size() > 3 ? args[3] : "project alone");
        fs::remove(folder_ / "out.exe");
        const tooltest::ToolOutcome built = run_(args);
        ASSERT_EQ(built.status, 0) << built.output;
        const tooltest::ToolOutcome listed = run_({"list", Path("out.exe")});
        EXPECT_TRUE(std::regex_search(listed.output, std::regex(row.icon))) << listed.output;
        if (*row.company != '\0')
            EXPECT_TRUE(std::regex_search(listed.output, std::regex(row.company))) << listed.output;
        else
            EXPECT_FALSE(std::regex_search(listed.output, std::regex("Second Stub"))) << listed.output;
    }
}

// A control character in a version text reaches list --json escaped, never
// raw (a raw tab or newline makes the JSON invalid). Hunts: a JSON string
// writer that escapes only quotes and backslashes.
TEST_P(PublisherRows, ControlCharactersInJsonStringsAreEscaped)
{
    ASSERT_EQ(run_({"build", "-q", "--stub", Path("stub.exe"), "--install", Path("Install.exe"), "--version-text",
                    "ProductName=Tab\there", "--version-text", "Comments=bell\a", "-o", Path("tab.exe")})
                  .status,
              0);
    const tooltest::ToolOutcome o = run_({"list", "--json", Path("tab.exe")});
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(std::regex_search(o.out, std::regex("\"Tab\\\\(t|u0009)here\""))) << o.out;
    EXPECT_NE(o.out.find("\"bell\\u0007\""), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\t'), std::string::npos) << "a raw tab in the JSON";
    EXPECT_EQ(o.out.find('\a'), std::string::npos) << "a raw bell in the JSON";
}

// Text output shows names as they are where the locale reads UTF-8, and
// escapes them otherwise; a control character is escaped under both, and
// so is a byte that is not UTF-8 (a path); JSON is the same under both.
// The locale is given as LC_ALL: in-process as the entry point reads it,
// to a program in its environment. Hunts: "M\xC3\xBCller" under a UTF-8
// locale, raw bytes under the C locale, an escape sequence or a line
// break passed to the terminal.
TEST_P(PublisherRows, NamesAsTheyAreUnderAUtf8Locale)
{
    const std::string out = Path("M\xC3\xBCller Spiele.exe");
    ASSERT_EQ(run_({"build", "-q", "--stub", Path("stub.exe"), "--install", Path("Install.exe"), "--version-text",
                    "ProductName=M\xC3\xBCller Spiele Demo", "--version-text", "Comments=red \x1B[31m\nline \xC2\x85 \xE2\x80\xAE",
                    "-o", out})
                  .status,
              0);
    // Listed under an ASCII name: Wine reads a program's arguments in the
    // charset of LC_ALL, so under "C" it would garble the name itself.
    const std::string demo = Path("demo.exe");
    fs::copy_file(out, demo);
    struct Row {
        const char* locale;
        std::vector<std::string> args;
        const char* pattern;
    };
    const std::vector<Row> rows = {
        {"C.UTF-8", {"list", demo}, "\nversion text ProductName: M\xC3\xBCller Spiele Demo\n"},
        {"de_DE.utf8", {"list", demo}, "\nversion text ProductName: M\xC3\xBCller Spiele Demo\n"},
        {"C", {"list", demo}, "\nversion text ProductName: M\\\\xC3\\\\xBCller Spiele Demo\n"},
        // ESC, a line feed, NEL (a C1 control) and a right-to-left override
        {"C.UTF-8", {"list", demo},
         "\nversion text Comments: red \\\\x1B\\[31m\\\\x0Aline \\\\xC2\\\\x85 \\\\xE2\\\\x80\\\\xAE\n"},
        {"C", {"list", demo}, "\nversion text Comments: red \\\\x1B\\[31m\\\\x0Aline \\\\xC2\\\\x85 \\\\xE2\\\\x80\\\\xAE\n"},
        {"C.UTF-8", {"verify", Path("M\xC3\xBCller \xFF.exe")}, "cannot read bootstrap .*/M\xC3\xBCller \\\\xFF\\.exe: "},
        {"C", {"verify", Path("M\xC3\xBCller \xFF.exe")}, "cannot read bootstrap .*/M\\\\xC3\\\\xBCller \\\\xFF\\.exe: "},
        {"C.UTF-8", {"list", "--json", demo}, "\"value\": \"M\xC3\xBCller Spiele Demo\""},
        {"C", {"list", "--json", demo}, "\"value\": \"M\xC3\xBCller Spiele Demo\""},
    };
    const bool inProcess = std::string(GetParam()) == "InProcess";
    for (const Row& row : rows) {
        if (!inProcess && row.args[0] == "verify" && std::getenv("PACKBOOT_TOOL_COMMAND") != nullptr &&
            std::string(std::getenv("PACKBOOT_TOOL_COMMAND")).find(".exe") != std::string::npos)
            continue;  // a Windows name cannot hold a byte that is not UTF-8
        SCOPED_TRACE(std::string(row.locale) + ": " + row.args[0]);
        tooltest::ToolOutcome o;
        if (inProcess) {
            std::FILE* stdoutFile = std::tmpfile();
            std::FILE* stderrFile = std::tmpfile();
            CommandIo io;
            io.out = stdoutFile;
            io.err = stderrFile;
            io.utf8Text = LocaleIsUtf8(row.locale, nullptr, nullptr);
            o.status = RunPackboot(row.args, io);
            o.output = tooltest::ReadBack(stdoutFile) + tooltest::ReadBack(stderrFile);
        } else {
            setenv("LC_ALL", row.locale, 1);
            o = run_(row.args);
            unsetenv("LC_ALL");
        }
        EXPECT_TRUE(std::regex_search(o.output, std::regex(row.pattern))) << o.output;
        EXPECT_EQ(o.output.find('\x1B'), std::string::npos) << "an escape sequence reached the terminal";
    }
}

// The locale's character set, as the entry point reads it from LC_ALL,
// LC_CTYPE and LANG. Hunts: LANG taken over LC_ALL, a charset spelt
// "utf8" or in capitals missed, a modifier (@euro) read as the charset.
TEST(LocaleIsUtf8, FirstSetVariableDecides)
{
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    };
    const Case cases[] = {
        {nullptr, nullptr, "C.UTF-8", true},     {nullptr, nullptr, "de_DE.utf8", true},
        {nullptr, nullptr, "en_US.UTF-8@euro", true}, {nullptr, nullptr, "de_DE.ISO-8859-1", false},
        {nullptr, nullptr, "C", false},          {nullptr, nullptr, nullptr, false},
        {"C", nullptr, "C.UTF-8", false},        {"", "C.UTF-8", "C", true},
        {nullptr, "POSIX", "C.UTF-8", false},    {"de_DE.UTF8", "C", "C", true},
        {nullptr, nullptr, "de_DE@euro", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        EXPECT_EQ(LocaleIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
    }
}

// A bootstrap that fails its check says why on the last line, and verify
// and list --check agree. Hunts: "2 packed payloads ok, 0 bad" and exit 1
// with no line that says why, JSON with "problem": "" on a failed check,
// list --check passing a file verify fails (one without INSTALL).
TEST_P(PublisherRows, AFailedCheckSaysWhyOnItsLastLine)
{
    ASSERT_EQ(run_({"build", "-q", "--stub", Path("stub.exe"), "--install", Path("Install.exe"), "--settings",
                    Path("Install.exe"), "-o", Path("good.exe")})
                  .status,
              0);
    // The same file with one byte of a payload's name changed.
    auto renamed = [&](const std::u16string& from, const char* file) {
        std::vector<uint8_t> bytes = test::ReadBytes(folder_ / "good.exe");
        const std::string needle(reinterpret_cast<const char*>(from.data()), from.size() * 2);
        const size_t at = std::string(bytes.begin(), bytes.end()).find(needle);
        ASSERT_NE(at, std::string::npos);
        bytes[at] = 'q';
        test::WriteBytes(folder_ / file, bytes);
    };
    renamed(u"SETTINGS", "qettings.exe");
    // A bootstrap whose settings are stored (bytes that do not compress),
    // with one of them changed in the file: the block fails its CRC-32.
    {
        std::vector<uint8_t> noise(4096);
        uint32_t state = 12345;
        for (uint8_t& byte : noise) {
            state = state * 1103515245u + 12345u;
            byte = uint8_t(state >> 24);
        }
        test::WriteBytes(folder_ / "noise.bin", noise);
        ASSERT_EQ(run_({"build", "-q", "--stub", Path("stub.exe"), "--install", Path("Install.exe"), "--settings",
                        Path("noise.bin"), "-o", Path("damaged.exe")})
                      .status,
                  0);
        std::vector<uint8_t> bytes = test::ReadBytes(folder_ / "damaged.exe");
        auto at = std::search(bytes.begin(), bytes.end(), noise.begin(), noise.end());
        ASSERT_NE(at, bytes.end());
        at[2048] ^= 0x01;
        test::WriteBytes(folder_ / "damaged.exe", bytes);
    }
    renamed(u"INSTALL", "qnstall.exe");
    const std::vector<ToolRow> rows = {
        {{"verify", Path("good.exe")}, 0, "2 packed payloads ok, 0 bad; 0 numbered packs\n$"},
        {{"list", "--check", Path("good.exe")}, 0, "payload digests: recorded for 2 payloads, all match\n"},
        {{"verify", Path("qettings.exe")}, 1,
         "\npackboot: check failed for .*qettings\\.exe: SETTINGS differs from the digest record; "
         "qETTINGS differs from the digest record\n$"},
        {{"verify", Path("qettings.exe")}, 1, " 0 bad; 0 numbered packs; 2 problems fail the check\n"},
        {{"list", "--check", Path("qettings.exe")}, 1,
         "\npackboot: check failed for .*qettings\\.exe: SETTINGS differs from the digest record; "
         "qETTINGS differs from the digest record\n$"},
        {{"verify", "--json", Path("qettings.exe")}, 1,
         "\"problems\": \\[\"SETTINGS differs from the digest record\", \"qETTINGS differs"},
        {{"list", "--check", "--json", Path("qettings.exe")}, 1,
         "\"problems\": \\[\"SETTINGS differs from the digest record\", \"qETTINGS differs"},
        {{"verify", Path("qnstall.exe")}, 1, "\npackboot: check failed for .*qnstall\\.exe: no INSTALL payload; "},
        {{"list", "--check", Path("qnstall.exe")}, 1,
         "\npackboot: check failed for .*qnstall\\.exe: no INSTALL payload; "},
        {{"list", "--json", Path("qnstall.exe")}, 0, "\"problems\": null"},
        {{"extract", Path("damaged.exe"), Path("staged")}, 1,
         "\npackboot: check failed for .*damaged\\.exe: [^\n]*payload SETTINGS is damaged[^\n]*\n$"},
        {{"verify", Path("damaged.exe")}, 1,
         "\npackboot: check failed for .*damaged\\.exe: [^\n]*payload SETTINGS is damaged[^\n]*\n$"},
    };
    ExpectRows(rows);
}

INSTANTIATE_TEST_SUITE_P(Runners, PublisherRows, tooltest::Runners(), tooltest::RunnerParamName);

}  // namespace
}  // namespace packboot
