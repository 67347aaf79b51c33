/*
 * Makes one RSA key with OpenSSL and writes it out as two PEM texts. generate_rsa_key_pair calls
 * generate_key once and fill twice on the result, so both records come from the same key. OpenSSL
 * failures do not throw: they travel as a null key or false, and a caller recognises them by an
 * empty pem.
 */
#include "keldo/util/rsa_key_pair.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace keldo::util
{

namespace
{
constexpr int key_bits = 2048;
// The usual public exponent: a small one such as 3 invites the attacks on
// unpadded or badly padded messages that the standard exponent avoids.
constexpr unsigned long public_exponent = 65537;

// These deleters let unique_ptr own the OpenSSL objects, so the early returns below release them.
struct Pkey_free
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct Pkey_ctx_free
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct Bn_free
{
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct Bio_free
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct Encoder_ctx_free
{
    void operator()(OSSL_ENCODER_CTX* context) const { OSSL_ENCODER_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, Pkey_free> generate_key()
{
    std::unique_ptr<EVP_PKEY_CTX, Pkey_ctx_free> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    std::unique_ptr<BIGNUM, Bn_free> exponent(BN_new());
    // The order matters: the context must be set up for key generation before it takes a size and
    // an exponent. The set1 call leaves the exponent owned here.
    if (!context || !exponent || BN_set_word(exponent.get(), public_exponent) != 1 ||
        EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), key_bits) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) <= 0)
    {
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_generate(context.get(), &key) <= 0)
    {
        return nullptr;
    }
    return std::unique_ptr<EVP_PKEY, Pkey_free>(key);
}

void fill(Rsa_key& record, EVP_PKEY* key, std::int32_t kind)
{
    // Written to a local text first, so a failure leaves the record at its defaults, kind and size
    // included.
    std::string text;
    if (key != nullptr && rsa_key_to_pem(key, kind, text))
    {
        record.pem = std::move(text);
        record.kind = kind;
        record.size_in_bits = key_bits;
    }
}
} // namespace

bool rsa_key_to_pem(EVP_PKEY* key, std::int32_t kind, std::string& text)
{
    std::unique_ptr<BIO, Bio_free> bio(BIO_new(BIO_s_mem()));
    if (!bio || key == nullptr)
    {
        return false;
    }
    // "type-specific" is the PKCS#1 structure; without a cipher the private
    // key is written unencrypted.
    const int selection = kind == Rsa_key::public_key ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR;
    std::unique_ptr<OSSL_ENCODER_CTX, Encoder_ctx_free> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", "type-specific", nullptr));
    // A context can be returned even when no encoder fits the key, hence the count.
    if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0 ||
        OSSL_ENCODER_to_bio(encoder.get(), bio.get()) != 1)
    {
        return false;
    }
    char chunk[1024];
    // Reading ends once the memory BIO is empty: 1700 bytes arrive as 1024 and then 676.
    for (int read = 0; (read = BIO_read(bio.get(), chunk, sizeof chunk)) > 0;)
    {
        text.append(chunk, static_cast<std::size_t>(read));
    }
    return true;
}

std::pair<std::shared_ptr<Rsa_key>, std::shared_ptr<Rsa_key>> generate_rsa_key_pair()
{
    const auto key = generate_key();
    auto public_record = std::make_shared<Rsa_key>();
    auto private_record = std::make_shared<Rsa_key>();
    fill(*public_record, key.get(), Rsa_key::public_key);
    fill(*private_record, key.get(), Rsa_key::private_key);
    return {public_record, private_record};
}

} // namespace keldo::util
