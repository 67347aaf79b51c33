// Fresh RSA key pairs as PKCS#1 PEM texts, for the `keygen` option and the
// key-pair request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

typedef struct evp_pkey_st EVP_PKEY;

namespace keldo::util
{

struct Rsa_key
{
    static constexpr std::int32_t private_key = 0;
    static constexpr std::int32_t public_key = 1;

    std::int32_t kind = private_key;
    // Empty when the PEM writer failed.
    std::string pem;
    std::int64_t size_in_bits = 0;
};

// A new 2048-bit pair with public exponent 65537: the public key first.
std::pair<std::shared_ptr<Rsa_key>, std::shared_ptr<Rsa_key>> generate_rsa_key_pair();

// Appends the PEM form of the key's public part (kind 1, "RSA PUBLIC KEY") or
// its private key without encryption (kind 0, "RSA PRIVATE KEY") to the text;
// false when the writer fails.
bool rsa_key_to_pem(EVP_PKEY* key, std::int32_t kind, std::string& text);

} // namespace keldo::util
