// Bootstraps made by `packboot build` (on the host, at build time) read by
// the platform's own resource loader, and run whole under Wine next to the
// bootstrap.exe that the resource compiler made from the same payloads.
//
//   LOADER_CHECK_EXE  stub + the demo installer, Settings, logo.bmp, 17
//                     numbered packs, the icon, version texts (see
//                     tests/win/CMakeLists.txt)
//   BUILT_BOOTSTRAP   stub + the sample payloads, as bootstrap.exe carries
//   PACK_DIR          the folder holding pack1 ... pack17
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/packed_block.h"
#include "tests/win/win_test_support.h"

namespace {

const DWORD ChildTimeoutMs = 60000;  // a run that has not ended by then hangs
const int PackCount = 17;            // packs in LOADER_CHECK_EXE

std::string ReadHostFile(const std::string& unixPath)
{
    std::string bytes;
    EXPECT_TRUE(wintest::ReadWholeFile(wintest::HostPath(unixPath.c_str()), &bytes)) << unixPath;
    return bytes;
}

// A module loaded as data, freed when the test ends.
class DataModule {
public:
    explicit DataModule(const std::string& path)
        : module_(LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~DataModule()
    {
        if (module_ != NULL)
            FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }

    // The bytes of a resource as the loader finds it; found is false when
    // FindResourceA finds nothing.
    std::string Resource(const char* name, const char* type, bool* found) const
    {
        *found = false;
        HRSRC info = FindResourceA(module_, name, type);
        if (info == NULL)
            return "";
        HGLOBAL loaded = LoadResource(module_, info);
        const char* bytes = static_cast<const char*>(LockResource(loaded));
        if (bytes == NULL)
            return "";
        *found = true;
        return std::string(bytes, SizeofResource(module_, info));
    }

    // The languages the platform lists for a resource.
    std::vector<WORD> Languages(const char* name, const char* type) const
    {
        std::vector<WORD> languages;
        EnumResourceLanguagesA(module_, type, name, &AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
        return languages;
    }

private:
    static BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list)
    {
        reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
        return TRUE;
    }

    HMODULE module_;  // NULL when loading failed
};

// What a packed payload unpacks to: checked and filled as the bootstrap does.
std::string Unpack(const std::string& block)
{
    BuildCrc32Table();
    PackedHeader header;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.data());
    EXPECT_EQ(PackedOk, CheckPackedBlock(bytes, uint32_t(block.size()), &header));
    std::string out(header.unpackedLength, '\0');
    FillUnpacked(bytes, &header, reinterpret_cast<uint8_t*>(&out[0]));
    return out;
}

// The loader finds every payload by the name the bootstrap asks for, in
// the case it asks ("Logo" under "MyRes"), with the bytes packboot was
// given; packs past the ninth under their hexadecimal names; nothing under
// a number that was not built; every payload under the neutral language
// only, so no user's language settings choose among them. Hunts: names or
// types the loader cannot find (wrong case, wrong order in a table, broken
// name strings), data entries pointing at the wrong bytes, a payload under
// another language.
TEST(PackbootBuildOutput, PlatformLoaderFindsEveryPayload)
{
    DataModule module(wintest::HostPath(LOADER_CHECK_EXE));
    ASSERT_NE(module.get(), (HMODULE)NULL) << GetLastError();
    bool found = false;
    EXPECT_EQ(ReadHostFile(PACKBOOT_SOURCE_DIR "/samples/Settings"),
              Unpack(module.Resource("Settings", "MyRes", &found)));
    EXPECT_TRUE(found);
    EXPECT_EQ(ReadHostFile(PACKBOOT_SOURCE_DIR "/samples/logo.bmp"),
              Unpack(module.Resource("Logo", "MyRes", &found)));
    EXPECT_TRUE(found);
    module.Resource("Install", "MyRes", &found);
    EXPECT_TRUE(found);
    module.Resource("Uninstall", "MyRes", &found);
    EXPECT_FALSE(found) << "Uninstall was not given to packboot build";
    for (int n = 1; n <= PackCount + 1; n++) {
        char name[16];
        wsprintfA(name, "Pack%lX", (long)n);  // as the bootstrap asks for it
        SCOPED_TRACE(name);
        std::string bytes = module.Resource(name, "MyRes", &found);
        if (n > PackCount) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(ReadHostFile(std::string(PACK_DIR) + "/pack" + std::to_string(n)), bytes);
        EXPECT_EQ(module.Languages(name, "MyRes"), std::vector<WORD>{0}) << "the neutral language only";
    }
    for (const char* name : {"Settings", "Logo"})
        EXPECT_EQ(module.Languages(name, "MyRes"), std::vector<WORD>{0}) << name;
}

// The icon group and the version block as the platform reads them.
// Hunts: a group naming icon images that are not there, a version block
// the platform cannot parse or whose texts were not replaced.
TEST(PackbootBuildOutput, PlatformReadsIconAndVersion)
{
    DataModule module(wintest::HostPath(LOADER_CHECK_EXE));
    ASSERT_NE(module.get(), (HMODULE)NULL);
    bool found = false;
    std::string group = module.Resource(MAKEINTRESOURCEA(1), (const char*)RT_GROUP_ICON, &found);
    ASSERT_TRUE(found);
    ASSERT_GE(group.size(), 6u);
    const int count = (unsigned char)group[4] | ((unsigned char)group[5] << 8);
    EXPECT_EQ(3, count);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    for (int i = 0; i < count; i++) {
        const unsigned char* entry = reinterpret_cast<const unsigned char*>(group.data()) + 6 + 14 * i;
        DWORD size = entry[8] | (entry[9] << 8) | (entry[10] << 16) | ((DWORD)entry[11] << 24);
        WORD id = WORD(entry[12] | (entry[13] << 8));
        std::string image = module.Resource(MAKEINTRESOURCEA(id), (const char*)RT_ICON, &found);
        EXPECT_TRUE(found) << "icon " << id;
        EXPECT_EQ(size, image.size()) << "icon " << id;
    }
    HICON icon = (HICON)LoadImageA(module.get(), MAKEINTRESOURCEA(1), IMAGE_ICON, 32, 32, 0);
    EXPECT_NE(icon, (HICON)NULL) << "the platform builds an icon from the group";
    if (icon != NULL)
        DestroyIcon(icon);

    const std::string path = wintest::HostPath(LOADER_CHECK_EXE);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_NE(0u, size);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    struct Text {
        const char* key;
        const char* value;
    };
    const Text texts[] = {
        {"ProductName", "Loader Check"},
        {"FileVersion", "7.8.9.10"},
        {"ProductVersion", "7.8.9.10"},  // taken from FileVersion
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.key);
        char* value = NULL;
        UINT length = 0;
        std::string query = std::string("\\StringFileInfo\\040904B0\\") + t.key;
        ASSERT_TRUE(VerQueryValueA(info.data(), query.c_str(), (void**)&value, &length));
        EXPECT_STREQ(t.value, value);
    }
    // The publisher's texts replace the stub's: its CompanyName is gone.
    char* company = NULL;
    UINT companyLength = 0;
    EXPECT_FALSE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\CompanyName", (void**)&company,
                                &companyLength));
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void**)&fixed, &length));
    EXPECT_EQ(0x00070008u, fixed->dwFileVersionMS);
    EXPECT_EQ(0x0009000Au, fixed->dwFileVersionLS);
}

