// Protects secrets at rest (stored passwords) under a key of the user's own
// that never travels with the protected text: AES-256-GCM under a 32-byte
// key kept in an owner-only file of an owner-only folder, made on first use.
// A protected text is base64 of the 12-byte nonce, the ciphertext and the
// 16-byte tag.
#pragma once

#include "keldo/exception.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace keldo::ext::openssl::crypto
{

KELDO_OPEN_EXCEPTION(Secret_protection_failure, Exception, "keldo::ext::openssl::crypto");

class Secret_protector
{
  public:
    // The key file is read or made when first needed.
    explicit Secret_protector(std::filesystem::path key_file);

    // "protection/secret.key" below the per-user organisation folder.
    static std::filesystem::path default_key_file();

    // Secret_protection_failure when the key cannot be read or made, or the
    // cipher fails.
    std::string protect(const std::string& clear) const;
    // Secret_protection_failure also for a text that is not one this key
    // protected (malformed, altered or of another key).
    std::string unprotect(const std::string& text) const;

    const std::filesystem::path& key_file() const { return key_file_; }

  private:
    const std::string& key() const;

    std::filesystem::path key_file_;
    mutable std::mutex mutex_;
    mutable std::string key_;
};

} // namespace keldo::ext::openssl::crypto
