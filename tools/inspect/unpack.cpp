#include "tools/inspect/unpack.h"

#include <string_view>

#include "payload/crc32.h"

namespace packboot {

namespace {

// Every way a decode ends, in the two wordings the commands use: of a
// compressed payload inside a packed block (list, verify, extract), and of
// a bare stream decoded into a buffer of a given capacity (decode), where
// {length} stands for the header's decoded length and {capacity} for the
// buffer's size.
struct StreamReasonRow {
    StreamStatus status;
    const char* ofPayload;
    const char* ofBareStream;
};
constexpr StreamReasonRow kStreamReasons[] = {
    {StreamDecoded, "decoded", ""},
    {StreamEmpty, "stream ends before any byte", "the stream decodes to no bytes"},
    {StreamAbsent, "no stream", "no stream"},
    {StreamTooShort, "stream shorter than its header", "shorter than the 10-byte stream header"},
    {StreamBadSignature, "stream does not begin with \"JC\"", "not a \"JC\" compressed stream"},
    {StreamLengthOverCapacity, "stream's decoded length exceeds the unpacked length",
     "decoded length {length} is larger than the capacity {capacity}"},
    {StreamTruncated, "stream ends before its end mark", "stream ends before the end mark"},
    {StreamOverCapacity, "stream decodes past the unpacked length",
     "output would go past the capacity of {capacity} bytes"},
    {StreamBadDistance, "stream copies from before its start",
     "copy from distance 0 or from before the start of the output"},
    {StreamBadWidth, "stream sets a bad distance width", "distance width outside 1 to 31"},
    {StreamGammaOverflow, "stream holds a number above 32 bits", "number in the stream does not fit in 32 bits"},
    {StreamBadChecksum, "stream checksum mismatch", "checksum mismatch"},
};

const StreamReasonRow* FindStreamReason(StreamStatus status)
{
    for (const StreamReasonRow& row : kStreamReasons)
        if (row.status == status)
            return &row;
    return nullptr;
}

// text with every {name} replaced by value.
std::string Fill(std::string text, std::string_view name, uint32_t value)
{
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
        text.replace(at, name.size(), std::to_string(value));
    return text;
}

}  // namespace

const char* StreamReason(StreamStatus status)
{
    const StreamReasonRow* row = FindStreamReason(status);
    return row != nullptr ? row->ofPayload : "stream is bad";
}

std::string BareStreamReason(StreamStatus status, uint32_t decodedLength, uint32_t capacity)
{
    const StreamReasonRow* row = FindStreamReason(status);
    if (row == nullptr)
        return "unknown decoder status " + std::to_string(int(status));
    return Fill(Fill(row->ofBareStream, "{length}", decodedLength), "{capacity}", capacity);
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
// another length is a problem. The bootstrap writes a payload whole or not
// at all, so a decode that does not give exactly the unpacked length
// leaves no bytes (an empty file); a header that says another length
// while the decode is whole is reported but written as decoded.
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
    if (u.decoded != unpacked) {
        u.bytes.reset();
        u.length = 0;
    }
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
    if (strictness == Strictness::Exact && u.failure == UnpackFailure::TooLarge) {
        u.failure = UnpackFailure::None;  // no bootstrap limit: the host's memory is
        u.problem.clear();
    }
    if (u.failure != UnpackFailure::None)
        return u;
    // Nothing may follow the payload: the unpack command refuses it, and the
    // bootstrap writes a stored block that does not fill its resource empty.
    if (data.size() != PackedHeaderSize + uint64_t(u.header.packedLength) &&
        (strictness == Strictness::Exact || u.Stored())) {
        Fail(u, UnpackFailure::BadBlock,
             strictness == Strictness::Exact ? "bytes after the payload" : "stored block does not fill its resource");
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
