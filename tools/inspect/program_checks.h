// What a file is, as packboot build asks before it writes a bootstrap and
// list reads back about one: the kind of Windows program an installer is
// and the mark of a Packboot stub. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace packboot
