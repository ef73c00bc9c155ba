// The packed block code (payload/packed_block.h), shared by the bootstrap
// and `packboot unpack`: which check refuses a block, in which order, that
// no check reads past the bytes it was given, and which payloads are copied
// and which decoded. Under ASan/UBSan, each
// block in a heap buffer of exactly its length.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/packed_block.h"
#include "tools/encoder/encoder.h"

namespace {

std::vector<uint8_t> Block(const std::string& signature, uint32_t packed, uint32_t unpacked,
                           uint32_t crc, const std::string& payload)
{
    std::vector<uint8_t> block(16 + payload.size());
    for (int i = 0; i < 4; i++)
        block[i] = uint8_t(signature[i]);
    WriteLe32(&block[4], packed);
    WriteLe32(&block[8], unpacked);
    WriteLe32(&block[12], crc);
    for (size_t i = 0; i < payload.size(); i++)
        block[16 + i] = uint8_t(payload[i]);
    return block;
}

const uint32_t kCrcAbc = 0x352441C2u;  // CRC-32 of "abc" (zlib crc32())

// Hunts: the CRC tested before the signature; a length check formed as
// 16 + packed length, which wraps for 0xFFFFFFF0 and lets the CRC run far
// past the block; header fields read from a buffer shorter than 16 bytes.
TEST(PackedBlockChecks, RefuseWithTheFirstFailingCheck)
{
    BuildCrc32Table();
    struct Row {
        const char* label;
        std::vector<uint8_t> block;
        uint32_t lengthGiven;  // bytes CheckPackedBlock may read
        PackedCheck result;
    };
    std::vector<uint8_t> valid = Block("pack", 3, 3, kCrcAbc, "abc");
    const std::vector<Row> rows = {
        {"stored abc", valid, 19, PackedOk},
        {"bad signature and bad CRC", Block("PACK", 3, 3, 0, "abc"), 19, PackedBadSignature},
        {"bad CRC only", Block("pack", 3, 3, kCrcAbc ^ 1, "abc"), 19, PackedBadCrc},
        {"fifteen bytes", valid, 15, PackedTooShort},
        {"payload cut by one byte", valid, 18, PackedTooShort},
        {"packed length that would wrap", Block("pack", 0xFFFFFFF0u, 0, 0, ""), 16,
         PackedTooShort},
        {"empty stored block", Block("pack", 0, 0, 0, ""), 16, PackedOk},
        {"trailing bytes after the block are ignored", Block("pack", 3, 3, kCrcAbc, "abcxyz"),
         22, PackedOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A heap copy of exactly lengthGiven bytes: ASan sees any read past it.
        std::vector<uint8_t> exact(row.block.begin(), row.block.begin() + row.lengthGiven);
        PackedHeader header = {};
        EXPECT_EQ(CheckPackedBlock(exact.data(), row.lengthGiven, &header), row.result);
    }
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Hunts the rule that tells a stored payload from a compressed one read
// any other way than "both lengths equal": a stream exactly as long as its
// output must be copied, not decoded; a stream shorter or longer than its
// output must be decoded, not copied (nor cut to either length); and
// non-stream bytes with unequal lengths reach the decoder, which refuses
// them and leaves the zero-filled buffer as it was.
TEST(FillUnpacked, StoredExactlyWhenBothLengthsAreEqual)
{
    const std::string text = "the packed block: stored when both lengths are equal; "
                             "the packed block: stored when both lengths are equal.";
    const std::vector<uint8_t> stream = packboot::CompressStream(Bytes(text), {});
    const std::vector<uint8_t> tinyStream = packboot::CompressStream(Bytes("x"), {});
    ASSERT_LT(stream.size(), text.size());
    ASSERT_GT(tinyStream.size(), 1u);
    struct Row {
        const char* label;
        std::vector<uint8_t> payload;
        uint32_t unpacked;
        std::vector<uint8_t> expected;  // the buffer afterwards
        uint32_t result;
    };
    const std::vector<Row> rows = {
        {"stored bytes", Bytes("abc"), 3, Bytes("abc"), 3},
        {"compressed, shorter than its output", stream, uint32_t(text.size()), Bytes(text),
         uint32_t(text.size())},
        {"a stream as long as its output is stored", stream, uint32_t(stream.size()), stream,
         uint32_t(stream.size())},
        {"compressed, longer than its output", tinyStream, 1, Bytes("x"), 1},
        {"not a stream, lengths differ", Bytes("abc"), 4, std::vector<uint8_t>(4, 0), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<uint8_t> block(16, 0);
        block.insert(block.end(), row.payload.begin(), row.payload.end());
        PackedHeader header = {uint32_t(row.payload.size()), row.unpacked, 0};
        std::vector<uint8_t> out(row.unpacked, 0);
        EXPECT_EQ(FillUnpacked(block.data(), &header, out.data()), row.result);
        EXPECT_EQ(out, row.expected);
    }
}

}  // namespace
