// What packboot build checks before it writes a bootstrap, and what list
// reads back about one: the kind of Windows program an installer is, the
// mark of a Packboot stub and the version texts a build writes.
// Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/pe/pe_file.h"

namespace packboot {

// COFF machine and optional-header subsystem values used here.
inline constexpr uint16_t kMachineX64 = 0x8664;
inline constexpr uint16_t kSubsystemGui = 2;      // IMAGE_SUBSYSTEM_WINDOWS_GUI
inline constexpr uint16_t kSubsystemConsole = 3;  // IMAGE_SUBSYSTEM_WINDOWS_CUI

// The headers of a Windows program that decide whether the shell can start
// it: read from "MZ", e_lfanew, "PE\0\0", the COFF machine and
// characteristics and the optional header's subsystem (at the same offset
// in PE32 and PE32+).
struct ProgramKind {
    uint16_t machine = 0;          // COFF Machine
    uint16_t characteristics = 0;  // COFF Characteristics
    uint16_t subsystem = 0;        // optional header Subsystem
    // A library (IMAGE_FILE_DLL): the shell does not start one.
    bool IsDll() const { return (characteristics & kCharacteristicDll) != 0; }
    // A GUI or console program that is no library: what the shell can start.
    bool Startable() const;
    static constexpr uint16_t kCharacteristicDll = 0x2000;
};
// nullopt when bytes has no MZ and PE headers.
std::optional<ProgramKind> ReadProgramKind(const std::vector<uint8_t>& bytes);

// A Packboot stub is the bootstrap program itself: its code asks the
// platform for resources of the payload type (PayloadType) by name, so
// that name with its NUL (in any case) lies in a section other than the resource
// section. An installer or any other program does not carry it; a
// bootstrap that already carries payloads still does.
bool IsPackbootStub(const pe::PeFile& file);

// Four numbers 0 to 65535 joined by dots ("1.2.0.0"): the form the fixed
// version numbers take.
bool IsFourPartVersion(const std::string& text);

using VersionTexts = std::vector<std::pair<std::string, std::string>>;

// The texts a build writes for the publisher's KEY=VALUE texts, in their
// order: a key given twice keeps its last value (and warns), ProductVersion
// is taken from FileVersion when only that is given. warnings gets one line
// per repeated key, per FileVersion or ProductVersion that is not four
// numbers (its text is set; the fixed numbers stay as they were), and per
// key that misses a standard one by its case or by one letter
// ("Productname": Explorer shows only the standard keys).
// numbersGiven: the fixed numbers are set on their own (--file-version),
// so a FileVersion or ProductVersion text need not be four numbers.
VersionTexts PlanVersionTexts(const VersionTexts& given, std::vector<std::string>& warnings,
                              bool numbersGiven = false);

}  // namespace packboot
