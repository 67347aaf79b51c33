// The reader side of an envelope session: unwraps the announced session key
// with an RSA private key (PKCS#1 "RSA PRIVATE KEY" or unencrypted PKCS#8
// "PRIVATE KEY" PEM) and decrypts each message as a whole AES-256-CBC
// decryption from the announced IV. Not locked: the owner serialises the calls.
#pragma once

#include "keldo/ext/openssl/crypto/evp_session_support.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace keldo::ext::openssl::crypto
{

class Evp_open_session
{
  public:
    // Usable only when the key text holds an RSA private key, the IV has 16
    // bytes and the key unwraps the encrypted key; the failed OpenSSL calls
    // are in errors().
    Evp_open_session(const std::string& private_key_pem, const std::string& iv,
                     const std::string& encrypted_key);

    Evp_open_session(const Evp_open_session&) = delete;
    Evp_open_session& operator=(const Evp_open_session&) = delete;

    // False at once for a session that is not usable, and for ciphertext that
    // does not decrypt (damaged, another key, not whole blocks). A ciphertext
    // above 2,147,483,647 bytes throws keldo::Bad_cast_to.
    bool decrypt(const std::string& ciphertext, std::string& plaintext);

    // Whether the announcement is this session's, byte for byte.
    bool matches(const std::string& iv, const std::string& encrypted_key) const;

    bool usable() const { return usable_; }
    const std::vector<std::string>& errors() const { return errors_; }

    // Whether the text reads as an RSA private key.
    static bool reads_as_private_key(const std::string& private_key_pem);

  private:
    detail::Cipher_context context_;
    detail::Key key_;
    std::string encrypted_key_;
    std::int32_t encrypted_key_length_ = 0;
    std::array<unsigned char, 16> iv_{};
    std::size_t iv_length_ = 0;
    bool usable_ = false;
    std::vector<std::string> errors_;
};

} // namespace keldo::ext::openssl::crypto
