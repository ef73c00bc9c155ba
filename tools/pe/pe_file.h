// Reading and rewriting 32-bit PE executables, platform-free.
//
// ParsePeFile checks the headers and the section table of a PE32 (i386)
// file and keeps the offsets the rewriter needs. PlanRebuild plans, and
// image_writer.h writes piece by piece, a new file whose resource section
// holds a given section image;
// every other section, the headers and any trailing data are kept, and the
// fields that describe the resource section are brought up to date
// (section table, SizeOfImage, SizeOfInitializedData, the resource data
// directory, the PE checksum). Nothing here knows about resource trees:
// see resource_tree.h. No Windows headers, no platform calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace packboot::pe {

// Format constants of the PE/COFF headers used here.
inline constexpr uint16_t kDosSignature = 0x5A4D;         // "MZ"
inline constexpr uint32_t kPeSignature = 0x00004550;      // "PE\0\0"
inline constexpr uint16_t kMachineI386 = 0x014C;          // COFF machine of 32-bit x86
inline constexpr uint16_t kOptionalMagicPe32 = 0x010B;    // optional header of PE32
inline constexpr uint16_t kOptionalMagicPe32Plus = 0x020B;  // PE32+ (64-bit)
inline constexpr uint32_t kDosLfanewOffset = 0x3C;        // file offset of e_lfanew
inline constexpr uint32_t kCoffHeaderSize = 20;           // bytes after "PE\0\0"
inline constexpr uint32_t kSectionHeaderSize = 40;        // bytes per section table row
inline constexpr uint32_t kMaxSections = 96;              // the most the Windows loader accepts
inline constexpr uint32_t kPe32DirectoriesOffset = 96;    // data directories in the optional header
inline constexpr uint32_t kDirectoryResource = 2;         // index of the resource directory
inline constexpr uint32_t kDirectorySecurity = 4;         // index of the certificate table
inline constexpr uint32_t kScnInitializedData = 0x00000040;  // IMAGE_SCN_CNT_INITIALIZED_DATA
inline constexpr uint32_t kScnMemRead = 0x40000000;          // IMAGE_SCN_MEM_READ
inline constexpr uint32_t kResourceSectionFlags = kScnInitializedData | kScnMemRead;

// Offsets of fields inside the PE32 optional header.
inline constexpr uint32_t kOptSizeOfInitializedData = 8;
inline constexpr uint32_t kOptSectionAlignment = 32;
inline constexpr uint32_t kOptFileAlignment = 36;
inline constexpr uint32_t kOptSizeOfImage = 56;
inline constexpr uint32_t kOptSizeOfHeaders = 60;
inline constexpr uint32_t kOptCheckSum = 64;
inline constexpr uint32_t kOptNumberOfRvaAndSizes = 92;

struct Section {
    std::string name;             // up to 8 bytes, NUL padding removed
    uint32_t virtualSize = 0;     // bytes mapped (VirtualSize)
    uint32_t virtualAddress = 0;  // RVA of the first byte
    uint32_t rawSize = 0;         // bytes in the file (SizeOfRawData)
    uint32_t rawOffset = 0;       // file offset of the raw data (PointerToRawData)
    uint32_t characteristics = 0; // IMAGE_SCN_* flags
    uint32_t headerOffset = 0;    // file offset of this section's table row
    // Bytes the section occupies in memory: the larger of its two sizes.
    uint32_t MappedSize() const { return virtualSize > rawSize ? virtualSize : rawSize; }
};

struct DataDirectory {
    uint32_t address = 0;  // RVA (a file offset for the certificate table)
    uint32_t size = 0;     // bytes
};

// A checked PE32 file: the bytes it was read from and where things are.
// The bytes are held by storage (a vector read whole, or a file mapped
// into memory), which copies of the PeFile share.
struct PeFile {
    std::shared_ptr<const void> storage;  // keeps bytes alive
    std::span<const uint8_t> bytes;       // the whole file
    uint32_t peOffset = 0;             // file offset of "PE\0\0"
    uint32_t optionalOffset = 0;       // file offset of the optional header
    uint32_t sizeOfOptionalHeader = 0; // bytes of the optional header
    uint32_t sectionTableOffset = 0;   // file offset of the first section row
    uint32_t sectionAlignment = 0;     // bytes, power of two
    uint32_t fileAlignment = 0;        // bytes, power of two
    uint32_t sizeOfHeaders = 0;        // bytes of headers in the file
    uint32_t directoryCount = 0;       // NumberOfRvaAndSizes (capped at 16)
    std::vector<Section> sections;     // in table order (ascending RVA, checked)
    uint32_t rawEnd = 0;               // end of the last section's raw data in the file