struct RunOutcome {
    wintest::ChildResult result;     // how the process ended
    std::string report;              // the demo installer's report ("" when it did not run)
    std::vector<std::string> left;   // what stayed in the temporary folder
    std::vector<std::string> staged; // "name size" of the files in a workspace left behind
    std::vector<std::string> bytes;  // their contents, in the same order
};

RunOutcome RunWhole(const std::string& exe)
{
    RunOutcome o;
    std::string temp = wintest::MakeTestFolder("built");
    std::string report = wintest::MakeTestFolder("report");
    std::string line = "\"" + exe + "\"";
    o.result = wintest::RunChild(exe, line,
                                 {{"TMP", temp}, {"TEMP", temp},
                                  {"PACKBOOT_DEMO_REPORT", report + "report.txt"}},
                                 "", ChildTimeoutMs);
    wintest::ReadWholeFile(report + "report.txt", &o.report);
    o.left = wintest::ListFolder(temp);
    for (std::string& name : o.left) {
        if (!wintest::IsFolder(temp + name))
            continue;
        for (const std::string& inner : wintest::ListFolder(temp + name)) {
            std::string bytes;
            wintest::ReadWholeFile(temp + name + "\\" + inner, &bytes);
            o.staged.push_back(inner + " " + std::to_string(bytes.size()));
            o.bytes.push_back(bytes);
        }
        name = name.substr(0, 3) + "/";  // the unique part differs from run to run
    }
    wintest::RemoveTree(temp);
    wintest::RemoveTree(report);
    return o;
}

// Keeps the lines of a demo report that do not name the run's own folder.
std::string StableLines(const std::string& report)
{
    std::string out;
    size_t at = 0;
    while (at < report.size()) {
        size_t end = report.find('\n', at);
        if (end == std::string::npos)
            end = report.size();
        std::string line = report.substr(at, end - at);
        if (line.rfind("file ", 0) == 0 || line.rfind("missing ", 0) == 0 ||
            line.rfind("settings:", 0) == 0 || line.rfind("result:", 0) == 0)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

// The bootstrap packboot built and the one the resource compiler built
// from the same payloads behave the same from start to exit: exit code 0,
// the same staged files (names, sizes, CRC-32s in the installer's report),
// and the same temporary folder afterwards (nothing left once the
// clean-up runs). Hunts: any payload the platform stages differently from
// a packboot-built file.
TEST(PackbootBuildOutput, RunsLikeTheResourceCompilersBootstrap)
{
    RunOutcome built = RunWhole(wintest::HostPath(BUILT_BOOTSTRAP));
    RunOutcome reference = RunWhole(wintest::HostPath(PACKBOOT_BIN_DIR "/bootstrap.exe"));
    ASSERT_TRUE(built.result.started);
    ASSERT_TRUE(built.result.finished);
    EXPECT_EQ(0u, built.result.exitCode);
    EXPECT_EQ(reference.left, built.left);
    EXPECT_EQ(reference.staged, built.staged);
    EXPECT_TRUE(reference.bytes == built.bytes);
    EXPECT_EQ(StableLines(reference.report), StableLines(built.report));
    if (!reference.report.empty()) {
        EXPECT_NE(std::string::npos, built.report.find("result: all payloads present")) << built.report;
    }
    if (!reference.report.empty() && reference.left.empty()) {
        EXPECT_TRUE(built.left.empty()) << "nothing left behind";
    }
}

}  // namespace
