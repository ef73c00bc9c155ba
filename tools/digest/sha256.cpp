// SHA-256 through libgcrypt; see sha256.h.
#include "tools/digest/sha256.h"

#include <gcrypt.h>

#include <cstdlib>
#include <cstring>

namespace packboot {

// libgcrypt wants its version check before the first use, and to be told
// when its set-up is done. Only digests and public-key checks are used,
// so no secure memory is needed. A library that cannot even open a hash
// is a broken installation, not an input the tool can report on.
void InitialiseCryptoLibrary()
{
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            std::abort();
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
}

struct Sha256::Handle {
    gcry_md_hd_t md = nullptr;
    ~Handle() { gcry_md_close(md); }
};

Sha256::Sha256() : handle_(std::make_unique<Handle>())
{
    InitialiseCryptoLibrary();
    if (gcry_md_open(&handle_->md, GCRY_MD_SHA256, 0) != 0)
        std::abort();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Add(std::span<const uint8_t> bytes)
{
    if (!bytes.empty())
        gcry_md_write(handle_->md, bytes.data(), bytes.size());
}

Sha256Digest Sha256::Finish()
{
    Sha256Digest digest;
    std::memcpy(digest.data(), gcry_md_read(handle_->md, GCRY_MD_SHA256), digest.size());
    gcry_md_reset(handle_->md);
    return digest;
}

Sha256Digest ComputeSha256(std::span<const uint8_t> bytes)
{
    Sha256 hash;
    hash.Add(bytes);
    return hash.Finish();
}

std::string Sha256Hex(const Sha256Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (uint8_t b : digest) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

bool ParseSha256Hex(std::string_view text, Sha256Digest& digest)
{
    if (text.size() != 2 * digest.size())
        return false;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < digest.size(); i++) {
        int high = nibble(text[2 * i]), low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        digest[i] = uint8_t(high << 4 | low);
    }
    return true;
}

}  // namespace packboot
