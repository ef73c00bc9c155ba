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

Unpacked CheckPayload(std::span<const uint8_t> data)
{
    Unpacked u;
    BuildCrc32Table();
    u.check = CheckPackedBlock(data.data(), uint32_t(data.size()), &u.header);
    if (u.check != PackedOk)
        u.problem = PackedCheckReason(u.check);
    else if (u.header.unpackedLength > kMaxUnpackBytes) {
        u.allocationFails = true;
        u.problem = "unpacked length " + std::to_string(u.header.unpackedLength) +
                    " is more than a bootstrap can be trusted to unpack (" +
                    std::to_string(kMaxUnpackBytes) + " bytes)";
    }
    return u;
}

Unpacked UnpackPayload(std::span<const uint8_t> data)
{
    Unpacked u = CheckPayload(data);
    if (!u.problem.empty())
        return u;
    // calloc: pages the decoder never writes are never touched.
    const uint32_t unpacked = u.header.unpackedLength;
    u.bytes.reset(static_cast<uint8_t*>(std::calloc(unpacked == 0 ? 1 : unpacked, 1)));
    if (!u.bytes) {
        u.allocationFails = true;
        u.problem = "no memory for the unpacked length " + std::to_string(unpacked);
        return u;
    }
    u.length = unpacked;
    const uint8_t* payload = data.data() + PackedHeaderSize;
    if (u.Stored()) {
        FillUnpacked(data.data(), &u.header, u.bytes.get());
        u.decoded = unpacked;
    } else {
        uint32_t length = u.header.packedLength;
        if (length >= StreamHeaderSize) {
            u.streamLength = ReadLe32(payload + StreamLengthOffset);
            u.streamChecksumZero = ReadLe32(payload + StreamChecksumOffset) == 0;
        }
        u.decoded = DecodeStreamStatus(payload, length, u.bytes.get(), unpacked, &u.stream);
        bool emptyOk = unpacked == 0 && u.stream == StreamEmpty;
        if (u.stream != StreamDecoded && !emptyOk)
            u.problem = StreamReason(u.stream);
        else if (u.decoded != unpacked)
            u.problem = "stream decodes to " + std::to_string(u.decoded) + " bytes, not " +
                        std::to_string(unpacked);
        else if (u.streamLength != unpacked)
            u.problem = "stream header says " + std::to_string(u.streamLength) + " bytes, not " +
                        std::to_string(unpacked);
    }
    return u;
}

}  // namespace packboot
