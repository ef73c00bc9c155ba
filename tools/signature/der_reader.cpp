// A bounded DER reader; see der_reader.h.
#include "tools/signature/der_reader.h"

#include <algorithm>

namespace packboot::signature {

namespace {

constexpr uint8_t kHighTagNumber = 0x1F;   // low bits of a tag followed by more tag bytes
constexpr uint8_t kLongLength = 0x80;      // length byte: the count of length bytes follows
constexpr size_t kMaxLengthBytes = 4;      // lengths up to 4 GiB - 1

}  // namespace

bool DerReader::Peek(DerElement& element, size_t& used) const
{
    if (rest_.size() < 2 || (rest_[0] & kHighTagNumber) == kHighTagNumber)
        return false;
    size_t at = 1;
    uint64_t length = rest_[at++];
    if (length & kLongLength) {
        const size_t count = size_t(length & ~kLongLength);
        // 0x80 is BER's indefinite length, which DER does not have.
        if (count == 0 || count > kMaxLengthBytes || rest_.size() - at < count)
            return false;
        length = 0;
        for (size_t i = 0; i < count; i++)
            length = (length << 8) | rest_[at++];
    }
    if (length > rest_.size() - at)
        return false;
    element.tag = rest_[0];
    element.contents = rest_.subspan(at, size_t(length));
    element.encoding = rest_.first(at + size_t(length));
    used = at + size_t(length);
    return true;
}

bool DerReader::Next(DerElement& element)
{
    size_t used = 0;
    if (failed_ || !Peek(element, used)) {
        failed_ = true;
        return false;
    }
    rest_ = rest_.subspan(used);
    return true;
}

bool DerReader::Expect(uint8_t tag, DerElement& element)
{
    if (!Next(element))
        return false;
    if (element.tag != tag)
        failed_ = true;
    return !failed_;
}

bool DerReader::Optional(uint8_t tag, DerElement& element)
{
    size_t used = 0;
    DerElement next;
    if (failed_ || !Peek(next, used) || next.tag != tag)
        return false;
    element = next;
    rest_ = rest_.subspan(used);
    return true;
}

bool DerReader::Skip()
{
    DerElement ignored;
    return Next(ignored);
}

bool IsOid(const DerElement& element, std::span<const uint8_t> oid)
{
    return element.tag == kTagOid && std::equal(element.contents.begin(), element.contents.end(), oid.begin(),
                                                 oid.end());
}

}  // namespace packboot::signature
