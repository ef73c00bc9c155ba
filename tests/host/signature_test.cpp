// The bounded DER reader and the Authenticode check on inputs made to
// break them: encodings a reader of outside input must refuse, and a
// signature cut short at every length.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/host/pe_test_support.h"
#include "tools/signature/authenticode.h"
#include "tools/signature/der_reader.h"

namespace {

using packboot::signature::CheckAuthenticode;
using packboot::signature::DerElement;
using packboot::signature::DerReader;
using packboot::signature::SignatureState;
using Bytes = std::vector<uint8_t>;

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each row is one encoding and what Next makes of it: the element's tag
// and contents length, or a refusal. Hunts: a length read past the bytes
// there are (a read out of bounds), BER's indefinite length or a length of
// more than four bytes taken (a wrapped or huge length), a high tag number
// read as a one-byte tag, and a refusal that a later call forgets.
TEST(DerReader, TakesDefiniteLengthsWithinTheBytesAndRefusesTheRest)
{
    struct Case {
        const char* label;
        Bytes bytes;
        bool read;
        uint8_t tag;
        size_t length;
    };
    const Case cases[] = {
        {"short length", {0x04, 0x02, 0xAA, 0xBB}, true, 0x04, 2},
        {"zero length", {0x05, 0x00}, true, 0x05, 0},
        {"one length byte", Cat({0x30, 0x81, 0x80}, Bytes(0x80, 0)), true, 0x30, 0x80},
        {"two length bytes", Cat({0x30, 0x82, 0x01, 0x00}, Bytes(0x100, 0)), true, 0x30, 0x100},
        {"trailing bytes stay for the next element", {0x02, 0x01, 0x05, 0x02, 0x01, 0x06}, true, 0x02, 1},
        {"length one past the end", {0x04, 0x03, 0xAA, 0xBB}, false, 0, 0},
        {"long length past the end", {0x30, 0x82, 0xFF, 0xFF, 0x00}, false, 0, 0},
        {"four length bytes near 4 GiB", {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, false, 0, 0},
        {"five length bytes", {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, false, 0, 0},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, false, 0, 0},
        {"length bytes cut short", {0x30, 0x82, 0x01}, false, 0, 0},
        {"high tag number", {0x1F, 0x81, 0x01, 0x00}, false, 0, 0},
        {"tag alone", {0x30}, false, 0, 0},
        {"nothing", {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DerReader reader{std::span<const uint8_t>(c.bytes)};
        DerElement element;
        EXPECT_EQ(c.read, reader.Next(element));
        EXPECT_EQ(!c.read, reader.Failed());
        if (c.read) {
            EXPECT_EQ(c.tag, element.tag);
            EXPECT_EQ(c.length, element.contents.size());
            EXPECT_EQ(element.contents.data() + element.contents.size(),
                      element.encoding.data() + element.encoding.size());
        } else {
            EXPECT_FALSE(reader.Next(element)) << "a reader read on after a refusal";
        }
    }
}

// Hunts: Optional consuming an element of another tag (the next field
// then read from the wrong place), and Expect passing a wrong tag.
TEST(DerReader, OptionalLeavesAnotherTagAndExpectRefusesIt)
{
    const Bytes bytes = {0x02, 0x01, 0x07, 0x04, 0x00};
    DerReader reader{std::span<const uint8_t>(bytes)};
    DerElement element;
    EXPECT_FALSE(reader.Optional(0xA0, element));
    EXPECT_FALSE(reader.Failed());
    EXPECT_TRUE(reader.Optional(0x02, element));
    EXPECT_EQ(7, element.contents[0]);
    EXPECT_FALSE(reader.Expect(0x02, element));
    EXPECT_TRUE(reader.Failed());
}

// A stand-in program signed at test time, with its certificate table.
struct Signed {
    Bytes file;
    uint32_t tableOffset = 0, tableSize = 0;
    size_t entryAt = 0;
};

Signed SignedStandIn()
{
    Signed s;
    s.file = petest::SignedProgram(petest::MakePe({{".text", 0x1000, 0x100, 0x200, 0x200}}));
    if (s.file.empty())
        return s;
    s.entryAt = packboot::pe::Get32(s.file, 0x3C) + 24 + 96 + 8 * 4;
    s.tableOffset = packboot::pe::Get32(s.file, s.entryAt);
    s.tableSize = packboot::pe::Get32(s.file, s.entryAt + 4);
    return s;
}

// The signature of a signed file cut at every length of its DER (the file, the
// table's entry and the WIN_CERTIFICATE length cut with it) is never taken
// for one that covers the file. Hunts: a read past a cut structure (ASan
// stops it), and a check that passes a signature whose signer info or
// signed attributes are missing.
TEST(Authenticode, ASignatureCutShortNeverCoversTheFile)
{
    const Signed s = SignedStandIn();
    ASSERT_FALSE(s.file.empty()) << "osslsigncode could not sign the stand-in";
    EXPECT_EQ(SignatureState::Covers, CheckAuthenticode(s.file).state);
    // The DER ends before the table's padding (to a multiple of 8 bytes),
    // which no check reads: a SEQUENCE with two length bytes.
    const uint8_t* der = s.file.data() + s.tableOffset + 8;
    ASSERT_EQ(0x30, der[0]);
    ASSERT_EQ(0x82, der[1]);
    const uint32_t derSize = 4 + (uint32_t(der[2]) << 8 | der[3]);
    for (uint32_t size = 0; size < derSize; size++) {
        SCOPED_TRACE(size);
        Bytes cut(s.file.begin(), s.file.begin() + s.tableOffset + 8 + size);
        packboot::pe::Put32(cut, s.entryAt + 4, 8 + size);
        packboot::pe::Put32(cut, s.tableOffset, 8 + size);
        const SignatureState state = CheckAuthenticode(cut).state;
        ASSERT_NE(SignatureState::Covers, state);
    }
}

// Each row changes the certificate table's frame. Hunts: a table entry
// that points outside the file read anyway, another kind of certificate
// taken for PKCS#7, and a table with bytes after it (appended after
// signing) passed.
TEST(Authenticode, TheCertificateTableFrameIsChecked)
{
    const Signed s = SignedStandIn();
    ASSERT_FALSE(s.file.empty()) << "osslsigncode could not sign the stand-in";
    struct Case {
        const char* label;
        size_t at;        // offset of a 32-bit field to set, or SIZE_MAX to append
        uint32_t value;
        SignatureState state;
    };
    const Case cases[] = {
        {"table past the end", s.entryAt, uint32_t(s.file.size()), SignatureState::Unreadable},
        {"table size past the end", s.entryAt + 4, s.tableSize + 1, SignatureState::Unreadable},
        {"table inside the headers", s.entryAt, 0x10, SignatureState::Unreadable},
        {"an X.509 certificate entry", s.tableOffset + 4, 0x00010200, SignatureState::Unreadable},
        {"WIN_CERTIFICATE length past the table", s.tableOffset, s.tableSize + 8, SignatureState::Unreadable},
        {"bytes appended", SIZE_MAX, 0, SignatureState::Changed},
        {"no table", s.entryAt + 4, 0, SignatureState::Unsigned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes file = s.file;
        if (c.at == SIZE_MAX)
            file.insert(file.end(), 16, 0);
        else
            packboot::pe::Put32(file, c.at, c.value);
        EXPECT_EQ(c.state, CheckAuthenticode(file).state);
    }
}

}  // namespace
