#include "nmea/gps_fix.h"

#include <cmath>

namespace nmea
{

namespace
{

// Whole numbers outside the 32-bit range (and NaN) of a garbled time field
// saturate instead of overflowing the conversion.
std::int32_t saturated(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

} // namespace

void SatelliteList::clear()
{
    visible_count = 0;
    last_page = 0;
    total_pages = 0;
    processed_pages = 0;
    entries.clear();
}

void SatelliteList::add(const SatelliteInfo& satellite)
{
    if (entries.size() > visible_count || entries.size() >= max_entries)
        clear();
    entries.push_back(satellite);
}

void FixTime::set_time(double hhmmss)
{
    raw_time = hhmmss;
    hour = saturated(std::trunc(hhmmss / 10000.0));
    minute = saturated(std::trunc((hhmmss - hour * 10000.0) / 100.0));
    second = hhmmss - minute * 100.0 - hour * 10000.0;
}

void FixTime::set_date(std::int32_t ddmmyy)
{
    raw_date = ddmmyy;
    day = ddmmyy / 10000;
    month = (ddmmyy / 100) % 100;
    const std::int32_t yy = ddmmyy % 100;
    year = (yy >= 69 ? 1900 : 2000) + yy;
}

bool GPSFix::update_lock(bool lock)
{
    if (has_lock == lock)
        return false;
    has_lock = lock;
    return true;
}

} // namespace nmea
