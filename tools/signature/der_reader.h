// A bounded reader of DER, the encoding of the signature structures
// (PKCS#7 SignedData, X.509 certificates): one element at a time, each a
// tag, a definite length and its contents, every length checked against
// the bytes that are left. Only what those structures use is accepted:
// single-byte tags (no high tag numbers), definite lengths of at most four
// length bytes. The reader never copies; elements are views into the
// bytes it was given. Platform-free.
#pragma once

#include <cstdint>
#include <span>

namespace packboot::signature {

// Tags of the universal and context-specific elements read here.
inline constexpr uint8_t kTagInteger = 0x02;
inline constexpr uint8_t kTagBitString = 0x03;
inline constexpr uint8_t kTagOctetString = 0x04;
inline constexpr uint8_t kTagNull = 0x05;
inline constexpr uint8_t kTagOid = 0x06;
inline constexpr uint8_t kTagUtf8String = 0x0C;
inline constexpr uint8_t kTagPrintableString = 0x13;
inline constexpr uint8_t kTagT61String = 0x14;
inline constexpr uint8_t kTagIa5String = 0x16;
inline constexpr uint8_t kTagUtcTime = 0x17;
inline constexpr uint8_t kTagGeneralizedTime = 0x18;
inline constexpr uint8_t kTagBmpString = 0x1E;
inline constexpr uint8_t kTagSequence = 0x30;
inline constexpr uint8_t kTagSet = 0x31;
// [n] of a constructed element (EXPLICIT tagging, or IMPLICIT of a
// SEQUENCE or SET).
constexpr uint8_t ContextTag(unsigned n) { return uint8_t(0xA0 | n); }

struct DerElement {
    uint8_t tag = 0;
    std::span<const uint8_t> contents;  // the bytes after the length
    std::span<const uint8_t> encoding;  // tag, length and contents
};

class DerReader {
public:
    explicit DerReader(std::span<const uint8_t> bytes) : rest_(bytes) {}
    // The reader of an element's contents.
    explicit DerReader(const DerElement& element) : rest_(element.contents) {}

    // The next element; false when there is none (at the end, or bytes
    // that are no element): then Failed() holds, and every later call
    // fails too. Loops ask AtEnd() first.
    bool Next(DerElement& element);
    // The next element, which must have tag; false (and failed) otherwise.
    bool Expect(uint8_t tag, DerElement& element);
    // The next element when it has tag; false, and nothing consumed, when
    // it has another tag or there is none.
    bool Optional(uint8_t tag, DerElement& element);
    // Skips the next element (whatever its tag).
    bool Skip();

    bool AtEnd() const { return rest_.empty(); }
    bool Failed() const { return failed_; }

private:
    bool Peek(DerElement& element, size_t& used) const;
    std::span<const uint8_t> rest_;
    bool failed_ = false;
};

// True when element is an OBJECT IDENTIFIER whose encoded contents are oid.
bool IsOid(const DerElement& element, std::span<const uint8_t> oid);

}  // namespace packboot::signature
