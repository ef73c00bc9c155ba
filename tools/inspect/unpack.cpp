#include "tools/inspect/unpack.h"

#include "payload/crc32.h"

namespace packboot {

const char* StreamReason(StreamStatus status)
{
    switch (status) {
    case StreamDecoded: return "decoded";
    case StreamEmpty: return "stream ends before any byte";
    case StreamAbsent: return "no stream";
    case StreamTooShort: return "stream shorter than its header";
    case StreamBadSignature: return "stream does not begin with \"JC\"";
    case StreamLengthOverCapacity: return "stream's decoded length exceeds the unpacked length";
    case StreamTruncated: return "stream ends before its end mark";
    case StreamOverCapacity: return "stream decodes past the unpacked length";
    case StreamBadDistance: return "stream copies from before its start";
    case StreamBadWidth: return "stream sets a bad distance width";
    case StreamGammaOverflow: return "stream holds a number above 32 bits";
    case StreamBadChecksum: return "stream checksum mismatch";
    }
    return "stream is bad";
}

const char* PackedCheckReason(PackedCheck check)
{
    switch (check) {
    case PackedTooShort:
        return "block is shorter than its header says";
    case PackedBadSignature:
        return "block does not begin with \"pack\"";
    case PackedBadCrc:
        return "CRC-32 mismatch";
    case PackedOk:
        break;
    }
    return "bad block";
}

namespace {

void Fail(Unpacked& u, UnpackFailure failure, std::string problem)
{
    u.failure = failure;
    u.problem = std::move(problem);
}

// The stream of a compressed block against the block, as the bootstrap
// judges it: any decoder failure, a short decode or a header that says
// another length is a problem (the bytes stay as the decoder left them).
void JudgeAsBootstrap(Unpacked& u)
{
    const uint32_t unpacked = u.header.unpackedLength;
    bool emptyOk = unpacked == 0 && u.stream == StreamEmpty;
    if (u.stream != StreamDecoded && !emptyOk)
        Fail(u, UnpackFailure::BadStream, StreamReason(u.stream));
    else if (u.decoded != unpacked)
        Fail(u, UnpackFailure::BadStream,
             "stream decodes to " + std::to_string(u.decoded) + " bytes, not " + std::to_string(unpacked));
    else if (u.streamLength != unpacked)
        Fail(u, UnpackFailure::BadStream,
             "stream header says " + std::to_string(u.streamLength) + " bytes, not " + std::to_string(unpacked));
}

// The same for the unpack command: the stream must carry exactly the
// block's length, with the "JC" signature, and decode to it in full.
void JudgeExactly(Unpacked& u, const uint8_t* stream)
{
    const bool headerOk = u.header.packedLength >= StreamHeaderSize &&
                          IsStreamSignature(stream) &&
                          u.streamLength == u.header.unpackedLength;
    if (!headerOk)
        Fail(u, UnpackFailure::BadStream, "payload is not a stream of the unpacked length");
    else if (u.decoded != u.header.unpackedLength)
        Fail(u, UnpackFailure::BadStream, "stream does not decode to the unpacked length");
}

}  // namespace

Unpacked CheckPayload(std::span<const uint8_t> data)
{
    Unpacked u;
    BuildCrc32Table();
    u.check = CheckPackedBlock(data.data(), uint32_t(data.size()), &u.header);
    if (u.check != PackedOk)
        Fail(u, UnpackFailure::BadBlock, PackedCheckReason(u.check));
    else if (u.header.unpackedLength > kMaxUnpackBytes)
        Fail(u, UnpackFailure::TooLarge,
             "unpacked length " + std::to_string(u.header.unpackedLength) +
                 " is more than a bootstrap can be trusted to unpack (" + std::to_string(kMaxUnpackBytes) +
                 " bytes)");
    return u;
}

Unpacked UnpackPayload(std::span<const uint8_t> data, Strictness strictness)
{
    Unpacked u = CheckPayload(data);
    if (strictness == Strictness::Exact && u.failure == UnpackFailure::TooLarge)
        u.failure = UnpackFailure::None, u.problem.clear();
    if (u.failure != UnpackFailure::None)
        return u;
    if (strictness == Strictness::Exact && data.size() != PackedHeaderSize + uint64_t(u.header.packedLength)) {
        Fail(u, UnpackFailure::BadBlock, "bytes after the payload");
        return u;
    }
    // calloc: the zero fill the decoder relies on, without touching pages
    // of a large unpacked length before they are written.
    const uint32_t unpacked = u.header.unpackedLength;
    u.bytes.reset(static_cast<uint8_t*>(std::calloc(unpacked == 0 ? 1 : unpacked, 1)));
    if (!u.bytes) {
        Fail(u, UnpackFailure::NoMemory, strictness == Strictness::Exact
                                             ? "out of memory"
                                             : "no memory for the unpacked length " + std::to_string(unpacked));
        return u;
    }
    u.length = unpacked;
    if (u.Stored()) {
        FillUnpacked(data.data(), &u.header, u.bytes.get());
        u.decoded = unpacked;
        return u;
    }
    const uint8_t* stream = data.data() + PackedHeaderSize;
    const uint32_t length = u.header.packedLength;
    if (length >= StreamHeaderSize) {
        u.streamLength = ReadLe32(stream + StreamLengthOffset);
        u.streamChecksumZero = ReadLe32(stream + StreamChecksumOffset) == 0;
    }
    u.decoded = DecodeStreamStatus(stream, length, u.bytes.get(), unpacked, &u.stream);
    if (strictness == Strictness::Exact)
        JudgeExactly(u, stream);
    else
        JudgeAsBootstrap(u);
    return u;
}

}  // namespace packboot
