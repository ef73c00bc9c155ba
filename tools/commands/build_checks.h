// The checks of `packboot build` before it writes a byte: the installer is
// a Windows program the shell can start, the stub a Packboot stub with room
// for a new resource section, and the inputs, measured from their metadata
// alone, fit a bootstrap, the Windows loader and the --memory limit. Each
// check prints its refusal and gives its exit status.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload/payload_names.h"
#include "tools/commands/build_request.h"
#include "tools/inspect/bootstrap_file.h"
#include "tools/pe/image_writer.h"

namespace packboot {

// A bootstrap's whole size must stay below 4 GiB; this leaves room for
// the headers, the directory and the alignment of the resource section.
inline constexpr uint64_t kMaxResourceBytes = 0xF0000000ull;

// The inputs' sizes, from their metadata.
struct InputSizes {
    std::array<uint64_t, NamedPayloadCount> named{};  // 0 for a payload not given
    std::vector<uint64_t> packs;
    uint64_t icon = 0;
};

// Measures every input the request names; refuses anything but a regular
// file, before a byte of any input is read.
bool MeasureInputs(CommandIo& io, const BuildRequest& request, InputSizes& sizes);

// Sizes refused from the metadata alone, before anything is read: the
// total a bootstrap can hold, and the loader's limit with the packs alone.
// kept: the bytes of the stub's resources that the output keeps.
bool SizesFit(CommandIo& io, const BuildRequest& request, const InputSizes& sizes, uint64_t kept, int& status);

// A --memory limit that cannot hold a payload is refused before any
// payload is compressed.
bool MemoryHoldsPayloads(CommandIo& io, const BuildRequest& request, const InputSizes& sizes,
                         const EncoderOptions& encoder);

// Reads one input of at most maxBytes (checked before it is read); only a
// regular file, which must not change while it is read. what names it in
// the error line ("install", "icon").
bool ReadInput(CommandIo& io, const std::string& path, const char* what, std::vector<uint8_t>& bytes,
               uint64_t maxBytes = kMaxResourceBytes);

// The installer's bytes are a program Windows starts (false: refused,
// printed); a program for another machine than x86 gets a warning.
bool CheckInstaller(CommandIo& io, const std::string& path, const std::vector<uint8_t>& bytes);

// The stub is a Packboot stub, unsigned (or its signature dropped), with
// room for a new resource section: the placement of that section.
// A program payload (installer, uninstaller) whose signature does not
// cover it gets one warning naming what blocks it on a user's machine;
// with require (--require-signed) it is refused instead (false, one line).
bool CheckProgramSigned(CommandIo& io, const std::string& path, size_t row, const std::vector<uint8_t>& bytes,
                        bool require);

std::optional<pe::ResourcePlacement> CheckStub(CommandIo& io, const BuildRequest& request,
                                               const Bootstrap& stub, int& status);

// "cannot build OUT: Windows would not start it: ..."; least: the image's
// size is a lower bound.
void PrintLoaderLimitError(CommandIo& io, const BuildRequest& request, uint64_t image, uint64_t buffer,
                           bool least);

}  // namespace packboot
