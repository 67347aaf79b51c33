// The RSA calls of OpenSSL's 1.1 interface, which OpenSSL 3 still offers.
#define OPENSSL_API_COMPAT 0x10100000L

#include "keldo/ext/openssl/crypto/evp_open_session.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace keldo::ext::openssl::crypto
{
namespace
{

// Null when the text holds no RSA private key (other key types included).
RSA* read_private_key(const std::string& text)
{
    RSA* rsa = nullptr;
    try
    {
        const int length = detail::checked_length(text.size());
        BIO* bio = BIO_new(BIO_s_mem());
        if (!bio)
            return nullptr;
        if (BIO_write(bio, text.data(), length) == length)
            rsa = PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    catch (const std::exception&)
    {
        rsa = nullptr;
    }
    // A text that does not read leaves its errors queued; they are no failure of a later call.
    if (!rsa)
        ERR_clear_error();
    return rsa;
}

} // namespace

Evp_open_session::Evp_open_session(const std::string& private_key_pem, const std::string& iv,
                                   const std::string& encrypted_key)
    : encrypted_key_(encrypted_key), iv_length_(std::min(iv.size(), iv_.size()))
{
    std::memcpy(iv_.data(), iv.data(), iv_length_);
    if (encrypted_key.size() > static_cast<std::size_t>(INT32_MAX))
        return;
    encrypted_key_length_ = static_cast<std::int32_t>(encrypted_key.size());
    ERR_clear_error();
    RSA* rsa = read_private_key(private_key_pem);
    context_ = detail::make_cipher_context();
    key_.reset(EVP_PKEY_new());
    if (!rsa)
        return;
    if (!context_ || !key_ || iv.size() != iv_.size())
    {
        RSA_free(rsa);
        return;
    }
    if (!detail::check_result(EVP_PKEY_assign(key_.get(), EVP_PKEY_RSA, rsa), errors_))
    {
        RSA_free(rsa);
        return;
    }
    usable_ = detail::check_result(EVP_OpenInit(context_.get(), EVP_aes_256_cbc(),
                                                reinterpret_cast<const unsigned char*>(encrypted_key_.data()),
                                                encrypted_key_length_, iv_.data(), key_.get()),
                                   errors_);
}

bool Evp_open_session::decrypt(const std::string& ciphertext, std::string& plaintext)
{
    const int length = detail::checked_length(ciphertext.size());
    if (!usable_)
        return false;
    // One block more than the input: OpenSSL may write a whole block ahead.
    plaintext.resize(ciphertext.size() + 16);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    int written = 0;
    int final_written = 0;
    ERR_clear_error();
    if (!detail::check_result(EVP_OpenUpdate(context_.get(), out, &written,
                                             reinterpret_cast<const unsigned char*>(ciphertext.data()),
                                             length),
                              errors_) ||
        !detail::check_result(EVP_OpenFinal(context_.get(), out + written, &final_written), errors_))
    {
        // The context is set up again for the next message of the session.
        EVP_DecryptInit_ex(context_.get(), nullptr, nullptr, nullptr, nullptr);
        plaintext.clear();
        return false;
    }
    plaintext.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(final_written));
    return true;
}

bool Evp_open_session::matches(const std::string& iv, const std::string& encrypted_key) const
{
    return iv.size() == iv_length_ && std::memcmp(iv.data(), iv_.data(), iv_length_) == 0 &&
           encrypted_key == encrypted_key_;
}

bool Evp_open_session::reads_as_private_key(const std::string& private_key_pem)
{
    RSA* rsa = read_private_key(private_key_pem);
    RSA_free(rsa);
    return rsa != nullptr;
}

} // namespace keldo::ext::openssl::crypto
