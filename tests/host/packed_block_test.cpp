// The packed block checks (payload/packed_block.h), shared by the bootstrap
// and `packboot unpack`: which check refuses a block, in which order, and
// that no check reads past the bytes it was given. Under ASan/UBSan, each
// block in a heap buffer of exactly its length.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/packed_block.h"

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

}  // namespace
