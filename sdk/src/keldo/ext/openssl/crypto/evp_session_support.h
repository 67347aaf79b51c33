// What the two envelope sessions share: OpenSSL object owners, the checked
// length of a buffer handed to OpenSSL, and the recording of a failed call.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace keldo::ext::openssl::crypto::detail
{

struct Cipher_context_deleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct Key_deleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Cipher_context = std::unique_ptr<EVP_CIPHER_CTX, Cipher_context_deleter>;
using Key = std::unique_ptr<EVP_PKEY, Key_deleter>;

// A fresh, reset cipher context; null when OpenSSL cannot make one.
Cipher_context make_cipher_context();

// OpenSSL takes lengths as int: above 2,147,483,647 throws keldo::Bad_cast_to.
int checked_length(std::size_t length);

// The error lists keep the last 64 texts.
constexpr std::size_t max_recorded_errors = 64;

// For an OpenSSL call's result: 0 appends the oldest queued error's text to
// the list and gives false; anything else gives true.
bool check_result(int result, std::vector<std::string>& errors);

} // namespace keldo::ext::openssl::crypto::detail
