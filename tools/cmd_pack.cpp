// The packing commands: compress (a bare "JC" stream), pack (a packed block,
// compressed or stored) and unpack (check a packed block and write its bytes).
// Options are parsed first into one record, then the command runs once.
// The block format itself lives in payload/packed_block.h, shared with the
// bootstrap; the encoder lives in tools/encoder/. Nothing here calls exit().
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/packed_block.h"
#include "payload/stream_decoder.h"
#include "tools/packing.h"
#include "tools/commands.h"
#include "tools/encoder/encoder.h"

namespace packboot {

namespace {

// What compress and pack were asked to do.
struct PackRequest {
    std::string input;           // path of the file to read
    std::string output;          // path of the file to write
    EncoderOptions encoder;      // level and progress report
    bool store = false;          // --store: never compress
};

const std::vector<OptionSpec> kPackOptions = {
    {"--level", true},
    {"--best", false},
    {"--store", false},
};

// Parses "IN OUT [--level N|--best] [--store]"; allowStore is false for
// compress. Returns ExitOk or the usage error already printed.
int ParsePackRequest(const std::vector<std::string>& args, const char* commandName,
                     bool allowStore, CommandIo& io, PackRequest& request)
{
    const Command& command = FindCommand(commandName);
    ParsedArgs parsed;
    if (!ParseCommandArgs(commandName, args, kPackOptions, 2, "two file names", parsed, io))
        return ExitUsage;
    if (!allowStore && parsed.Has("--store"))
        return UsageError(io, command, "unknown option --store");
    if (parsed.Has("--level") && parsed.Has("--best"))
        return UsageError(io, command, "--level and --best exclude each other");
    request.input = parsed.positional[0];
    request.output = parsed.positional[1];
    request.store = parsed.Has("--store");
    request.encoder.level = kDefaultLevel;
    if (parsed.Has("--best"))
        request.encoder.level = kBestLevel;
    if (auto text = parsed.Get("--level")) {
        uint32_t level = 0;
        if (!ParseU32(*text, level) || level < kMinLevel || level > kBestLevel)
            return UsageError(io, command,
                              "--level needs a number from " + std::to_string(kMinLevel) +
                                  " to " + std::to_string(kBestLevel));
        request.encoder.level = int(level);
    }
    return ExitOk;
}

// Inputs above this size cannot be described by a packed block's or a
// stream's 32-bit length fields.
constexpr uint64_t kMaxInputBytes = 0xFFFFFFFFull;

bool ReadInput(CommandIo& io, const std::string& path, std::vector<uint8_t>& bytes)
{
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason)) {
        PrintError(io, "cannot read", path, reason);
        return false;
    }
    if (bytes.size() > kMaxInputBytes) {
        PrintError(io, "cannot read", path, "larger than 4 GiB - 1 bytes");
        return false;
    }
    return true;
}

bool WriteOutput(CommandIo& io, const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string reason;
    if (!WriteWholeFile(path, bytes.data(), bytes.size(), reason)) {
        PrintError(io, "cannot write", path, reason);
        return false;
    }
    return true;
}

// Frees a calloc'ed buffer.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

int RunCompressCommand(const std::vector<std::string>& args, CommandIo& io)
{
    PackRequest request;
    if (int status = ParsePackRequest(args, "compress", false, io, request); status != ExitOk)
        return status;
    std::vector<uint8_t> input;
    if (!ReadInput(io, request.input, input))
        return ExitUsage;
    AttachCompressProgress(io, request.input, request.encoder);
    std::vector<uint8_t> stream = CompressStream(input, request.encoder);
    return WriteOutput(io, request.output, stream) ? ExitOk : ExitUsage;
}

int RunPackCommand(const std::vector<std::string>& args, CommandIo& io)
{
    PackRequest request;
    if (int status = ParsePackRequest(args, "pack", true, io, request); status != ExitOk)
        return status;
    std::vector<uint8_t> input;
    if (!ReadInput(io, request.input, input))
        return ExitUsage;
    std::vector<uint8_t> block =
        MakePackedBlock(input, !request.store, request.encoder, io, request.input);
    return WriteOutput(io, request.output, block) ? ExitOk : ExitUsage;
}

int RunUnpackCommand(const std::vector<std::string>& args, CommandIo& io)
{
    ParsedArgs parsed;
    if (!ParseCommandArgs("unpack", args, {}, 2, "two file names", parsed, io))
        return ExitUsage;
    const std::string& inPath = parsed.positional[0];
    const std::string& outPath = parsed.positional[1];

    std::vector<uint8_t> block;
    if (!ReadInput(io, inPath, block))
        return ExitUsage;
    BuildCrc32Table();
    PackedHeader header{};
    PackedCheck check = CheckPackedBlock(block.data(), uint32_t(block.size()), &header);
    if (check != PackedOk) {
        PrintError(io, "bad packed block", inPath, PackedCheckReason(check));
        return ExitFailed;
    }
    if (block.size() != PackedHeaderSize + uint64_t(header.packedLength)) {
        PrintError(io, "bad packed block", inPath, "bytes after the payload");
        return ExitFailed;
    }
    // calloc: the zero fill the decoder relies on, without touching pages of
    // a huge unpacked length before they are written.
    std::unique_ptr<uint8_t, FreeDeleter> buffer(
        static_cast<uint8_t*>(std::calloc(header.unpackedLength == 0 ? 1 : header.unpackedLength, 1)));
    if (!buffer) {
        PrintError(io, "cannot unpack", inPath, "out of memory");
        return ExitUsage;
    }
    uint32_t written = FillUnpacked(block.data(), &header, buffer.get());
    if (!IsStoredBlock(&header)) {
        // The bootstrap keeps whatever the decoder wrote; the tool is
        // stricter: the stream must carry exactly the block's length and
        // decode to it in full, with its checksum matching.
        const uint8_t* stream = block.data() + PackedHeaderSize;
        bool headerOk = header.packedLength >= StreamHeaderSize &&
                        stream[0] == 0x4A && stream[1] == 0x43 &&
                        ReadLe32(stream + 2) == header.unpackedLength;
        if (!headerOk) {
            PrintError(io, "bad packed block", inPath,
                       "payload is not a stream of the unpacked length");
            return ExitFailed;
        }
        if (written != header.unpackedLength) {
            PrintError(io, "bad packed block", inPath,
                       "stream does not decode to the unpacked length");
            return ExitFailed;
        }
    }
    std::string reason;
    if (!WriteWholeFile(outPath, buffer.get(), header.unpackedLength, reason)) {
        PrintError(io, "cannot write", outPath, reason);
        return ExitUsage;
    }
    return ExitOk;
}

}  // namespace packboot
