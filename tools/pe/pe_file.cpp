// Checking the headers of a PE32 file and writing it back with a new
// resource section. See pe_file.h for what is kept and what is updated.
#include "tools/pe/pe_file.h"

#include <algorithm>
#include <cstdio>

namespace packboot::pe {

namespace {

// Checks the bytes of a PE32 file, decides where its resource section goes and works out the
// headers and sizes of the rebuilt file, without writing it anywhere. ParsePeFile comes first: its
// checks are what let the PeFile methods and both planning steps read the headers without testing
// bounds again. PlanResourceRva then either reuses the last section or asks for a new one, and
// PlanRebuild turns that placement and a section size into a RebuildPlan. PeChecksum is a running
// sum that can be fed in chunks while the file goes out.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// digits is a least width, filled with zeros: Hex(0x14C, 4) gives 0x014C and Hex(0x200, 1) gives
// 0x200. The longest result for the widths used here is 10 characters, which fits the buffer.
std::string Hex(uint32_t v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, unsigned(v));
    return text;
}

// A section without a name is called by its place in the table, counted from 1: index 2 gives #3.
std::string SectionLabel(const Section& s, size_t index)
{
    return s.name.empty() ? "#" + std::to_string(index + 1) : s.name;
}

}  // namespace

// Little-endian, so the bytes 4D 5A read as 0x5A4D. Bounds are the caller's business: at + 1 must
// lie inside b.
uint16_t Get16(std::span<const uint8_t> b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

// Each byte is widened before the shift, since a top byte of 0x80 or more would not fit a signed
// int once shifted by 24.
uint32_t Get32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

// Overwrites in place and does not grow the vector, so both bytes must already exist; the same
// holds for Put32.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

// An index past directoryCount gives a default DataDirectory. Below it no bounds check is needed,
// because ParsePeFile refuses a file whose counted entries do not fit in the optional header.
DataDirectory PeFile::Directory(uint32_t index) const
{
    DataDirectory d;
    if (index >= directoryCount)
        return d;
    size_t at = optionalOffset + kPe32DirectoriesOffset + 8 * size_t(index);
    d.address = Get32(bytes, at);
    d.size = Get32(bytes, at + 4);
    return d;
}

// The range is half open: a section at 0x1000 with a mapped size of 0x200 holds 0x1000 to 0x11FF.
// The pointer goes into this object's own sections vector, so it must not outlive the object or a
// change to that vector.
const Section* PeFile::SectionAt(uint32_t rva) const
{
    for (const Section& s : sections)
        if (rva >= s.virtualAddress && uint64_t(rva) < uint64_t(s.virtualAddress) + s.MappedSize())
            return &s;
    return nullptr;
}

// Gives -1 for an absent or empty directory and for one whose address lies in no section. The
// index comes from the pointer's distance to the start of sections.
int PeFile::ResourceSectionIndex() const
{
    DataDirectory d = Directory(kDirectoryResource);
    if (d.address == 0 || d.size == 0)
        return -1;
    const Section* s = SectionAt(d.address);
    return s == nullptr ? -1 : int(s - sections.data());
}

// The view runs from the start of the directory to the end of the section's contents; the
// directory's own size does not shorten it. A section with raw size 0x400 and virtual size 0x3A0,
// whose directory starts 0x20 in, gives 0x380 bytes. An empty view goes with resourceRva 0.
std::span<const uint8_t> PeFile::ResourceBytes(uint32_t& resourceRva) const
{
    resourceRva = 0;
    int index = ResourceSectionIndex();
    if (index < 0)
        return {};
    const Section& s = sections[size_t(index)];
    uint32_t rva = Directory(kDirectoryResource).address;
    uint32_t into = rva - s.virtualAddress;
    // Only the bytes both in the file and inside the mapped size are the
    // section's contents; raw padding past VirtualSize is not mapped.
    uint32_t contents = s.rawSize;
    // A virtual size of 0 does not mean an empty section here: the raw size then stands.
    if (s.virtualSize != 0 && s.virtualSize < contents)
        contents = s.virtualSize;
    // The directory may lie in mapped memory that has no bytes in the file.
    if (into >= contents)
        return {};
    resourceRva = rva;
    return std::span<const uint8_t>(bytes).subspan(s.rawOffset + into, contents - into);
}

// The view is taken before owned is moved away: the order in which arguments are evaluated is not
// fixed. Moving the shared pointer leaves the bytes where they are, so the view stays valid.
std::optional<PeFile> ParsePeFile(std::vector<uint8_t> bytes, std::string& error)
{
    auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    std::span<const uint8_t> view(*owned);
    return ParsePeFile(view, std::move(owned), error);
}

namespace {

// The DOS, COFF and optional headers into f, and the section count: a
// 32-bit x86 PE file whose headers lie inside the file, with valid
// alignments and data directories that fit the optional header.
bool ReadPeHeaders(std::span<const uint8_t> bytes, PeFile& f, uint32_t& sectionCount, std::string& error)
{
    const uint64_t size = bytes.size();
    if (size < 64) {
        error = "not a PE file: shorter than a DOS header";
        return false;
    }
    if (Get16(bytes, 0) != kDosSignature) {
        error = "not a PE file: no MZ header";
        return false;
    }
    f.peOffset = Get32(bytes, kDosLfanewOffset);
    if (uint64_t(f.peOffset) + 4 + kCoffHeaderSize > size) {
        error = "truncated: the PE header lies beyond the end of the file";
        return false;
    }
    if (Get32(bytes, f.peOffset) != kPeSignature) {
        error = "not a PE file: no PE signature";
        return false;
    }
    const size_t coff = f.peOffset + 4;
    uint16_t machine = Get16(bytes, coff);
    if (machine != kMachineI386) {
        error = "not a 32-bit x86 PE file (machine " + Hex(machine, 4) + ")";
        return false;
    }
    sectionCount = Get16(bytes, coff + 2);
    f.sizeOfOptionalHeader = Get16(bytes, coff + 16);
    f.optionalOffset = uint32_t(coff + kCoffHeaderSize);
    if (f.sizeOfOptionalHeader < 2 || uint64_t(f.optionalOffset) + f.sizeOfOptionalHeader > size) {
        error = "truncated: the optional header lies beyond the end of the file";
        return false;
    }
    uint16_t magic = Get16(bytes, f.optionalOffset);
    if (magic == kOptionalMagicPe32Plus) {
        error = "not a 32-bit PE file: it is PE32+ (64-bit)";
        return false;
    }
    if (magic != kOptionalMagicPe32) {
        error = "not a PE file: unknown optional header magic " + Hex(magic, 4);
        return false;
    }
    if (f.sizeOfOptionalHeader < kPe32DirectoriesOffset) {
        error = "bad PE file: optional header too short";
        return false;
    }
    const size_t opt = f.optionalOffset;
    f.sectionAlignment = Get32(bytes, opt + kOptSectionAlignment);
    f.fileAlignment = Get32(bytes, opt + kOptFileAlignment);
    f.sizeOfHeaders = Get32(bytes, opt + kOptSizeOfHeaders);
    if (!IsPowerOfTwo(f.sectionAlignment) || !IsPowerOfTwo(f.fileAlignment) ||
        f.fileAlignment > f.sectionAlignment) {
        error = "bad PE file: file alignment " + Hex(f.fileAlignment, 1) +
                " and section alignment " + Hex(f.sectionAlignment, 1) + " are not valid";
        return false;
    }
    uint32_t rvaAndSizes = Get32(bytes, opt + kOptNumberOfRvaAndSizes);
    f.directoryCount = std::min<uint32_t>(rvaAndSizes, 16);
    if (kPe32DirectoriesOffset + 8 * f.directoryCount > f.sizeOfOptionalHeader) {
        error = "bad PE file: the data directories do not fit in the optional header";
        return false;
    }
    return true;
}

// The section table, inside the file and covered by SizeOfHeaders.
bool ReadSectionTable(std::span<const uint8_t> bytes, uint32_t sectionCount, PeFile& f, std::string& error)
{
    const uint64_t size = bytes.size();
    f.sectionTableOffset = f.optionalOffset + f.sizeOfOptionalHeader;
    uint64_t tableEnd = uint64_t(f.sectionTableOffset) + uint64_t(kSectionHeaderSize) * sectionCount;
    if (tableEnd > size) {
        error = "truncated: the section table lies beyond the end of the file";
        return false;
    }
    if (tableEnd > f.sizeOfHeaders || f.sizeOfHeaders > size) {
        error = "bad PE file: SizeOfHeaders " + Hex(f.sizeOfHeaders, 1) +
                " does not cover the section table within the file";
        return false;
    }
    for (uint32_t i = 0; i < sectionCount; i++) {
        const size_t row = f.sectionTableOffset + size_t(i) * kSectionHeaderSize;
        Section s;
        for (int c = 0; c < 8 && bytes[row + c] != 0; c++)
            s.name.push_back(char(bytes[row + c]));
        s.virtualSize = Get32(bytes, row + 8);
        s.virtualAddress = Get32(bytes, row + 12);
        s.rawSize = Get32(bytes, row + 16);
        s.rawOffset = Get32(bytes, row + 20);
        s.characteristics = Get32(bytes, row + 36);
        s.headerOffset = uint32_t(row);
        f.sections.push_back(s);
    }
    return true;
}

// Each section's raw data inside the file and after the headers, no two
// sharing a byte; f.rawEnd set.
bool CheckRawRanges(PeFile& f, uint64_t size, std::string& error)
{
    std::vector<std::pair<uint64_t, size_t>> rawOrder;
    f.rawEnd = f.sizeOfHeaders;
    for (size_t i = 0; i < f.sections.size(); i++) {
        const Section& s = f.sections[i];
        if (s.rawSize == 0)
            continue;
        uint64_t end = uint64_t(s.rawOffset) + s.rawSize;
        if (end > size) {
            error = "truncated: section " + SectionLabel(s, i) + " runs past the end of the file";
            return false;
        }
        if (s.rawOffset < f.sizeOfHeaders) {
            error = "bad PE file: section " + SectionLabel(s, i) + " overlaps the headers";
            return false;
        }
        rawOrder.push_back({s.rawOffset, i});
        f.rawEnd = std::max<uint32_t>(f.rawEnd, uint32_t(end));
    }
    std::sort(rawOrder.begin(), rawOrder.end());
    for (size_t k = 1; k < rawOrder.size(); k++) {
        const Section& a = f.sections[rawOrder[k - 1].second];
        const Section& b = f.sections[rawOrder[k].second];
        if (uint64_t(a.rawOffset) + a.rawSize > b.rawOffset) {
            error = "bad PE file: sections " + SectionLabel(a, rawOrder[k - 1].second) + " and " +
                    SectionLabel(b, rawOrder[k].second) + " overlap in the file";
            return false;
        }
    }
    return true;
}

// The sections in memory: ascending, no overlaps, nothing past 4 GiB.
bool CheckMemoryRanges(const PeFile& f, std::string& error)
{
    for (size_t i = 0; i < f.sections.size(); i++) {
        const Section& s = f.sections[i];
        uint64_t end = uint64_t(s.virtualAddress) + AlignUp(s.MappedSize(), f.sectionAlignment);
        if (end > UINT32_MAX) {
            error = "bad PE file: section " + SectionLabel(s, i) + " ends beyond 4 GiB";
            return false;
        }
        if (i + 1 < f.sections.size() && end > f.sections[i + 1].virtualAddress) {
            error = "bad PE file: sections " + SectionLabel(s, i) + " and " +
                    SectionLabel(f.sections[i + 1], i + 1) + " overlap in memory";
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<PeFile> ParsePeFile(std::span<const uint8_t> bytes, std::shared_ptr<const void> storage,
                                  std::string& error)
{
    PeFile f;
    uint32_t sectionCount = 0;
    if (!ReadPeHeaders(bytes, f, sectionCount, error) || !ReadSectionTable(bytes, sectionCount, f, error) ||
        !CheckRawRanges(f, bytes.size(), error) || !CheckMemoryRanges(f, error))
        return std::nullopt;
    f.storage = std::move(storage);
    f.bytes = bytes;
    return f;
}

// Reuses the old resource section only if it can be replaced and grow without touching anything
// else; otherwise it places a new section after all others. Nothing in the file is changed.
// PlanRebuild takes the last section as the one to replace when appendSection is not set, so the
// placement must be used with the same file.
std::optional<ResourcePlacement> PlanResourceRva(const PeFile& file, std::string& error)
{
    if (file.directoryCount <= kDirectoryResource) {
        error = "cannot add resources: the file has no resource data directory slot";
        return std::nullopt;
    }
    ResourcePlacement placement;
    // A file the loader refuses stays refused: the section count is
    // checked here, before another section could push it past the limit
    // (or wrap the 16-bit count).
    if (file.sections.size() > kMaxSections) {
        error = "the file has " + std::to_string(file.sections.size()) +
                " sections, more than the loader accepts (" + std::to_string(kMaxSections) + ")";
        return std::nullopt;
    }
    int index = file.ResourceSectionIndex();
    // It must be last in the table. The addresses ascend, so nothing then lies behind it in
    // memory.
    if (index >= 0 && size_t(index) + 1 == file.sections.size()) {
        const Section& s = file.sections[size_t(index)];
        // Bytes of the section ahead of the directory would be lost in the rewrite.
        bool startsWithDirectory = file.Directory(kDirectoryResource).address == s.virtualAddress;
        // With other raw data behind it, a larger section would run into that data.
        bool lastInFile = s.rawSize == 0 || uint64_t(s.rawOffset) + s.rawSize == file.rawEnd;
        // Another table (debug, imports, ...) inside the old section would
        // lose its bytes when the section is rewritten: keep it then.
        bool shared = false;
        for (uint32_t i = 0; i < file.directoryCount; i++) {
            DataDirectory d = file.Directory(i);
            // The resource directory itself is what gets replaced. The security directory holds a
            // file offset instead of an RVA, so looking it up among the sections would mean
            // nothing.
            if (i == kDirectoryResource || i == kDirectorySecurity || d.address == 0 || d.size == 0)
                continue;
            shared = shared || file.SectionAt(d.address) == &s;
        }
        if (startsWithDirectory && lastInFile && !shared && s.rawSize != 0) {
            placement.rva = s.virtualAddress;
            return placement;
        }
    }
    // A new last section: its row must fit between the table and the first
    // section's data, in bytes that hold nothing yet.
    uint64_t rowStart = uint64_t(file.sectionTableOffset) + kSectionHeaderSize * file.sections.size();
    // With the table at 0x1F8 and four rows of 40 bytes, the new row takes 0x298 to 0x2BF.
    uint64_t rowEnd = rowStart + kSectionHeaderSize;
    uint64_t firstRaw = file.sizeOfHeaders;
    for (const Section& s : file.sections)
        if (s.rawSize != 0)
            firstRaw = std::min<uint64_t>(firstRaw, s.rawOffset);
    // A file with exactly kMaxSections passed the check above, since its section might have been
    // reused, but it cannot take one more.
    if (file.sections.size() + 1 > kMaxSections) {
        error = "cannot add a resource section: the file has " + std::to_string(file.sections.size()) +
                " sections, and the loader accepts at most " + std::to_string(kMaxSections);
        return std::nullopt;
    }
    bool room = rowEnd <= firstRaw;
    // Stops at the first byte in use. Bound import data, for one, may lie right behind the section
    // table, and a new row would overwrite it.
    for (uint64_t i = rowStart; room && i < rowEnd; i++)
        room = file.bytes[i] == 0;
    if (!room) {
        error = "cannot add a resource section: no free room in the headers for another "
                "section row";
        return std::nullopt;
    }
    // After the headers' pages and after every section, so the new one can
    // never share memory with anything (nor sit at RVA 0, which means "no
    // directory").
    uint64_t end = std::max<uint64_t>(file.sizeOfHeaders, 1);
    for (const Section& s : file.sections)
        end = std::max<uint64_t>(end, uint64_t(s.virtualAddress) +
                                          AlignUp(s.MappedSize(), file.sectionAlignment));
    // A last section at 0x5000 with 0x1234 mapped bytes and alignment 0x1000 puts the new one at
    // 0x7000.
    uint64_t rva = AlignUp(end, file.sectionAlignment);
    if (rva > UINT32_MAX) {
        error = "cannot add a resource section: the image would exceed 4 GiB";
        return std::nullopt;
    }
    placement.rva = uint32_t(rva);
    placement.appendSection = true;
    return placement;
}

// Chunks may be split anywhere: an odd last byte waits in low_ until the next call brings its
// other half. The chunks 01 02 03 and 04 add 0x0201 and then 0x0403, just as one call with all
// four bytes would. An empty chunk leaves a waiting byte alone.
void PeChecksum::Add(std::span<const uint8_t> bytes)
{
    size_t i = 0;
    if (pendingLow_ && !bytes.empty()) {
        sum_ += uint32_t(low_) | (uint32_t(bytes[0]) << 8);
        pendingLow_ = false;
        i = 1;
    }
    // Words are summed without folding: 2^47 bytes would be needed before
    // the 64-bit sum could carry out, and the folds at the end give the
    // same ones' complement sum as folding after every word.
    for (; i + 1 < bytes.size(); i += 2)
        sum_ += uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8);
    if (i < bytes.size()) {
        low_ = bytes[i];
        pendingLow_ = true;
    }
    length_ += bytes.size();
}

// A byte still waiting counts as a word with a high byte of zero. Folding repeats because one
// round can carry again: 0x1FFFF becomes 0x10000 and then 1. The length is added after the folds
// and is not folded itself. Nothing is changed, so more bytes could still be added.
uint32_t PeChecksum::Finish() const
{
    uint64_t sum = sum_ + (pendingLow_ ? low_ : 0);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + length_);
}

namespace {

// The headers of a rebuilt file: the resource section's row, the optional
// header's fields that describe the sections, the resource directory, no
// certificate table, and the checksum field 0 (it is summed as zero).
void WriteSectionHeaders(const PeFile& file, const ResourcePlacement& placement, const Section& rsrc,
                         size_t rowOffset, uint16_t sectionCount, uint32_t initializedData,
                         const DataDirectory& certificate, RebuildPlan& plan)
{
    std::vector<uint8_t>& out = plan.headers;
    // The section row.
    for (int c = 0; c < 8; c++)
        out[rowOffset + c] = c < int(rsrc.name.size()) ? uint8_t(rsrc.name[size_t(c)]) : 0;
    // The virtual size is the section's exact size, while the raw size is rounded up to the file
    // alignment.
    Put32(out, rowOffset + 8, rsrc.virtualSize);
    Put32(out, rowOffset + 12, rsrc.virtualAddress);
    Put32(out, rowOffset + 16, rsrc.rawSize);
    Put32(out, rowOffset + 20, rsrc.rawOffset);
    // A replaced section keeps its flags and its relocation and line number fields as they were. A
    // new row needs them all set, and the section count in the COFF header must grow with it.
    if (placement.appendSection) {
        Put32(out, rowOffset + 24, 0);
        Put32(out, rowOffset + 28, 0);
        Put16(out, rowOffset + 32, 0);
        Put16(out, rowOffset + 34, 0);
        Put32(out, rowOffset + 36, rsrc.characteristics);
        Put16(out, file.peOffset + 4 + 2, sectionCount);
    }
    // Optional header fields that describe the sections.
    const size_t opt = file.optionalOffset;
    Put32(out, opt + kOptSizeOfInitializedData, initializedData);
    Put32(out, opt + kOptSizeOfImage, plan.sizeOfImage);
    const size_t directories = opt + kPe32DirectoriesOffset;
    Put32(out, directories + 8 * kDirectoryResource, placement.rva);
    // The directory is given the whole section as its size, not just the tree of entries.
    Put32(out, directories + 8 * kDirectoryResource + 4, uint32_t(plan.sectionSize));
    if (certificate.size != 0) {
        Put32(out, directories + 8 * kDirectorySecurity, 0);
        Put32(out, directories + 8 * kDirectorySecurity + 4, 0);
    }
    // WriteRebuiltFile puts the finished checksum at this offset. Until then the field is zero, as
    // the sum requires.
    plan.checksumOffset = uint32_t(opt + kOptCheckSum);
    Put32(out, plan.checksumOffset, 0);
}

}  // namespace

// Needs the section's size but not its contents, so an output that is too large is refused before
// those contents are read. The file is left as it is; changes go into copies.
std::optional<RebuildPlan> PlanRebuild(const PeFile& file, const ResourcePlacement& placement,
                                       uint64_t sectionSize, const RebuildOptions& options,
                                       std::string& error)
{
    const DataDirectory certificate = file.Directory(kDirectorySecurity);
    if (certificate.size != 0 && !options.stripSignature) {
        error = "the file is signed: a signature does not survive a changed resource section "
                "(pass --strip-signature to drop it, then sign the output again)";
        return std::nullopt;
    }
    const std::span<const uint8_t> in = file.bytes;
    RebuildPlan plan;
    // Data after the last section (the overlay) is kept, less the
    // certificate table when that is being dropped.
    plan.overlay.assign(in.begin() + file.rawEnd, in.end());
    // The certificate's address is a file offset. Its bytes are cut out only if they lie wholly in
    // the overlay: with rawEnd 0x8000, a table at 0x8100 of 0x600 bytes takes 0x100 to 0x6FF out
    // of the overlay.
    if (certificate.size != 0 && certificate.address >= file.rawEnd &&
        uint64_t(certificate.address) + certificate.size <= in.size()) {
        auto first = plan.overlay.begin() + (certificate.address - file.rawEnd);
        plan.overlay.erase(first, first + certificate.size);
    }
    const uint64_t rawSize = AlignUp(sectionSize, file.fileAlignment);

    std::vector<Section> sections = file.sections;
    uint32_t initializedData = Get32(in, file.optionalOffset + kOptSizeOfInitializedData);
    size_t rowOffset;
    uint64_t rawOffset;
    if (placement.appendSection) {
        // A new section starts at the next aligned offset after the old data, and the overlay
        // moves behind it.
        rawOffset = AlignUp(file.rawEnd, file.fileAlignment);
        rowOffset = file.sectionTableOffset + kSectionHeaderSize * sections.size();
        Section s;
        s.name = ".rsrc";
        s.characteristics = kResourceSectionFlags;
        s.headerOffset = uint32_t(rowOffset);
        sections.push_back(s);
        initializedData += uint32_t(rawSize);
    } else {
        Section& old = sections.back();
        rawOffset = old.rawOffset;
        rowOffset = old.headerOffset;
        // Takes the old section's share out and puts the new one in: 0x3000 - 0x400 + 0x1400 =
        // 0x4000. A section not flagged as initialized data was not counted, so the total stays.
        if (old.characteristics & kScnInitializedData)
            initializedData = initializedData - old.rawSize + uint32_t(rawSize);
    }
    // Taken after the push_back above, which may move the elements and would leave an earlier
    // reference dangling.
    Section& rsrc = sections.back();
    uint64_t total = rawOffset + rawSize + plan.overlay.size();
    // The resource section is the last in memory, so its aligned end is the image's size: 0x7000 +
    // 0x1234 gives 0x9000 with alignment 0x1000.
    uint64_t imageEnd = AlignUp(uint64_t(placement.rva) + sectionSize, file.sectionAlignment);
    // Both values are tested in 64 bits before they are narrowed to the 32-bit header fields
    // below.
    if (total > UINT32_MAX || imageEnd > UINT32_MAX) {
        error = "the output would exceed 4 GiB";
        return std::nullopt;
    }
    rsrc.virtualAddress = placement.rva;
    rsrc.virtualSize = uint32_t(sectionSize);
    rsrc.rawOffset = uint32_t(rawOffset);
    rsrc.rawSize = uint32_t(rawSize);
    plan.sectionOffset = rawOffset;
    plan.sectionSize = sectionSize;
    plan.sectionRawSize = rawSize;
    plan.fileSize = total;
    plan.sizeOfImage = uint32_t(imageEnd);

    // headers holds everything ahead of the resource section, the other sections' data included.
    // For a new section the copy stops at rawEnd, and the resize fills the gap with zeros: from
    // 0x7F10 to 0x8000 that is 0xF0 bytes. For a replaced one it stops at the old section's
    // offset.
    plan.headers.assign(in.begin(), in.begin() + std::min<uint64_t>(rawOffset, file.rawEnd));
    plan.headers.resize(rawOffset, 0);
    // Comes last because it writes into headers, which must have its full length, and reads
    // sizeOfImage and sectionSize from the plan.
    WriteSectionHeaders(file, placement, rsrc, rowOffset, uint16_t(sections.size()), initializedData, certificate,
                        plan);
    return plan;
}


}  // namespace packboot::pe
