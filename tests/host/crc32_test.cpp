// CRC-32 (payload/crc32.h): known answers, zlib's crc32 and the register
// shifted a bit at a time as independent oracles. The host tree runs it
// under ASan/UBSan, the Windows tree against the size-built CRC-32.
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

// The CRC register shifted a bit at a time, without any table: the
// definition the tables are built from.
uint32_t BitwiseCrc32(const uint8_t* data, size_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++) {
        c ^= data[i];
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// Hunts the sixteen-bytes-per-step path: a slice table built from the wrong
// one or looked up by the wrong byte of the word, a word assembled in the
// wrong byte order or only at aligned addresses, and the bytes after the
// last whole step (0 to 15 of them) lost, taken twice or taken before the
// steps. Every start offset against every short length, and a few long.
TEST(Crc32EveryOffset, AgreesWithTheBitwiseRegister)
{
    BuildCrc32Table();
    std::mt19937 random(19);
    std::vector<uint8_t> bytes(8 + 4099);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    std::vector<uint32_t> lengths;
    for (uint32_t length = 0; length <= 40; length++)
        lengths.push_back(length);
    for (uint32_t length : {255u, 1024u, 4097u, 4098u, 4099u})
        lengths.push_back(length);
    for (uint32_t offset = 0; offset < 8; offset++) {
        for (uint32_t length : lengths) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(length));
            ASSERT_EQ(Crc32(bytes.data() + offset, length),
                      BitwiseCrc32(bytes.data() + offset, length));
        }
    }
}

}  // namespace
