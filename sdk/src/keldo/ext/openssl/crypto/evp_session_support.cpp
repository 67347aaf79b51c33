/*
 * Wraps the OpenSSL steps both sessions need, turning oversized lengths into an exception and
 * failed calls into texts in the caller's list.
 */
#include "keldo/ext/openssl/crypto/evp_session_support.h"

#include "keldo/exception.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <array>
#include <limits>

namespace keldo::ext::openssl::crypto::detail
{

Cipher_context make_cipher_context()
{
    Cipher_context context(EVP_CIPHER_CTX_new());
    if (context)
        EVP_CIPHER_CTX_reset(context.get());
    return context;
}

int checked_length(std::size_t length)
{
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Bad_cast_to();
    return static_cast<int>(length);
}

bool check_result(int result, std::vector<std::string>& errors)
{
    if (result != 0)
        return true;
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    std::array<char, 256> text{};
    // ERR_get_error takes the oldest entry off the thread's queue, so the sessions clear the queue
    // before their calls; otherwise a leftover of other code would be recorded as the reason.
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    // A session that fails every message would grow its list without end: the
    // newest texts are kept.
    if (errors.size() >= max_recorded_errors)
        errors.erase(errors.begin());
    errors.emplace_back(text.data());
    return false;
}

} // namespace keldo::ext::openssl::crypto::detail
