// SHA-256 of byte streams, fed in pieces of any size.
//
// The digest itself is libgcrypt's (Debian's libgcrypt20 on Linux, its
// mingw-w64 build linked into packboot.exe): one well-kept implementation
// for both platforms, so the tool never carries a hash of its own. This
// file only hides the library behind a small value type and says nothing
// about what is hashed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace packboot {

inline constexpr size_t kSha256Size = 32;  // bytes of a SHA-256 digest
using Sha256Digest = std::array<uint8_t, kSha256Size>;

// Sets up libgcrypt once for the process; every user of the library
// (here, and the signature check) calls it before its first call.
void InitialiseCryptoLibrary();

// A running SHA-256: Add the bytes in order, then Finish once.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(std::span<const uint8_t> bytes);
    // The digest of everything added; the hash starts empty again after it.
    Sha256Digest Finish();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// The digest of one byte range.
Sha256Digest ComputeSha256(std::span<const uint8_t> bytes);

// 64 lower-case hexadecimal digits, and back (nothing when text is not
// exactly that).
std::string Sha256Hex(const Sha256Digest& digest);
bool ParseSha256Hex(std::string_view text, Sha256Digest& digest);

}  // namespace packboot
