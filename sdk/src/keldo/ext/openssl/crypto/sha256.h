// SHA-256 through OpenSSL: a running digest fed in any number of parts, giving the
// 32-byte result or its lower-case hexadecimal text.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace keldo::ext::openssl::crypto
{

class Sha256
{
  public:
    using Digest = std::array<unsigned char, 32>;

    // Ready to take bytes; a context that OpenSSL cannot provide throws std::runtime_error.
    Sha256() : context_(EVP_MD_CTX_new()) { init(); }

    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Forgets every byte taken so far.
    void init()
    {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 context could not be initialised");
    }

    void update(const void* bytes, std::size_t length)
    {
        if (length != 0 && EVP_DigestUpdate(context_.get(), bytes, length) != 1)
            throw std::runtime_error("SHA-256 update failed");
    }

    // Takes the running state of the other hash: both then go on from the
    // same bytes, so that a hash kept aside can take back what was added
    // after it.
    void copy_from(const Sha256& other)
    {
        if (EVP_MD_CTX_copy_ex(context_.get(), other.context_.get()) != 1)
            throw std::runtime_error("SHA-256 context could not be copied");
    }

    // The digest of everything taken since the last init; the context then
    // needs an init before it takes bytes again.
    const Digest& final()
    {
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest_.data(), &length) != 1 || length != digest_.size())
            throw std::runtime_error("SHA-256 final failed");
        return digest_;
    }

    const Digest& digest() const { return digest_; }

    // 64 lower-case hexadecimal digits of the last final digest, first byte first.
    std::string hex() const
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(2 * digest_.size());
        for (const unsigned char byte : digest_)
        {
            text += digits[byte >> 4];
            text += digits[byte & 0x0f];
        }
        return text;
    }

  private:
    struct Context_deleter
    {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };

    Digest digest_{};
    std::unique_ptr<EVP_MD_CTX, Context_deleter> context_;
};

} // namespace keldo::ext::openssl::crypto
