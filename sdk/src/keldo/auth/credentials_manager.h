// The process's store of the credentials that devices are reached with. The
// host keeps one, behind its subject, for every library of the process.
#pragma once

#include "keldo/exception.h"

#include <boost/uuid/uuid.hpp>

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace keldo::auth
{

// One credential; a record without URL applies to every device.
struct Credentials_manager_record
{
    std::optional<std::string> url;
    std::string username;
    std::string password;
};

// A malformed "[URL:]username:password" text.
class Invalid_credentials_manager_record_string : public Exception
{
  public:
    explicit Invalid_credentials_manager_record_string(const std::string& text)
        : Exception("keldo::auth", format("Invalid credentials manager record string: '%s'.", text))
    {
    }
};

// Reads one white-space-delimited word as "[URL:]username:password": the
// last two colon-separated parts are the user name and the password, any
// before them the URL (joined again with single colons, so a scheme and a
// port survive). Runs of colons count as one separator. Fewer than two parts
// throw Invalid_credentials_manager_record_string.
Credentials_manager_record read_credentials_manager_record(const std::string& word);
std::istream& operator>>(std::istream& in, Credentials_manager_record& record);

using Credentials_uuid = boost::uuids::uuid;

// The canonical 36-character lower-case form.
std::string uuid_text(const Credentials_uuid& uuid);
// 32 hexadecimal digits, with or without the hyphens of the 8-4-4-4-12
// grouping, optionally in braces; anything else throws std::runtime_error
// "invalid uuid string".
Credentials_uuid parse_uuid(const std::string& text);

// The store has no lock of its own: it is used through its subject.
class Credentials_manager
{
  public:
    // Ordered by the UUIDs' bytes, first byte most significant.
    using Records = std::map<Credentials_uuid, Credentials_manager_record>;
    using Url_predicate = std::function<bool(const std::string& url)>;

    Credentials_manager();

    // Stores the record under a new random (version 4) UUID; a UUID that is
    // taken already throws keldo::cntr::Map_insertion_failure.
    Credentials_uuid add(Credentials_manager_record record);
    // A UUID that is taken already throws keldo::cntr::Map_insertion_failure.
    void insert(const Credentials_uuid& uuid, Credentials_manager_record record);
    // False when the UUID is unknown.
    bool remove(const Credentials_uuid& uuid);
    // An unknown UUID throws std::out_of_range ("invalid map<K, T> key").
    Credentials_manager_record& at(const Credentials_uuid& uuid);
    const Credentials_manager_record& at(const Credentials_uuid& uuid) const;
    const Records& records() const { return records_; }

    // The (user name, password) of every record without URL and of every
    // record whose URL the predicate accepts, in UUID order.
    std::vector<std::pair<std::string, std::string>> credentials_matching(const Url_predicate& accepts) const;

  private:
    Credentials_uuid draw_uuid();

    std::mt19937 generator_;
    Records records_;
};

} // namespace keldo::auth
