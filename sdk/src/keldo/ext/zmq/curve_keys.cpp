/*
 * Checks, generates and derives CURVE keys through libzmq and moves their text to and from files.
 * Keys are passed around as text; the binary form appears only briefly while a key is validated.
 * Reading returns the file's content unchecked, so callers validate it with is_valid_curve_key.
 */
#include "keldo/ext/zmq/curve_keys.h"

#include "keldo/util/app/application_info.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/replace_file.h"

#include <zmq.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace keldo::ext::zmq
{

namespace
{

// Reads errno, so it has to be called before anything else can change it.
util::Filesystem_exception file_error(const char* what, const std::filesystem::path& path)
{
    return util::Filesystem_exception(format("%s '%s': %s", what, path.string(), std::strerror(errno)));
}

// Creates the missing folders of the path owner-only; existing ones are left as they are.
void create_private_folders(const std::filesystem::path& folder)
{
    // Ends the recursion at the first existing folder, or at the empty parent of a relative path.
    // With only "a" present, "a/b/c" creates "a/b" and then "a/b/c".
    if (folder.empty() || std::filesystem::is_directory(folder))
        return;
    create_private_folders(folder.parent_path());
    // EEXIST is accepted because another process may create the folder between the check and this
    // call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw file_error("Cannot create the key folder", folder);
}

} // namespace

bool is_valid_curve_key(std::string_view key)
{
    // Must come before the decoding, which writes 4 bytes for every 5 characters: 40 characters
    // fill the 32-byte array exactly, and more would run past it.
    if (key.size() != curve_key_length)
        return false;
    // A string_view need not end in a null character, which zmq_z85_decode relies on.
    const std::string text(key);
    std::array<std::uint8_t, 32> bytes{};
    return zmq_z85_decode(bytes.data(), text.c_str()) != nullptr;
}

Curve_key_pair generate_curve_key_pair()
{
    // One character more than the key, for the terminating null that libzmq writes.
    std::array<char, curve_key_length + 1> public_key{};
    std::array<char, curve_key_length + 1> secret_key{};
    if (zmq_curve_keypair(public_key.data(), secret_key.data()) != 0)
        throw Curve_key_error(format("Cannot generate a CURVE key pair: %s", zmq_strerror(zmq_errno())));
    return {std::string(public_key.data()), std::string(secret_key.data())};
}

std::string curve_public_key(std::string_view secret_key)
{
    std::array<char, curve_key_length + 1> public_key{};
    const std::string secret(secret_key);
    if (!is_valid_curve_key(secret) || zmq_curve_public(public_key.data(), secret.c_str()) != 0)
        throw Curve_key_error("The CURVE secret key is not a 40-character Z85 key.");
    return std::string(public_key.data());
}

std::filesystem::path default_curve_secret_key_file(const util::app::Application_info& info)
{
    return info.user_data_directory() / "machines" / info.machine_identifier() / "keys" / "curve.priv";
}

std::string read_curve_key_file(const std::filesystem::path& path)
{
    // A FIFO, device or folder named as the key file is not read.
    auto read = util::read_file(path);
    if (read.failure)
        throw file_error("Cannot read the key file", path);
    return std::move(read.bytes);
}

void write_curve_key_file(const std::filesystem::path& path, std::string_view key)
{
    create_private_folders(path.parent_path());
    // Key files are owner-only whatever was there before, and a key never
    // goes into a device or FIFO that someone else reads.
    if (const auto failed =
            util::replace_file(path, key, util::Replaced_mode::Owner_only, util::Special_target::Refuse))
    {
        // The failure carries its own step and reason, so errno is not consulted here.
        const char* what = failed->step == util::Replace_file_failure::Step::Create
                               ? "Cannot create the key file"
                               : "Cannot write the key file";
        throw util::Filesystem_exception(
            format("%s '%s': %s", what, path.string(), util::failure_reason(*failed)));
    }
}

void write_curve_key_files(const std::filesystem::path& folder, const Curve_key_pair& pair)
{
    // The secret key goes first: if it cannot be written, curve.pub is left as it was.
    write_curve_key_file(folder / "curve.priv", pair.secret_key);
    write_curve_key_file(folder / "curve.pub", pair.public_key);
}

} // namespace keldo::ext::zmq
