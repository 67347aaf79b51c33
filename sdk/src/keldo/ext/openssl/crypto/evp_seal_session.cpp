// The RSA calls of OpenSSL's 1.1 interface, which OpenSSL 3 still offers.
#define OPENSSL_API_COMPAT 0x10100000L

#include "keldo/ext/openssl/crypto/evp_seal_session.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <exception>

namespace keldo::ext::openssl::crypto
{
namespace
{

using Rsa_reader = RSA* (*)(BIO*, RSA**, pem_password_cb*, void*);

// Each call fills a memory BIO of its own, so a second attempt with another reader starts again at
// the first byte of the text. Null when the text does not suit the reader; otherwise the caller
// owns the RSA object.
RSA* read_rsa(const std::string& text, Rsa_reader reader)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return nullptr;
    RSA* rsa = nullptr;
    if (BIO_write(bio, text.data(), detail::checked_length(text.size())) == static_cast<int>(text.size()))
        rsa = reader(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return rsa;
}

// PKCS#1 first, then SubjectPublicKeyInfo; null when neither reads.
RSA* read_public_key(const std::string& text)
{
    RSA* rsa = read_rsa(text, PEM_read_bio_RSAPublicKey);
    if (!rsa)
        rsa = read_rsa(text, PEM_read_bio_RSA_PUBKEY);
    // The failed attempts leave their errors queued; they are no failures of the session.
    ERR_clear_error();
    return rsa;
}

} // namespace

// ready_ turns true only at the last step, so after an early return or an exception encrypt(),
// update() and finish() refuse to work. A key text that does not read leaves errors() empty, since
// read_public_key() clears OpenSSL's queue.
Evp_seal_session::Evp_seal_session(const std::string& public_key_pem)
{
    try
    {
        ERR_clear_error();
        RSA* rsa = read_public_key(public_key_pem);
        if (!rsa)
            return;
        context_ = detail::make_cipher_context();
        key_.reset(EVP_PKEY_new());
        if (!context_ || !key_)
        {
            RSA_free(rsa);
            errors_.emplace_back("OpenSSL could not allocate the session.");
            return;
        }
        // After a successful assign the EVP_PKEY owns rsa and frees it together with key_; only a
        // failed one leaves it to be freed here.
        if (!detail::check_result(EVP_PKEY_assign(key_.get(), EVP_PKEY_RSA, rsa), errors_))
        {
            RSA_free(rsa);
            return;
        }
        const int size = EVP_PKEY_size(key_.get());
        if (size <= 0)
        {
            errors_.emplace_back("The public key has no size.");
            return;
        }
        // EVP_SealInit is not told the size of this buffer, so it must have room for a whole
        // wrapped key beforehand: 256 bytes for a 2048-bit RSA key.
        encrypted_key_.resize(static_cast<std::size_t>(size));
        unsigned char* keys[] = {encrypted_key_.data()};
        int length = 0;
        EVP_PKEY* public_keys[] = {key_.get()};
        if (!detail::check_result(
                EVP_SealInit(context_.get(), EVP_aes_256_cbc(), keys, &length, iv_.data(), public_keys, 1),
                errors_))
            return;
        encrypted_key_length_ = length;
        ready_ = true;
    }
    catch (const std::exception&)
    {
        ready_ = false;
    }
}

bool Evp_seal_session::encrypt(const std::string& plaintext, std::string& ciphertext)
{
    detail::checked_length(plaintext.size());
    ciphertext.clear();
    if (!ready_)
        return false;
    ciphertext.reserve(plaintext.size() + block_size);
    // The result can be passed over: a failed update() leaves a text in errors_, which makes
    // finish() give false, and finish() must run anyway to ready the context for the next message.
    update(plaintext.data(), plaintext.size(), ciphertext);
    return finish(ciphertext);
}

bool Evp_seal_session::update(const void* bytes, std::size_t size, std::string& ciphertext)
{
    if (!ready_)
        return false;
    ERR_clear_error();
    // Through a small buffer that stays in the cache: the output is written
    // once, and never filled with zeros first.
    std::array<unsigned char, chunk_size + block_size> out;
    const auto* in = static_cast<const unsigned char*>(bytes);
    while (size > 0)
    {
        // 40,000 bytes go in as 16,384, 16,384 and 7,232. All are whole blocks, so 40,000 bytes
        // come out here and finish() adds a 16-byte block of padding.
        const std::size_t part = std::min(size, chunk_size);
        int written = 0;
        if (!detail::check_result(
                EVP_SealUpdate(context_.get(), out.data(), &written, in, static_cast<int>(part)), errors_))
            return false;
        ciphertext.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
        in += part;
        size -= part;
    }
    // Recorded texts are never all removed, so one failed call makes each later update() and
    // finish() give false as well.
    return errors_.empty();
}

bool Evp_seal_session::finish(std::string& ciphertext)
{
    if (!ready_)
        return false;
    std::array<unsigned char, block_size> out;
    int written = 0;
    // EVP_SealFinal sets the context up again with the same key and IV.
    if (detail::check_result(EVP_SealFinal(context_.get(), out.data(), &written), errors_))
        ciphertext.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
    else
        restart();
    return errors_.empty();
}

void Evp_seal_session::restart()
{
    // With null for cipher, key and IV the context keeps its own, drops a partly filled block and
    // chains from the session IV again.
    if (ready_)
        EVP_EncryptInit_ex(context_.get(), nullptr, nullptr, nullptr, nullptr);
}

std::string Evp_seal_session::iv() const
{
    return std::string(reinterpret_cast<const char*>(iv_.data()), iv_.size());
}

std::string Evp_seal_session::encrypted_key() const
{
    return std::string(reinterpret_cast<const char*>(encrypted_key_.data()), encrypted_key_.size());
}

} // namespace keldo::ext::openssl::crypto
