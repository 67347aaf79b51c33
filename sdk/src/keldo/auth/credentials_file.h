// The JSON file that keeps the credentials store across runs: a root object
// whose "credentials" array holds one entry per record ("uuid", "url" when
// the record has one, "username", and the password protected under the
// user's own key in "protected_password"). The empty store is written as
// "credentials": "". Files of older versions with a clear "password" are
// still read.
#pragma once

#include "keldo/auth/credentials_manager.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace keldo::ext::openssl::crypto
{
class Secret_protector;
}

namespace keldo::auth
{

// An entry whose protected password could not be opened (another user's
// key, another key file): it is not in the store, and it is kept as it was
// stored (its members in file order) so that a rewrite of the file writes
// it back unchanged.
struct Unreadable_credentials_entry
{
    std::string uuid;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> members;
};
using Unreadable_credentials_entries = std::vector<Unreadable_credentials_entry>;

// Inserts the file's records into the store, the caller holding the
// subject's writer lock, and returns the entries that could not be opened.
// An entry without "uuid", "username" or a password is skipped silently. Throws the JSON reader's error for a
// file that cannot be read or parsed, std::runtime_error "invalid uuid string" for a malformed "uuid" and
// keldo::cntr::Map_insertion_failure for a UUID that the store holds already; the records inserted before
// stay.
std::vector<Unreadable_credentials_entry>
read_credentials_file(const std::filesystem::path& file, Credentials_manager& store,
                      const ext::openssl::crypto::Secret_protector& protector);

// The file's text for the store, the caller holding at least the reader
// lock; the kept entries go back in UUID order among the records, except
// those whose UUID the store holds now.
std::string credentials_file_text(const Credentials_manager& store,
                                  const ext::openssl::crypto::Secret_protector& protector,
                                  const Unreadable_credentials_entries& kept = {});

// Replaces the file with the text as a whole (owner-only; a failed write
// leaves the old file). Throws std::runtime_error naming the file and the
// failing step.
void write_credentials_text(const std::filesystem::path& file, const std::string& text);

// Both steps: replaces the file as a whole (owner-only; a failed write leaves the old
// file). Throws std::runtime_error naming the file and the failing step.
void write_credentials_file(const Credentials_manager& store, const std::filesystem::path& file,
                            const ext::openssl::crypto::Secret_protector& protector,
                            const Unreadable_credentials_entries& kept = {});

} // namespace keldo::auth
