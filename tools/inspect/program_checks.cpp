#include "tools/inspect/program_checks.h"

#include <algorithm>
#include <string_view>

#include "payload/payload_names.h"
#include "tools/text/ascii_case.h"

namespace packboot {

namespace {

// "MZ" header: e_lfanew; PE signature, then the 20-byte COFF header, then
// the optional header with its Subsystem 68 bytes in.
constexpr size_t kLfanewOffset = 0x3C;
constexpr size_t kSubsystemOffset = 68;
constexpr size_t kCharacteristicsOffset = 18;  // in the COFF header

}  // namespace

bool ProgramKind::Startable() const
{
    return !IsDll() && (subsystem == kSubsystemGui || subsystem == kSubsystemConsole);
}

std::optional<ProgramKind> ReadProgramKind(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < kLfanewOffset + 4 || pe::Get16(bytes, 0) != pe::kDosSignature)
        return std::nullopt;
    const uint64_t pe = pe::Get32(bytes, kLfanewOffset);
    const uint64_t optional = pe + 4 + pe::kCoffHeaderSize;
    if (optional + kSubsystemOffset + 2 > bytes.size() || pe::Get32(bytes, size_t(pe)) != pe::kPeSignature)
        return std::nullopt;
    ProgramKind kind;
    kind.machine = pe::Get16(bytes, size_t(pe + 4));
    kind.characteristics = pe::Get16(bytes, size_t(pe + 4 + kCharacteristicsOffset));
    kind.subsystem = pe::Get16(bytes, size_t(optional + kSubsystemOffset));
    return kind;
}

bool IsPackbootStub(const pe::PeFile& file)
{
    // The payload type's name with its NUL, as the stub's code hands it to
    // the platform.
    const std::string_view mark(PayloadType, sizeof PayloadType);
    const int resourceSection = file.ResourceSectionIndex();
    for (size_t s = 0; s < file.sections.size(); s++) {
        const pe::Section& section = file.sections[s];
        if (int(s) == resourceSection || section.rawOffset >= file.bytes.size())
            continue;
        const size_t end = std::min<size_t>(file.bytes.size(), size_t(section.rawOffset) + section.rawSize);
        auto first = file.bytes.begin() + section.rawOffset;
        auto last = file.bytes.begin() + ptrdiff_t(end);
        auto found = std::search(first, last, mark.begin(), mark.end(), [](uint8_t byte, char want) {
            return UpperAscii(char(byte)) == UpperAscii(want);
        });
        if (found != last)
            return true;
    }
    return false;
}

}  // namespace packboot
