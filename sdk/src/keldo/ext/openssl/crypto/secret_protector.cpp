/*
 * Seals and opens texts with an authenticated cipher, both ways under one key that is fetched on
 * first use and then kept in memory. protect() and unprotect() ask key(), which calls
 * make_or_read_key() under the mutex as long as it holds none; that creates the key file or, when
 * the file exists already, turns to read_key(). Each call has its own cipher context and buffers,
 * so the key is the only state that threads share. Failures found here go through fail(), which
 * throws.
 */
#include "keldo/ext/openssl/crypto/secret_protector.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/file_bytes.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace keldo::ext::openssl::crypto
{

namespace
{

constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;

[[noreturn]] void fail(const std::string& text)
{
    throw Secret_protection_failure(Message_text(text, false));
}

std::string system_error_text(const std::string& what, const std::filesystem::path& path, int error)
{
    return what + " '" + path.string() + "': " + std::strerror(error);
}

// A missing or unreadable file is reported with the system's reason, any other failure or a length
// other than 32 bytes as a wrong file. The result is therefore never empty, which key() relies on.
std::string read_key(const std::filesystem::path& file)
{
    using Kind = util::File_read_failure::Kind;
    auto read = util::read_file(file, key_size);
    if (read.failure && (read.failure->kind == Kind::Missing || read.failure->kind == Kind::Unreadable))
        fail(system_error_text("Cannot read the secret protection key", file, read.failure->error));
    std::string key = std::move(read.bytes);
    if (read.failure || key.size() != key_size)
        fail("The secret protection key '" + file.string() + "' is no file of " + std::to_string(key_size) +
             " bytes.");
    return key;
}

// Made with O_EXCL so that two programs starting together agree on one key:
// the second reads the first one's file.
std::string make_or_read_key(const std::filesystem::path& file)
{
    const auto folder = file.parent_path();
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
    {
        std::filesystem::create_directories(folder, error);
        if (error)
            fail(system_error_text("Cannot make the folder", folder, error.value()));
        ::chmod(folder.c_str(), 0700);
    }
    // The mode is given at creation, so there is no moment in which other users could open the new
    // file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        if (errno == EEXIST)
            return read_key(file);
        fail(system_error_text("Cannot make the secret protection key", file, errno));
    }
    std::string key(key_size, '\0');
    const bool drawn = RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), key_size) == 1;
    // The key counts only once all 32 bytes are written and fsync has succeeded: texts protected
    // under a key that did not reach the disk could not be opened after a restart.
    const bool written =
        drawn && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    // Kept at once, because close() and unlink() may change errno.
    const int write_error = errno;
    ::close(fd);
    // An incomplete file must go: the next attempt would meet EEXIST, read it and fail on its
    // length, time after time.
    if (!written)
    {
        ::unlink(file.c_str());
        fail(drawn ? system_error_text("Cannot write the secret protection key", file, write_error)
                   : std::string("No random bytes for the secret protection key."));
    }
    return key;
}

using Cipher_context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Never null, so callers use the result untested; the context is freed also when a later step
// throws.
Cipher_context new_context()
{
    Cipher_context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        fail("No cipher context.");
    return context;
}

unsigned char* bytes(std::string& s)
{
    return reinterpret_cast<unsigned char*>(s.data());
}
const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

Secret_protector::Secret_protector(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

std::filesystem::path Secret_protector::default_key_file()
{
    return util::app::organisation_folder() / "protection" / "secret.key";
}

// An empty key_ means not fetched yet; when fetching throws it stays empty and the next call tries
// again. Once set it does not change, so callers may read through the reference after the lock is
// gone, for as long as the protector lives.
const std::string& Secret_protector::key() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (key_.empty())
        key_ = make_or_read_key(key_file_);
    return key_;
}

std::string Secret_protector::protect(const std::string& clear) const
{
    const std::string& k = key();
    // Drawn anew for each call, since GCM loses its protection when a nonce is used twice under
    // one key.
    std::string nonce(nonce_size, '\0');
    if (RAND_bytes(bytes(nonce), nonce_size) != 1)
        fail("No random bytes for a nonce.");
    std::string cipher(clear.size(), '\0');
    std::string tag(tag_size, '\0');
    auto context = new_context();
    int length = 0;
    int final_length = 0;
    // The order matters: the nonce length is set after the cipher is chosen and before the nonce
    // is handed over, and the tag can be fetched only after the final step.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(k), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(context.get(), bytes(cipher), &length, bytes(clear),
                          static_cast<int>(clear.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), bytes(cipher) + length, &final_length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tag_size, bytes(tag)) != 1)
        fail("Encryption failed.");
    // The layout that unprotect() cuts apart: a 20-byte secret gives 12 + 20 + 16 = 48 bytes
    // before base64.
    return jsn::base64_encode(nonce + cipher + tag);
}

std::string Secret_protector::unprotect(const std::string& text) const
{
    std::string sealed;
    try
    {
        sealed = jsn::base64_decode(text);
    }
    catch (const std::exception&)
    {
        fail("The protected text is no base64.");
    }
    // An empty secret still has 28 bytes, nonce and tag. The check also keeps the subtractions
    // below from wrapping around.
    if (sealed.size() < nonce_size + tag_size)
        fail("The protected text is too short.");
    const std::string& k = key();
    // Of 48 bytes, 0 to 11 are the nonce, 12 to 31 the ciphertext and 32 to 47 the tag.
    const std::string nonce = sealed.substr(0, nonce_size);
    std::string tag = sealed.substr(sealed.size() - tag_size);
    const std::string cipher = sealed.substr(nonce_size, sealed.size() - nonce_size - tag_size);
    std::string clear(cipher.size(), '\0');
    auto context = new_context();
    int length = 0;
    int final_length = 0;
    // EVP_DecryptUpdate fills clear before anything is verified. The tag is compared in the final
    // step, so it must be set before that, and a mismatch throws instead of returning the bytes.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(k), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), bytes(clear), &length, bytes(cipher),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tag_size, bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), bytes(clear) + length, &final_length) != 1)
        fail("The protected text was altered or made with another key.");
    return clear;
}

} // namespace keldo::ext::openssl::crypto
