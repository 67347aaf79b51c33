#include "keldo/build_info.h"

#include "keldo/build_values.h"
#include "keldo/exception.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>

namespace keldo
{

bool operator==(const Sdk_version& a, const Sdk_version& b)
{
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}

std::string make_short_commit_id(const std::string& commit_id) { return commit_id.substr(0, 9); }

boost::posix_time::ptime make_commit_time(long long seconds_since_epoch)
{
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    // Added in days and seconds so that no 32-bit seconds count can overflow.
    const long long days = seconds_since_epoch / 86400;
    const long long rest = seconds_since_epoch % 86400;
    return epoch + boost::gregorian::days(static_cast<long>(days)) + boost::posix_time::seconds(static_cast<long>(rest));
}

Sdk_version make_sdk_version(const boost::posix_time::ptime& commit_time)
{
    if (commit_time.is_special())
        throw Bad_cast_to();
    const auto ymd = commit_time.date().year_month_day();
    if (ymd.year < 2000)
        throw Bad_cast_to();
    return Sdk_version{static_cast<std::uint32_t>(ymd.year - 2000), static_cast<std::uint32_t>(ymd.month.as_number()),
                       static_cast<std::uint32_t>(ymd.day.as_number())};
}

std::string to_string(const Sdk_version& v)
{
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::string commit_time_text(const boost::posix_time::ptime& commit_time)
{
    return boost::posix_time::to_iso_extended_string(commit_time);
}

const std::string& build_branch()
{
    static const std::string value = KELDO_BUILD_BRANCH;
    return value;
}

const std::string& build_commit_id()
{
    static const std::string value = KELDO_BUILD_COMMIT_ID;
    return value;
}

const std::string& build_commit_id_short()
{
    static const std::string value = make_short_commit_id(build_commit_id());
    return value;
}

const boost::posix_time::ptime& build_commit_time()
{
    static const boost::posix_time::ptime value = make_commit_time(KELDO_BUILD_COMMIT_SECONDS);
    return value;
}

const Sdk_version& sdk_version()
{
    // A throwing initialiser leaves the static uninitialised, so every use throws.
    static const Sdk_version value = make_sdk_version(build_commit_time());
    return value;
}

} // namespace keldo
