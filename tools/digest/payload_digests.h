// The record of what a bootstrap carries: for every payload resource (the
// named payloads and the numbered packs) its resource name, its length and
// a SHA-256 of its bytes, as `build` wrote them.
//
// The record is a resource of its own, outside the payloads' type, so the
// bootstrap never looks at it and the loader's view of the payloads stays
// as it is; it lies inside the image that a signature covers. Its bytes
// are a short text, one line per payload, in the order build added them:
//
//   Packboot payload digests 1
//   INSTALL 30590 <64 lower-case hexadecimal digits>
//   PACK1 158775 <...>
//
// Every line ends with "\n"; a name is 1 to 255 printable ASCII characters
// other than space; a length is decimal without leading zeros and below
// 4 GiB. Its size depends only on the names and lengths, so it can be laid
// out before the digests are known. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/digest/sha256.h"

namespace packboot {

// Where the record is kept: resource type RT_RCDATA, this name, the
// neutral language.
inline constexpr uint16_t kDigestRecordType = 10;
inline constexpr char kDigestRecordName[] = "PACKBOOTDIGESTS";
inline constexpr char kDigestRecordHeader[] = "Packboot payload digests 1\n";

// True when name is not the record's name but one byte of a resource
// directory away from it: one UTF-16 unit changed, added or removed (a
// damaged character or length), or the same letters in another case. Such
// a resource is a damaged record, not a stranger; the tool's other names
// differ from the record's by more.
bool NearDigestRecordName(std::u16string_view name);

struct PayloadDigest {
    std::string name;      // the resource name as stored ("INSTALL", "PACK1")
    uint64_t length = 0;   // bytes of the resource
    Sha256Digest sha256{};  // of those bytes
};

// The record's bytes. Names must follow the rule above (build's own
// names do).
std::vector<uint8_t> FormatDigestRecord(const std::vector<PayloadDigest>& entries);

// Reads a record; nothing and one line in error when the bytes are not
// exactly a record (a wrong header, a malformed line, a name given twice).
std::optional<std::vector<PayloadDigest>> ParseDigestRecord(std::span<const uint8_t> bytes,
                                                            std::string& error);

// One payload where the record and the file disagree.
struct DigestMismatch {
    enum class Kind {
        Changed,     // present in both, another length or digest
        Missing,     // in the record, not in the file
        Unrecorded,  // in the file, not in the record
    };
    std::string name;
    Kind kind = Kind::Changed;
    uint64_t recordedLength = 0;  // Changed and Missing
    uint64_t actualLength = 0;    // Changed and Unrecorded
};

// Compares what the file carries (names as stored, lengths, digests of the
// bytes) with the record. The mismatches come in the record's order, then
// the unrecorded ones in the order of actual; none when all agree.
std::vector<DigestMismatch> CompareDigests(const std::vector<PayloadDigest>& record,
                                           const std::vector<PayloadDigest>& actual);

}  // namespace packboot