    DataDirectory Directory(uint32_t index) const;
    // The section whose mapped range holds rva, or nullptr.
    const Section* SectionAt(uint32_t rva) const;
    // Index into sections of the section holding the resource directory, or -1.
    int ResourceSectionIndex() const;
    // The resource directory's bytes from its RVA to the end of its
    // section's raw data, a view into bytes; empty when there is no
    // resource directory. resourceRva receives the RVA of the first byte.
    std::span<const uint8_t> ResourceBytes(uint32_t& resourceRva) const;
    // True when the certificate table (a signature) is present.
    bool IsSigned() const { return Directory(kDirectorySecurity).size != 0; }
};

// Checks bytes as a PE32 file for i386. On failure returns nullopt and sets
// error to a one-line reason ("not a PE file: no MZ header", ...).
std::optional<PeFile> ParsePeFile(std::vector<uint8_t> bytes, std::string& error);
// The same for bytes that storage keeps alive (a mapped file).
std::optional<PeFile> ParsePeFile(std::span<const uint8_t> bytes, std::shared_ptr<const void> storage,
                                  std::string& error);

struct RebuildOptions {
    bool stripSignature = false;  // drop the certificate table instead of refusing
};

// Writes a new file whose resource directory is sectionImage, laid out for
// the RVA given by PlanResourceRva. The new section is written in place of
// the old resource section when that is the last section, begins with the
// resource directory and holds no other data directory; otherwise it is appended as a new last section
// (".rsrc") and the old section is left as it was. On failure returns
// nullopt and sets error.
struct ResourcePlacement {
    uint32_t rva = 0;          // where the new resource section will be mapped
    bool appendSection = false; // a new section row is added
};
std::optional<ResourcePlacement> PlanResourceRva(const PeFile& file, std::string& error);

// How the rebuilt file is laid out, decided before any of its section's
// bytes are at hand: the headers as they will be written (the checksum
// field 0), where the section's raw data goes, and what follows it.
struct RebuildPlan {
    std::vector<uint8_t> headers;  // the file's bytes before the section's raw data
    uint64_t sectionOffset = 0;    // file offset of the section's raw data (headers.size())
    uint64_t sectionSize = 0;      // bytes of the section image
    uint64_t sectionRawSize = 0;   // the same rounded up to the file alignment (zero-padded)
    std::vector<uint8_t> overlay;  // the bytes after the section (the stub's overlay, no signature)
    uint64_t fileSize = 0;         // bytes of the whole file
    uint32_t sizeOfImage = 0;      // bytes the loader maps (SizeOfImage)
    uint32_t checksumOffset = 0;   // file offset of the PE checksum field
};
// Plans a file whose resource section is a sectionSize-byte image mapped
// at placement.rva: refused (nullopt, error) for a stub that cannot take one.
std::optional<RebuildPlan> PlanRebuild(const PeFile& file, const ResourcePlacement& placement,
                                       uint64_t sectionSize, const RebuildOptions& options,
                                       std::string& error);

// The PE checksum of a file: 16-bit little-endian words summed with
// end-around carry over the whole file (an odd last byte padded with
// zero), folded to 16 bits, plus the file length. Fed in pieces of any
// size, in file order; the checksum field must be counted as zero.
class PeChecksum {
public:
    void Add(std::span<const uint8_t> bytes);
    uint32_t Finish() const;

private:
    uint64_t sum_ = 0;         // words so far, not yet folded
    uint64_t length_ = 0;      // bytes so far
    uint8_t low_ = 0;          // the first byte of a word cut by a piece's end
    bool pendingLow_ = false;  // low_ waits for its high byte
};

// Little-endian readers and writers on byte vectors (caller checks bounds).
uint16_t Get16(std::span<const uint8_t> b, size_t at);
uint32_t Get32(std::span<const uint8_t> b, size_t at);
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v);

// value rounded up to a multiple of alignment (a power of two); 64-bit so
// that the sum cannot wrap.
inline uint64_t AlignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace packboot::pe
