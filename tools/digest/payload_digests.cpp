// The record of the payloads' lengths and digests; see payload_digests.h.
#include "tools/digest/payload_digests.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

#include "tools/text/ascii_case.h"

namespace packboot {

namespace {

constexpr size_t kMaxNameLength = 255;

// The space is excluded because it separates the fields of a line. Bytes from 0x80 up fail whether
// char is signed (negative, so below the space) or unsigned (above '~').
bool IsNameCharacter(char c) { return c > ' ' && c <= '~'; }

// A decimal length below 4 GiB, without sign or leading zeros.
bool ParseLength(std::string_view text, uint64_t& value)
{
    // Ten digits are enough for 4294967295, and the cap keeps the sum below 10^10, so the uint64_t
    // cannot overflow. "0" passes, "07" does not.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    // "4294967296" also has ten digits and is refused only here, with value already overwritten.
    return value <= UINT32_MAX;
}

std::string LineError(size_t line, const std::string& what)
{
    return "the payload digest record is damaged: line " + std::to_string(line) + " " + what;
}

}  // namespace

bool NearDigestRecordName(std::u16string_view name)
{
    const std::string_view record = kDigestRecordName;
    auto same = [](char16_t a, char a8) { return a == char16_t(a8); };
    auto folded = [](char16_t a, char a8) { return UpperAscii(a) == char16_t(UpperAscii(a8)); };
    if (name.size() == record.size()) {
        size_t differ = 0, differFolded = 0;
        for (size_t i = 0; i < name.size(); i++) {
            differ += same(name[i], record[i]) ? 0 : 1;
            differFolded += folded(name[i], record[i]) ? 0 : 1;
        }
        return differ != 0 && (differ == 1 || differFolded == 0);
    }
    // One unit more or fewer: the longer is the shorter with one unit added.
    const bool longer = name.size() == record.size() + 1;
    if (!longer && name.size() + 1 != record.size())
        return false;
    const size_t shorter = std::min(name.size(), record.size());
    size_t head = 0;
    while (head < shorter && same(name[head], record[head]))
        head++;
    for (size_t i = head; i < shorter; i++)
        if (longer ? !same(name[i + 1], record[i]) : !same(name[i], record[i + 1]))
            return false;
    return true;
}

// Names are not checked here: one containing a space would shift the fields ParseDigestRecord cuts
// out. No entries give the header alone, which reads back as an empty list.
std::vector<uint8_t> FormatDigestRecord(const std::vector<PayloadDigest>& entries)
{
    std::string text = kDigestRecordHeader;
    for (const PayloadDigest& e : entries)
        text += e.name + " " + std::to_string(e.length) + " " + Sha256Hex(e.sha256) + "\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::optional<std::vector<PayloadDigest>> ParseDigestRecord(std::span<const uint8_t> bytes,
                                                            std::string& error)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view header = kDigestRecordHeader;
    // The header constant includes its line break, so a first line that merely begins with the
    // same words is refused.
    if (!text.starts_with(header)) {
        // The header's last character is cut off to keep the message on one line.
        error = "the payload digest record is damaged: it does not begin with \"" +
                std::string(header.substr(0, header.size() - 1)) + "\"";
        return std::nullopt;
    }
    text.remove_prefix(header.size());
    std::vector<PayloadDigest> entries;
    // These views point into bytes, not into entries, so they stay valid while entries grows.
    std::set<std::string_view> names;
    for (size_t line = 2; !text.empty(); line++) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            error = LineError(line, "does not end with a line break");
            return std::nullopt;
        }
        std::string_view row = text.substr(0, end);
        text.remove_prefix(end + 1);
        size_t first = row.find(' ');
        // A missing first space is passed on as npos, since npos + 1 would wrap to 0 and search
        // from the start. The one test below then covers both spaces.
        size_t second = first == std::string_view::npos ? first : row.find(' ', first + 1);
        if (second == std::string_view::npos) {
            error = LineError(line, "is not NAME LENGTH SHA256");
            return std::nullopt;
        }
        std::string_view name = row.substr(0, first);
        // For "PACK1 158775 ..." first is 5 and second is 12, which gives the 6 characters from
        // position 6.
        std::string_view length = row.substr(first + 1, second - first - 1);
        // Everything after the second space belongs to the digest, so a fourth field or a carriage
        // return makes it too long and ParseSha256Hex refuses it.
        std::string_view digest = row.substr(second + 1);
        PayloadDigest e;
        bool nameOk = !name.empty() && name.size() <= kMaxNameLength;
        for (char c : name)
            nameOk = nameOk && IsNameCharacter(c);
        if (!nameOk) {
            error = LineError(line, "has no valid resource name");
            return std::nullopt;
        }
        if (!ParseLength(length, e.length)) {
            error = LineError(line, "has no valid length");
            return std::nullopt;
        }
        if (!ParseSha256Hex(digest, e.sha256)) {
            error = LineError(line, "has no valid SHA-256 (64 lower-case hexadecimal digits)");
            return std::nullopt;
        }
        if (!names.insert(name).second) {
            error = LineError(line, "names " + std::string(name) + " a second time");
            return std::nullopt;
        }
        e.name = std::string(name);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<DigestMismatch> CompareDigests(const std::vector<PayloadDigest>& record,
                                           const std::vector<PayloadDigest>& actual)
{
    // Keys and pointers refer into actual, which must stay unchanged during the comparison. If a
    // name occurs twice there, emplace keeps the first.
    std::unordered_map<std::string_view, const PayloadDigest*> carried;
    for (const PayloadDigest& a : actual)
        carried.emplace(a.name, &a);
    std::set<std::string_view> recorded;
    std::vector<DigestMismatch> mismatches;
    for (const PayloadDigest& r : record) {
        recorded.insert(r.name);
        auto found = carried.find(r.name);
        if (found == carried.end()) {
            mismatches.push_back({r.name, DigestMismatch::Kind::Missing, r.length, 0});
            continue;
        }
        const PayloadDigest& a = *found->second;
        // With equal lengths the digest decides, so a Changed entry can carry the same length
        // twice.
        if (a.length != r.length || a.sha256 != r.sha256)
            mismatches.push_back({r.name, DigestMismatch::Kind::Changed, r.length, a.length});
    }
    // Walks actual rather than the map, whose order is unspecified, to keep the results in a fixed
    // order.
    for (const PayloadDigest& a : actual)
        if (!recorded.contains(a.name))
            mismatches.push_back({a.name, DigestMismatch::Kind::Unrecorded, 0, a.length});
    return mismatches;
}

}  // namespace packboot
