// CRC-32 (payload/crc32.h): known answers and zlib's crc32 as an
// independent oracle, under ASan/UBSan.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "payload/crc32.h"

namespace {

uint32_t CrcOf(const std::string& text)
{
    return Crc32(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
}

// Hunts: a wrong polynomial, initial value, bit order or final complement;
// a length of 0 that reads a byte or returns the register uncomplemented.
TEST(Crc32KnownAnswers, MatchTheStandardValues)
{
    BuildCrc32Table();
    struct Row {
        std::string text;
        uint32_t crc;
        const char* source;
    };
    const Row rows[] = {
        {"123456789", 0xCBF43926u, "check value of CRC-32/ISO-HDLC, CRC RevEng catalogue"},
        {"", 0x00000000u, "no data: the standard's value"},
        {"a", 0xE8B7BE43u, "zlib crc32()"},
        {"abc", 0x352441C2u, "zlib crc32()"},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u, "zlib crc32()"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(CrcOf(row.text), row.crc) << '"' << row.text << '"';
    }
}

// Hunts: table entries built wrongly for high bytes (which short ASCII
// texts never index) or a carry lost between bytes. Seeded, so repeatable.
TEST(Crc32RandomBytes, AgreesWithZlib)
{
    BuildCrc32Table();
    std::mt19937 random(20261218);
    std::vector<uint8_t> bytes(4096);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    for (uint32_t length : {1u, 2u, 3u, 4u, 255u, 256u, 1000u, 4096u}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Crc32(bytes.data(), length),
                  uint32_t(crc32(0, bytes.data(), uInt(length))));
    }
}

}  // namespace
