// Helpers for the PE tests: a small synthetic PE32 file with chosen
// sections, the built stub when it is there, and whole-file reads.
// Test code only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/files.h"
#include "tools/pe/pe_file.h"

namespace petest {

struct SectionSpec {
    std::string name;           // up to 8 characters
    uint32_t virtualAddress;    // RVA
    uint32_t virtualSize;       // bytes mapped
    uint32_t rawOffset;         // file offset (0 with rawSize 0)
    uint32_t rawSize;           // bytes in the file
    uint32_t characteristics = packboot::pe::kResourceSectionFlags;
};

inline constexpr uint32_t kTestHeaderSize = 0x200;   // SizeOfHeaders of MakePe files
inline constexpr uint32_t kTestFileAlign = 0x200;
inline constexpr uint32_t kTestSectionAlign = 0x1000;

// A PE32 i386 file with the given sections (raw bytes filled with the
// section's index + 1), 16 data directories, and the file sized to hold
// every section's raw data.
inline std::vector<uint8_t> MakePe(const std::vector<SectionSpec>& sections)
{
    using packboot::pe::Put16;
    using packboot::pe::Put32;
    uint32_t size = kTestHeaderSize;
    for (const SectionSpec& s : sections)
        if (s.rawSize != 0 && s.rawOffset + s.rawSize > size)
            size = s.rawOffset + s.rawSize;
    std::vector<uint8_t> b(size, 0);
    Put16(b, 0, 0x5A4D);
    Put32(b, 0x3C, 0x40);
    Put32(b, 0x40, 0x00004550);
    const size_t coff = 0x44, opt = coff + 20;
    Put16(b, coff, 0x014C);
    Put16(b, coff + 2, uint16_t(sections.size()));
    Put32(b, coff + 4, 0x5EED0001);  // TimeDateStamp, kept by the writer
    Put16(b, coff + 16, 224);
    Put16(b, coff + 18, 0x0102);
    Put16(b, opt, 0x010B);
    Put32(b, opt + 16, 0x1000);       // entry point
    Put32(b, opt + 28, 0x00400000);   // image base
    Put32(b, opt + 32, kTestSectionAlign);
    Put32(b, opt + 36, kTestFileAlign);
    Put16(b, opt + 40, 4);            // OS version 4.0
    Put16(b, opt + 48, 4);            // subsystem version 4.0
    uint32_t end = kTestSectionAlign;
    for (const SectionSpec& s : sections) {
        uint32_t mapped = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        uint32_t e = uint32_t(packboot::pe::AlignUp(uint64_t(s.virtualAddress) + mapped, kTestSectionAlign));
        end = e > end ? e : end;
    }
    Put32(b, opt + 56, end);
    Put32(b, opt + 60, kTestHeaderSize);
    Put16(b, opt + 68, 2);            // GUI subsystem
    Put32(b, opt + 92, 16);
    size_t row = opt + 224;
    for (size_t i = 0; i < sections.size(); i++, row += 40) {
        const SectionSpec& s = sections[i];
        for (size_t c = 0; c < s.name.size() && c < 8; c++)
            b[row + c] = uint8_t(s.name[c]);
        Put32(b, row + 8, s.virtualSize);
        Put32(b, row + 12, s.virtualAddress);
        Put32(b, row + 16, s.rawSize);
        Put32(b, row + 20, s.rawOffset);
        Put32(b, row + 36, s.characteristics);
        for (uint32_t k = 0; k < s.rawSize && s.rawOffset + k < b.size(); k++)
            b[s.rawOffset + k] = uint8_t(i + 1);
    }
    return b;
}

// Points data directory index at {rva, size}.
inline void SetDirectory(std::vector<uint8_t>& b, uint32_t index, uint32_t rva, uint32_t size)
{
    const size_t at = 0x44 + 20 + 96 + 8 * size_t(index);
    packboot::pe::Put32(b, at, rva);
    packboot::pe::Put32(b, at + 4, size);
}

// The whole file; empty when it cannot be opened.
inline std::vector<uint8_t> ReadFile(const std::string& path) { return packboot::test::ReadBytes(path); }

inline std::string StubPath() { return std::string(PACKBOOT_BIN_DIR) + "/bootstrap-stub.exe"; }

// The built stub (the Windows tree builds it, and make test-host builds
// that first); a missing one fails the test.
inline std::vector<uint8_t> BuiltStub()
{
    std::vector<uint8_t> stub = ReadFile(StubPath());
    if (stub.empty())
        ADD_FAILURE() << StubPath() << " is not built (make test-host builds it in the Windows tree)";
    return stub;
}

// A built program of the bin folder ("demo-installer.exe"), which the
// Windows tree builds; a missing one fails the test.
inline std::vector<uint8_t> BuiltProgram(const std::string& name)
{
    const std::string path = std::string(PACKBOOT_BIN_DIR) + "/" + name;
    std::vector<uint8_t> program = ReadFile(path);
    if (program.empty())
        ADD_FAILURE() << path << " is not built (make test-host builds it in the Windows tree)";
    return program;
}

// program signed with osslsigncode by a throwaway code-signing certificate
// that openssl makes on first use (one per test process, in a folder of
// its own under the system's temporary folder, removed at its end); empty
// when either tool fails. For the rows that must build without a warning:
// an unsigned installer gets one.
inline std::vector<uint8_t> SignedProgram(const std::vector<uint8_t>& program)
{
    namespace fs = std::filesystem;
    // The folder goes when the test process ends.
    struct Signing {
        fs::path folder = fs::temp_directory_path() / ("packboot-signing-" + std::to_string(::getpid()));
        Signing()
        {
            fs::create_directories(folder);
            const std::string q = "'" + folder.string() + "'";
            std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Packboot Test Publisher' "
                         "-addext extendedKeyUsage=codeSigning -keyout " + q + "/key.pem -out " + q +
                         "/cert.pem >/dev/null 2>&1").c_str());
        }
        ~Signing() { fs::remove_all(folder); }
    };
    static const Signing signing;
    const fs::path& folder = signing.folder;
    static int count = 0;
    const fs::path in = folder / ("in" + std::to_string(count) + ".exe");
    const fs::path out = folder / ("signed" + std::to_string(count++) + ".exe");
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(program.data()),
                                              std::streamsize(program.size()));
    const std::string q = "'" + folder.string() + "'";
    if (std::system(("osslsigncode sign -certs " + q + "/cert.pem -key " + q + "/key.pem -in '" + in.string() +
                     "' -out '" + out.string() + "' >/dev/null 2>&1").c_str()) != 0)
        return {};
    return ReadFile(out.string());
}

// BuiltProgram, signed (SignedProgram).
inline std::vector<uint8_t> SignedBuiltProgram(const std::string& name)
{
    return SignedProgram(BuiltProgram(name));
}

// A .ico file of one 16x16 32-bit image: the directory, one entry, a
// 40-byte bitmap header, the pixel rows and the mask rows.
inline std::vector<uint8_t> SmallIconFile()
{
    std::vector<uint8_t> image(40 + 16 * 16 * 4 + 16 * 4, 0);
    packboot::pe::Put32(image, 0, 40);
    packboot::pe::Put32(image, 4, 16);
    packboot::pe::Put32(image, 8, 32);
    packboot::pe::Put16(image, 12, 1);
    packboot::pe::Put16(image, 14, 32);
    std::vector<uint8_t> file(6 + 16, 0);
    packboot::pe::Put16(file, 2, 1);
    packboot::pe::Put16(file, 4, 1);
    file[6] = 16;
    file[7] = 16;
    packboot::pe::Put16(file, 6 + 4, 1);
    packboot::pe::Put16(file, 6 + 6, 32);
    packboot::pe::Put32(file, 6 + 8, uint32_t(image.size()));
    packboot::pe::Put32(file, 6 + 12, 22);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

}  // namespace petest
