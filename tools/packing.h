// Packed-block helpers shared by the commands that make or read blocks
// (pack, unpack, build, list, verify, extract): making a block from a
// payload, the compression progress line, and the one wording of a block's
// failed check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "payload/packed_block.h"
#include "tools/cli.h"
#include "tools/encoder/encoder.h"

namespace packboot {

// A packed block for input: compressed with options when compress is set
// and the stream is strictly smaller than the input (equal lengths would
// read as a stored block), stored otherwise. Shows progress for path.
std::vector<uint8_t> MakePackedBlock(const std::vector<uint8_t>& input, bool compress,
                                     EncoderOptions options, CommandIo& io,
                                     const std::string& path);

// Sets options.progress to a "compressing PATH: N%" line on standard error,
// only on a terminal and only when not quiet.
void AttachCompressProgress(CommandIo& io, const std::string& path, EncoderOptions& options);

// "block is shorter than its header says", "CRC-32 mismatch", ...
const char* PackedCheckReason(PackedCheck check);

}  // namespace packboot
