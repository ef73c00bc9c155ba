// The largest bootstrap that Windows starts: how much of a 32-bit program's
// address space its image and its unpack buffer may take together.
//
// A 32-bit program that is not large-address-aware (the stub is not) has
// the low 2 GiB of address space. The loader maps its image there in one
// piece, from its base (0x00400000) upwards, below the system libraries;
// reported tests on Windows put the largest image that loads at 1.8 to
// 1.85 GB. The bootstrap then takes its unpack buffer (as large as the
// largest named payload unpacked) from GlobalAlloc in one piece, and the
// shell loads its libraries to start the installer: both need room beside
// the image.
//
// Measured under Wine 8.0 with this stub, the demo installer and one raw
// pack (SizeOfImage; "runs" = the installer ran and reported):
//   unpack buffer 46 KB:   2,072,506,368 runs, 2,073,092,096 does not
//   unpack buffer 64 MiB:  1,990,713,344 runs, 1,997,529,088 does not
//   unpack buffer 256 MiB: 1,387,491,328 runs, 1,390,899,200 does not
//   unpack buffer 512 MiB: 1,118,797,824 runs, 1,121,923,072 does not
// so a large buffer and the image together fit in 1,655 to 1,659 million
// bytes, whatever the buffer's size (256 or 512 MiB). The limit
// is the lowest of these figures with a margin: 1.5 GiB for the image and
// the largest unpack buffer together, below Windows's 1.8 GB for an image
// alone. Platform-free.
#pragma once

#include <cstdint>
#include <string>

namespace packboot::pe {

inline constexpr uint64_t kLoaderLimit = uint64_t(1536) << 20;  // 1,610,612,736 bytes

// True when a bootstrap whose image maps sizeOfImage bytes and whose
// largest named payload unpacks to unpackBuffer bytes can be started.
inline bool FitsLoaderLimit(uint64_t sizeOfImage, uint64_t unpackBuffer)
{
    return sizeOfImage + unpackBuffer <= kLoaderLimit;
}

// What a publisher can do about a bootstrap past the limit: packs are
// carried whole in the image, so fewer or smaller ones, or the largest
// shipped as files beside the bootstrap, bring it under.
inline constexpr char kLoaderLimitAdvice[] =
    "carry fewer or smaller packs, or ship the largest beside the bootstrap for the installer to read";

// Why such a bootstrap cannot be started; atLeast: sizeOfImage is a lower
// bound.
inline std::string LoaderLimitReason(uint64_t sizeOfImage, uint64_t unpackBuffer, bool atLeast = false)
{
    return "Windows would not start it: its image of " + std::string(atLeast ? "at least " : "") +
           std::to_string(sizeOfImage) + " bytes and its unpack buffer of " + std::to_string(unpackBuffer) +
           " bytes are more than the " + std::to_string(kLoaderLimit) + " bytes a 32-bit program can take for them";
}

}  // namespace packboot::pe
