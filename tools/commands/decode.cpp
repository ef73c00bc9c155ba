// packboot decode STREAM OUT [--capacity N]: runs the bootstrap's own
// stream decoder over a bare "JC" stream and shows what it did.
//
// The stream is decoded into a zero-filled buffer of N bytes (by default the
// decoded length in the stream's header; 0 when there is no whole "JC"
// header). Without --capacity a header that claims more than unpack takes
// (kMaxUnpackBytes) is refused with exit 1 and no OUT.
// OUT always receives the buffer's N bytes, also when the decoder fails, so
// that it shows what was decoded up to the failure. The decoder's result is
// printed in decimal alone on the last line of stdout.
//
// Exit status: 0 when the result is non-zero; 1 when it is 0 (with the
// reason on stderr); 2 for bad usage or a file that cannot be read or
// written. It does not look inside packed blocks (that is unpack).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "payload/packed_block.h"  // ReadLe32
#include "payload/stream_decoder.h"
#include "tools/inspect/unpack.h"
#include "tools/io/output_file.h"
#include "tools/io/whole_file.h"
#include "tools/main/commands.h"
#include "tools/text/numbers.h"
#include "tools/text/text_out.h"

namespace packboot {

namespace {

struct DecodeRequest {
    std::string capacity;  // --capacity N: the buffer's size in bytes; "" when not given
};

// The decoded length from a whole "JC" header; 0 for anything else, so that
// a file of another kind never sizes the buffer.
uint32_t HeaderDecodedLength(const std::vector<uint8_t>& stream)
{
    if (stream.size() < StreamHeaderSize || !IsStreamSignature(stream.data()))
        return 0;
    return ReadLe32(stream.data() + StreamLengthOffset);
}

int RunDecode(const DecodeRequest& request, const std::vector<std::string>& operands,
              CommandIo& io)
{
    const std::string& streamPath = operands[0];
    const std::string& outPath = operands[1];
    uint32_t requestedCapacity = 0;
    if (!request.capacity.empty() && !ParseU32(request.capacity, requestedCapacity))
        return UsageError(io, "--capacity needs a number from 0 to 4294967295");
    if (!CheckOutputIsNoInput(io, outPath, {streamPath}))
        return ExitFailed;

    std::vector<uint8_t> stream;
    std::string reason;
    // The read is bounded by what the 32-bit source length can describe.
    if (!ReadWholeFile(streamPath, stream, reason)) {
        PrintError(io, "cannot read", streamPath, reason);
        return ExitUsage;
    }
    uint32_t decodedLength = HeaderDecodedLength(stream);
    // A header claims what it likes: without --capacity the buffer is held
    // to unpack's limit, and a larger claim is refused before anything is
    // allocated or written.
    if (request.capacity.empty() && decodedLength > kMaxUnpackBytes) {
        PrintError(io, "cannot decode", streamPath,
                   "its header claims " + std::to_string(decodedLength) + " decoded bytes, more than unpack takes (" +
                       std::to_string(kMaxUnpackBytes) + "); --capacity N decodes it into N bytes");
        return ExitFailed;
    }
    uint32_t capacity = request.capacity.empty() ? decodedLength : requestedCapacity;

    // calloc: the header's length may be large, and pages never written
    // need not be touched to be zero.
    CallocBuffer buffer(
        static_cast<uint8_t*>(std::calloc(capacity != 0 ? capacity : 1, 1)));
    if (!buffer) {
        PrintError(io, "cannot decode", streamPath,
                   "no memory for a buffer of " + std::to_string(capacity) + " bytes");
        return ExitFailed;
    }
    static const uint8_t kNoBytes[1] = {0};  // an empty file still has a place
    StreamStatus status = StreamDecoded;
    uint32_t result = DecodeStreamStatus(stream.empty() ? kNoBytes : stream.data(),
                                         uint32_t(stream.size()), buffer.get(), capacity,
                                         &status);

    if (!WriteWholeFile(outPath, buffer.get(), capacity, reason)) {
        PrintError(io, "cannot write", outPath, reason);
        return ExitUsage;
    }
    PrintText(io.Report(), "%u\n", unsigned(result));
    if (result != 0)
        return ExitOk;
    PrintError(io, "cannot decode", streamPath,
               BareStreamReason(status, decodedLength, capacity));
    return ExitFailed;
}

}  // namespace

CommandRunner SetUpDecodeCommand(CLI::App& app)
{
    auto request = std::make_shared<DecodeRequest>();
    app.add_option("--capacity", request->capacity,
                   "size of the zero-filled buffer in bytes, decimal or 0x hexadecimal")
        ->type_name("N")
        ->default_str("the decoded length in the stream's header, at most " + std::to_string(kMaxUnpackBytes));
    return [request](const std::vector<std::string>& operands, CommandIo& io) {
        return RunDecode(*request, operands, io);
    };
}

}  // namespace packboot
