// The whole bootstrap.exe under Wine with the sample payloads: a child with
// its own temporary folder runs it, and the demo installer it starts reports
// what it found beside itself in the workspace. The workspace is removed
// after the installer ends, so the report, not the folder, is the evidence.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "tests/win/win_test_support.h"

namespace {

std::string ReadOrFail(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(wintest::ReadWholeFile(path, &bytes)) << path;
    return bytes;
}

// The line the demo installer writes for a file: name, size, CRC-32.
std::string FileLine(const std::string& name, const std::string& bytes)
{
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X",
                  Crc32(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    return "file " + name + " " + std::to_string(bytes.size()) + " " + crc;
}

// Hunts: a named payload not staged, staged under the wrong name or case,
// or not byte-identical after packing at build time and unpacking in the
// bootstrap (logo, installer, settings and uninstaller are all compressed);
// pack 1 not staged raw; the workspace elsewhere than directly in the
// temporary folder; the installer run from another folder.
TEST(SampleBootstrap, StagesEveryPayloadByteIdenticalToItsSource)
{
    BuildCrc32Table();
    const std::string folder = wintest::MakeTestFolder("payloads");
    ASSERT_FALSE(folder.empty());
    const std::string temp = folder + "temp\\";
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    const std::string report = folder + "report.txt";
    const std::string bin = wintest::HostPath(PACKBOOT_BIN_DIR) + "\\";
    const std::string samples = wintest::HostPath(PACKBOOT_SOURCE_DIR) + "\\samples\\";

    const std::string program = bin + "bootstrap.exe";
    wintest::ChildResult child = wintest::RunChild(
        program, "\"" + program + "\"",
        {{"TMP", temp}, {"TEMP", temp}, {"PACKBOOT_DEMO_REPORT", report}, {"PACKBOOT_DEMO_EXIT", ""}},
        "", 60000);
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0u);

    const std::vector<std::string> lines = wintest::Lines(ReadOrFail(report));
    ASSERT_FALSE(lines.empty()) << "the demo installer wrote no report";

    // Every file beside the installer, in the report's order (sorted by byte
    // value): nothing missing, nothing extra.
    const std::string settings = ReadOrFail(samples + "Settings");
    const std::vector<std::string> expected = {
        FileLine("1", ReadOrFail(samples + "pack1.bin")),
        FileLine("Install.exe", ReadOrFail(bin + "demo-installer.exe")),
        FileLine("Settings", settings),
        FileLine("UnInstall.exe", ReadOrFail(bin + "demo-uninstaller.exe")),
        FileLine("logo.bmp", ReadOrFail(samples + "logo.bmp")),
    };
    std::vector<std::string> fileLines;
    std::string folderLine, workingLine;
    for (const std::string& line : lines) {
        if (line.rfind("file ", 0) == 0)
            fileLines.push_back(line);
        if (line.rfind("folder: ", 0) == 0)
            folderLine = line.substr(8);
        if (line.rfind("working directory: ", 0) == 0)
            workingLine = line.substr(19);
    }
    EXPECT_EQ(fileLines, expected);
    EXPECT_EQ(lines.back(), "result: all payloads present");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "settings: " + settings.substr(0, settings.find('\n'))),
              lines.end());

    // Directly inside the child's temporary folder, named "~PB...", and the
    // installer's working directory.
    EXPECT_EQ(folderLine.rfind(temp + "~PB", 0), 0u) << folderLine;
    EXPECT_EQ(folderLine.find('\\', temp.size()), std::string::npos) << folderLine;
    EXPECT_TRUE(lstrcmpiA(workingLine.c_str(), folderLine.c_str()) == 0) << workingLine;

    EXPECT_TRUE(wintest::RemoveTree(folder));
}

}  // namespace
