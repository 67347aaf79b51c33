// The writer side of an envelope session: reads the receiver's RSA public key
// (PKCS#1 "RSA PUBLIC KEY" or SubjectPublicKeyInfo "PUBLIC KEY" PEM), draws a
// random AES-256 key and IV once, wraps the key for the receiver, and
// encrypts each message as a whole AES-256-CBC encryption from that IV.
// Not locked: the owner serialises the calls.
#pragma once

#include "keldo/ext/openssl/crypto/evp_session_support.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace keldo::ext::openssl::crypto
{

class Evp_seal_session
{
  public:
    // Not ready when the text holds no readable RSA public key or the session
    // cannot be set up; the failed OpenSSL calls are in errors().
    explicit Evp_seal_session(const std::string& public_key_pem);

    Evp_seal_session(const Evp_seal_session&) = delete;
    Evp_seal_session& operator=(const Evp_seal_session&) = delete;

    // The whole CBC encryption with PKCS#7 padding into the output (16 ×
    // (n / 16 + 1) bytes for n bytes). False when this or any earlier call of
    // the session failed. A plaintext above 2,147,483,647 bytes throws
    // keldo::Bad_cast_to.
    bool encrypt(const std::string& plaintext, std::string& ciphertext);

    // The same encryption of a message fed in parts: update() appends the
    // ciphertext of each part, finish() the padded last block, after which
    // the next message starts afresh from the IV. restart() abandons a
    // message begun with update().
    bool update(const void* bytes, std::size_t size, std::string& ciphertext);
    bool finish(std::string& ciphertext);
    void restart();

    // The 16 bytes of the session IV.
    std::string iv() const;
    // The wrapped session key, as long as the RSA modulus.
    std::string encrypted_key() const;

    bool ready() const { return ready_; }
    const std::vector<std::string>& errors() const { return errors_; }

  private:
    static constexpr std::size_t block_size = 16;
    static constexpr std::size_t chunk_size = 16384;

    detail::Cipher_context context_;
    detail::Key key_;
    std::vector<unsigned char> encrypted_key_;
    std::int32_t encrypted_key_length_ = 0;
    std::array<unsigned char, 16> iv_{};
    bool ready_ = false;
    std::vector<std::string> errors_;
};

} // namespace keldo::ext::openssl::crypto
