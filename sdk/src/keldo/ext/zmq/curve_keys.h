// CURVE keys as this system handles them: the 40-character Z85 text of a
// 32-byte key, the key pair generator, and the key files curve.priv and
// curve.pub. Key texts never appear in logs or exception texts.
#pragma once

#include "keldo/exception.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace keldo::util::app
{
class Application_info;
}

#pragma GCC visibility push(default)

namespace keldo::ext::zmq
{

// A CURVE key that is switched on but cannot be used. Sockets are never bound
// or connected without their configured CURVE keys, so this ends the set-up;
// the service turns it into its security exit.
KELDO_OPEN_EXCEPTION(Curve_key_error, Exception, "keldo::ext::zmq");

} // namespace keldo::ext::zmq

#pragma GCC visibility pop

namespace keldo::ext::zmq
{

// Length of a key's Z85 text; a key file holds exactly this many characters.
constexpr std::size_t curve_key_length = 40;

// Whether the text is a usable key: exactly 40 characters of Z85 that decode.
bool is_valid_curve_key(std::string_view key);

struct Curve_key_pair
{
    std::string public_key;
    std::string secret_key;
};

// A fresh key pair from libzmq's generator, both halves as Z85 text. Throws
// Curve_key_error when libzmq was built without CURVE.
Curve_key_pair generate_curve_key_pair();

// The public key of a secret key, both as Z85 text. Throws Curve_key_error
// when the secret key is not usable.
std::string curve_public_key(std::string_view secret_key);

// user data / "machines" / the machine identifier / "keys" / "curve.priv".
std::filesystem::path default_curve_secret_key_file(const util::app::Application_info& info);

// The whole content of a key file, unchanged (a trailing line break is kept,
// so the caller's length check refuses it). Throws
// keldo::util::Filesystem_exception when the file cannot be read.
std::string read_curve_key_file(const std::filesystem::path& path);

// Writes the key text as the whole file, readable and writable by the owner
// only: a temporary file beside it, flushed and renamed over the target; the
// folders are created owner-only where missing. Throws
// keldo::util::Filesystem_exception on failure and leaves no half key behind.
void write_curve_key_file(const std::filesystem::path& path, std::string_view key);

// Writes curve.priv and curve.pub of the pair into the folder.
void write_curve_key_files(const std::filesystem::path& folder, const Curve_key_pair& pair);

} // namespace keldo::ext::zmq
