// Which build of the SDK this is: branch, commit id and time fixed at build
// time, and the short commit id and SDK version derived from them.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <string>

namespace keldo
{

struct Sdk_version
{
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
};

bool operator==(const Sdk_version& a, const Sdk_version& b);

// The accessors; each value is made once, on first use.
const std::string& build_branch();
const std::string& build_commit_id();
const std::string& build_commit_id_short();
// UTC, microsecond resolution.
const boost::posix_time::ptime& build_commit_time();
// Throws keldo::Bad_cast_to when the commit time lies before the year 2000.
const Sdk_version& sdk_version();

// The derivations behind the accessors, for any build's values.
// The first 9 characters of the id (all of it when shorter).
std::string make_short_commit_id(const std::string& commit_id);
// 1970-01-01 00:00:00 UTC plus the seconds.
boost::posix_time::ptime make_commit_time(long long seconds_since_epoch);
// major = year - 2000, minor = month, patch = day of the commit time's UTC
// date; a year before 2000 throws keldo::Bad_cast_to.
Sdk_version make_sdk_version(const boost::posix_time::ptime& commit_time);

// "major.minor.patch" in decimal, e.g. "22.2.11".
std::string to_string(const Sdk_version& version);
// ISO 8601 extended form with a "T", e.g. "2022-02-11T13:32:59".
std::string commit_time_text(const boost::posix_time::ptime& commit_time);

} // namespace keldo
