// The packing commands: compress (a bare "JC" stream), pack (a packed block,
// compressed or stored) and unpack (check a packed block and write its bytes).
// Options are parsed first into one record, then the command runs once.
// The block format itself lives in payload/packed_block.h, shared with the
// bootstrap; unpacking in tools/inspect/unpack.h; the encoder in
// tools/encoder/. Nothing here calls exit().
#include <CLI/CLI.hpp>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tools/commands/make_block.h"
#include "tools/encoder/encoder.h"
#include "tools/inspect/unpack.h"
#include "tools/io/output_file.h"
#include "tools/io/whole_file.h"
#include "tools/main/commands.h"
#include "tools/options/compression_options.h"

namespace packboot {

namespace {

// What compress and pack were asked to do.
struct PackRequest {
    LevelChoice level;  // --level / --best / -1 ... -9
    bool store = false; // --store: never compress
};

// Reads IN whole. The read is bounded by the largest length a block's or a
// stream's 32-bit fields can describe (tools/io/whole_file.h).
bool ReadInput(CommandIo& io, const std::string& path, std::vector<uint8_t>& bytes)
{
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason)) {
        PrintError(io, "cannot read", path, reason);
        return false;
    }
    return true;
}

// The output is opened before the compression starts, so a path that
// cannot be written is reported at once, and an interruption during the
// compression finds the temporary file to remove.
bool OpenOutput(CommandIo& io, const std::string& path, OutputFile& output)
{
    std::string reason;
    if (!output.Open(path, reason, OutputFile::Existing::WriteIntoSpecial, io.out)) {
        PrintError(io, "cannot write", path, reason);
        return false;
    }
    return true;
}

// Writes pieces to OUT in turn and commits it.
bool WriteOutput(CommandIo& io, const std::string& path, OutputFile& output,
                 std::initializer_list<std::span<const uint8_t>> pieces)
{
    std::string reason;
    for (std::span<const uint8_t> piece : pieces) {
        if (!piece.empty() && !output.Write(piece.data(), piece.size(), reason)) {
            PrintError(io, "cannot write", path, reason);
            return false;
        }
    }
    if (!output.Commit(reason)) {
        PrintError(io, "cannot write", path, reason);
        return false;
    }
    return true;
}

// What compress and pack write: a bare stream, or a packed block, whose
// header is followed by its stream or, when stored, by the input itself,
// written from where it was read rather than copied after the header.
enum class Written { Stream, Block };

// Compresses input as a bare stream, with the progress line.
std::vector<uint8_t> CompressWithProgress(std::span<const uint8_t> input, EncoderOptions encoder,
                                          CommandIo& io, const std::string& path)
{
    auto progress = AttachCompressProgress(io, path, encoder);
    std::vector<uint8_t> stream = CompressStream(input, encoder);
    FinishCompressProgress(progress, input.size(), stream.size());
    return stream;
}

// compress and pack alike: read IN, check the memory limit when it is
// compressed, open OUT, make the bytes, write them.
int RunCompression(const LevelChoice& level, bool compresses, Written written,
                   const std::vector<std::string>& operands, CommandIo& io)
{
    EncoderOptions encoder;
    if (!ResolveEncoderOptions(level, io, encoder))
        return ExitUsage;
    if (!CheckOutputIsNoInput(io, operands[1], {operands[0]}))
        return ExitFailed;
    std::vector<uint8_t> input;
    OutputFile output;
    if (!ReadInput(io, operands[0], input))
        return ExitUsage;
    if (compresses && !FitMemoryLimit(io, operands[0], input.size(), encoder))
        return ExitUsage;
    if (!OpenOutput(io, operands[1], output))
        return ExitUsage;
    bool ok;
    if (written == Written::Block) {
        const PackedParts parts = PackPayload(input, compresses, encoder, io, operands[0]);
        ok = WriteOutput(io, operands[1], output, {parts.header, parts.Body(input)});
    } else {
        ok = WriteOutput(io, operands[1], output, {CompressWithProgress(input, encoder, io, operands[0])});
    }
    return ok ? ExitOk : ExitUsage;
}

}  // namespace

CommandRunner SetUpCompressCommand(CLI::App& app)
{
    auto request = std::make_shared<PackRequest>();
    AddLevelOptions(app, request->level);
    return [request](const std::vector<std::string>& operands, CommandIo& io) {
        return RunCompression(request->level, true, Written::Stream, operands, io);
    };
}

CommandRunner SetUpPackCommand(CLI::App& app)
{
    auto request = std::make_shared<PackRequest>();
    AddLevelOptions(app, request->level);
    app.add_flag("--store", request->store, "store IN unchanged, never compress");
    return [request](const std::vector<std::string>& operands, CommandIo& io) {
        return RunCompression(request->level, !request->store, Written::Block, operands, io);
    };
}

namespace {

// Unpacks strictly (tools/inspect/unpack.h): a block the bootstrap would
// still stage in part is refused here, with no OUT.
int RunUnpack(const std::vector<std::string>& operands, CommandIo& io)
{
    const std::string& inPath = operands[0];
    const std::string& outPath = operands[1];
    if (!CheckOutputIsNoInput(io, outPath, {inPath}))
        return ExitFailed;
    std::vector<uint8_t> block;
    if (!ReadInput(io, inPath, block))
        return ExitUsage;
    Unpacked u = UnpackPayload(block, Strictness::Exact);
    if (u.failure == UnpackFailure::NoMemory) {
        PrintError(io, "cannot unpack", inPath, u.problem);
        return ExitFailed;
    }
    if (u.failure != UnpackFailure::None) {
        PrintError(io, "bad packed block", inPath, u.problem);
        return ExitFailed;
    }
    std::string reason;
    if (!WriteWholeFile(outPath, u.bytes.get(), u.length, reason)) {
        PrintError(io, "cannot write", outPath, reason);
        return ExitUsage;
    }
    return ExitOk;
}

}  // namespace

CommandRunner SetUpUnpackCommand(CLI::App&)
{
    return RunUnpack;
}

}  // namespace packboot
