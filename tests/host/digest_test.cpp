// SHA-256 through libgcrypt and the record of the payloads' digests: known
// answers, any split of the input, strict reading of the record, and the
// comparison that names each payload that differs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/digest/payload_digests.h"
#include "tools/digest/sha256.h"

namespace packboot {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Known answers of FIPS 180-2, appendix B (B.1 "abc", B.2 the 448-bit
// message, B.3 a million "a"), and the digest of no bytes (NIST's example
// values). Hunts: a wrong algorithm or digest size, a padding fault at the
// block boundary (B.2 fills exactly 56 bytes), hex digits in the wrong order.
TEST(Sha256, GivesTheStandardsKnownAnswers)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        EXPECT_EQ(Sha256Hex(ComputeSha256(Bytes(c.input))), c.digest);
    }
}

// The same bytes added in pieces of every size from 1 to 130 give the
// digest of the whole, and Finish starts the hash afresh. Hunts: pieces
// lost or repeated across a block boundary, state left over after Finish.
TEST(Sha256, AnySplitGivesTheDigestOfTheWhole)
{
    std::vector<uint8_t> input(1000);
    for (size_t i = 0; i < input.size(); i++)
        input[i] = uint8_t(i * 131 + 7);
    const Sha256Digest whole = ComputeSha256(input);
    Sha256 hash;
    for (size_t piece = 1; piece <= 130; piece++) {
        SCOPED_TRACE(piece);
        for (size_t at = 0; at < input.size(); at += piece)
            hash.Add(std::span<const uint8_t>(input).subspan(at, std::min(piece, input.size() - at)));
        EXPECT_EQ(hash.Finish(), whole);
    }
}

// Hex texts that are not exactly 64 lower-case digits are refused.
// Hunts: a short or long text accepted, upper case or other letters read.
TEST(Sha256, HexTextIsReadStrictly)
{
    const std::string good = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    Sha256Digest d{};
    ASSERT_TRUE(ParseSha256Hex(good, d));
    EXPECT_EQ(Sha256Hex(d), good);
    const std::string bad[] = {good.substr(1), good + "0", "B" + good.substr(1), "g" + good.substr(1),
                               " " + good.substr(1), ""};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseSha256Hex(text, d));
    }
}

std::vector<PayloadDigest> SampleEntries()
{
    return {{"INSTALL", 30590, ComputeSha256(Bytes("install"))},
            {"PACK1", 158775, ComputeSha256(Bytes("pack one"))},
            {"PACKA", 0, ComputeSha256({})}};
}

// A record reads back as written, and its size depends only on the names
// and lengths (build lays it out before the digests are known). Hunts: a
// field lost or reordered, a size that changes with the digests.
TEST(DigestRecord, ReadsBackAsWrittenAtAFixedSize)
{
    std::vector<PayloadDigest> entries = SampleEntries();
    std::vector<uint8_t> bytes = FormatDigestRecord(entries);
    std::string error;
    auto back = ParseDigestRecord(bytes, error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->size(), entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ((*back)[i].name, entries[i].name);
        EXPECT_EQ((*back)[i].length, entries[i].length);
        EXPECT_EQ((*back)[i].sha256, entries[i].sha256);
    }
    std::vector<PayloadDigest> blank = entries;
    for (PayloadDigest& e : blank)
        e.sha256 = {};
    EXPECT_EQ(FormatDigestRecord(blank).size(), bytes.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 27), "Packboot payload digests 1\n");
}

// Records that are not exactly a record are refused with the reason.
// Hunts: a damaged record taken as "no payloads", lengths read with a sign,
// leading zeros or past 4 GiB, a payload named twice, a last line cut.
TEST(DigestRecord, MalformedRecordsAreRefused)
{
    const std::string hex(64, 'a');
    const std::string header = "Packboot payload digests 1\n";
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "does not begin"},
        {"Packboot payload digests 2\nPACK1 1 " + hex + "\n", "does not begin"},
        {header + "PACK1 1 " + hex, "line 2 does not end"},
        {header + "PACK1 1\n", "line 2 is not NAME"},
        {header + "PACK1 01 " + hex + "\n", "line 2 has no valid length"},
        {header + "PACK1 -1 " + hex + "\n", "line 2 has no valid length"},
        {header + "PACK1 4294967296 " + hex + "\n", "line 2 has no valid length"},
        {header + "PACK1  1 " + hex + "\n", "line 2 has no valid length"},
        {header + " 1 " + hex + "\n", "line 2 has no valid resource name"},
        {header + "PA\tCK 1 " + hex + "\n", "line 2 has no valid resource name"},
        {header + std::string(256, 'P') + " 1 " + hex + "\n", "line 2 has no valid resource name"},
        {header + "PACK1 1 " + hex + " \n", "line 2 has no valid SHA-256"},
        {header + "PACK1 1 " + std::string(64, 'A') + "\n", "line 2 has no valid SHA-256"},
        {header + "PACK1 1 " + hex + "\nPACK1 2 " + hex + "\n", "line 3 names PACK1 a second time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(header.size() < c.text.size() ? header.size() : 0, 40));
        std::string error;
        EXPECT_FALSE(ParseDigestRecord(Bytes(c.text), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(ParseDigestRecord(Bytes(header + std::string(255, 'P') + " 4294967295 " + hex + "\n"), error))
        << error;
    EXPECT_TRUE(ParseDigestRecord(Bytes(header), error)) << "a record of no payloads is a record";
}

// Each payload where file and record disagree is named once, with its
// kind: another digest, another length, gone from the file, or not in the
// record. Hunts: a changed pack passed because its length is the same, a
// removed or added pack unnoticed, mismatches reported in another order.
TEST(DigestRecord, ComparisonNamesEachPayloadThatDiffers)
{
    const std::vector<PayloadDigest> record = SampleEntries();
    using Kind = DigestMismatch::Kind;
    struct Case {
        const char* label;
        std::vector<PayloadDigest> actual;
        std::vector<std::pair<std::string, Kind>> expected;
    };
    std::vector<PayloadDigest> oneByte = record;
    oneByte[1].sha256[0] ^= 1;
    std::vector<PayloadDigest> longer = record;
    longer[2].length = 1;
    std::vector<PayloadDigest> gone = {record[0], record[2]};
    std::vector<PayloadDigest> extra = record;
    extra.push_back({"PACKB", 5, {}});
    std::vector<PayloadDigest> reordered = {record[2], record[0], record[1]};
    std::vector<PayloadDigest> several = {oneByte[1], {"PACKC", 1, {}}, record[0]};
    const Case cases[] = {
        {"same", record, {}},
        {"same, another order", reordered, {}},
        {"one byte of a pack", oneByte, {{"PACK1", Kind::Changed}}},
        {"another length", longer, {{"PACKA", Kind::Changed}}},
        {"a pack gone", gone, {{"PACK1", Kind::Missing}}},
        {"a pack added", extra, {{"PACKB", Kind::Unrecorded}}},
        {"several", several, {{"PACK1", Kind::Changed}, {"PACKA", Kind::Missing}, {"PACKC", Kind::Unrecorded}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::pair<std::string, Kind>> got;
        for (const DigestMismatch& m : CompareDigests(record, c.actual))
            got.push_back({m.name, m.kind});
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
}  // namespace packboot
