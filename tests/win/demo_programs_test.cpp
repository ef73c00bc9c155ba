// The demo installer and uninstaller (samples/) as other tests and
// `make demo` drive them: PACKBOOT_DEMO_REPORT and PACKBOOT_DEMO_EXIT, the
// report's lines, and the payloads it reports missing. Real child processes
// under Wine, each in a fresh folder holding copies of the programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/win/win_test_support.h"

namespace {

std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

struct DemoRow {
    const char* label;
    std::vector<std::string> beside;   // files put beside Install.exe (content = name)
    std::string exitValue;             // PACKBOOT_DEMO_EXIT; "" = not set
    DWORD exitCode;                    // expected exit code
    std::vector<std::string> missing;  // expected "missing" lines, in order
    std::string settingsLine;          // expected "settings:" line
};

// Hunts: a payload reported present that is not there (or the reverse), a
// result line that disagrees with the missing lines, Settings read from
// elsewhere than beside the installer, PACKBOOT_DEMO_EXIT ignored, or a
// window shown although a report file was asked for (the child would not
// end within the timeout).
TEST(DemoInstaller, ReportsWhatIsBesideItAndEndsWithTheAskedStatus)
{
    const std::string bin = wintest::HostPath(PACKBOOT_BIN_DIR) + "\\";
    std::string installer;
    ASSERT_TRUE(wintest::ReadWholeFile(bin + "demo-installer.exe", &installer));
    const std::vector<DemoRow> rows = {
        {"everything there", {"logo.bmp", "Settings", "UnInstall.exe", "1"}, "", 0, {},
         "settings: Settings"},
        {"only the installer", {}, "7", 7,
         {"missing logo.bmp", "missing Settings", "missing UnInstall.exe", "missing 1"},
         "settings: (none)"},
        {"pack 2 without pack 1", {"logo.bmp", "Settings", "UnInstall.exe", "2"}, "-1", DWORD(-1),
         {"missing 1"}, "settings: Settings"},
    };
    for (const DemoRow& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string folder = wintest::MakeTestFolder("demo");
        ASSERT_FALSE(folder.empty());
        const std::string program = folder + "Install.exe";
        ASSERT_TRUE(wintest::WriteWholeFile(program, installer));
        for (const std::string& name : row.beside)
            ASSERT_TRUE(wintest::WriteWholeFile(folder + name, name + "\r\nsecond line\r\n"));
        const std::string report = folder + "report.txt";
        wintest::ChildResult child =
            wintest::RunChild(program, "\"" + program + "\" ignored argument",
                              {{"PACKBOOT_DEMO_REPORT", report}, {"PACKBOOT_DEMO_EXIT", row.exitValue}},
                              folder, 30000);
        ASSERT_TRUE(child.started);
        ASSERT_TRUE(child.finished);
        EXPECT_EQ(child.exitCode, row.exitCode);

        std::string text;
        ASSERT_TRUE(wintest::ReadWholeFile(report, &text));
        const std::vector<std::string> lines = wintest::Lines(text);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0], "installer: " + program);
        EXPECT_EQ(lines[1], "folder: " + folder.substr(0, folder.size() - 1));
        EXPECT_EQ(lines[3], "command line: \"" + program + "\" ignored argument");
        EXPECT_EQ(WithPrefix(lines, "missing "), row.missing);
        EXPECT_EQ(WithPrefix(lines, "settings: "), std::vector<std::string>{row.settingsLine});
        EXPECT_EQ(lines.back(), row.missing.empty() ? "result: all payloads present"
                                                    : "result: payloads missing");
        EXPECT_EQ(WithPrefix(lines, "file ").size(), row.beside.size() + 1);
        EXPECT_TRUE(wintest::RemoveTree(folder));
    }
}

// Hunts: an uninstaller that shows a window under PACKBOOT_DEMO_REPORT or
// ignores PACKBOOT_DEMO_EXIT.
TEST(DemoUninstaller, ReportsThatThereIsNothingToRemove)
{
    const std::string folder = wintest::MakeTestFolder("demo");
    ASSERT_FALSE(folder.empty());
    const std::string program = wintest::HostPath(PACKBOOT_BIN_DIR) + "\\demo-uninstaller.exe";
    const std::string report = folder + "report.txt";
    wintest::ChildResult child = wintest::RunChild(
        program, "\"" + program + "\"", {{"PACKBOOT_DEMO_REPORT", report}, {"PACKBOOT_DEMO_EXIT", "3"}},
        folder, 30000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 3u);
    std::string text;
    ASSERT_TRUE(wintest::ReadWholeFile(report, &text));
    EXPECT_EQ(wintest::Lines(text), (std::vector<std::string>{"uninstaller: " + program,
                                                      "result: nothing to remove"}));
    EXPECT_TRUE(wintest::RemoveTree(folder));
}

}  // namespace
