// What a GPS receiver has reported so far: position, time, speed, lock,
// dilutions, satellites and, from attitude sentences, heading, roll, pitch
// and yaw with their accuracies and rates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nmea
{

struct SatelliteInfo
{
    double snr = 0.0;
    std::uint32_t prn = 0;
    double elevation = 0.0;
    double azimuth = 0.0;
};

// The satellites of a GPGSV series.
class SatelliteList
{
  public:
    // A count in view from outside input cannot make the list grow without
    // bound: no receiver reports this many satellites.
    static constexpr std::size_t max_entries = 1024;

    // Sets the counters to 0 and empties the entries.
    void clear();
    // Clears the whole list first when it holds more than visible_count
    // entries (or max_entries) already, then appends.
    void add(const SatelliteInfo& satellite);

    std::uint32_t visible_count = 0;
    std::uint32_t last_page = 0;
    std::uint32_t total_pages = 0;
    std::uint32_t processed_pages = 0;
    std::vector<SatelliteInfo> entries;
};

struct FixTime
{
    // From hhmmss.ss.
    void set_time(double hhmmss);
    // From ddmmyy; years 69 to 99 are of the 1900s, the others of the 2000s.
    void set_date(std::int32_t ddmmyy);

    std::int32_t hour = 0;
    std::int32_t minute = 0;
    double second = 0.0;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t year = 1970;
    double raw_time = 0.0;
    std::int32_t raw_date = 0;
};

class GPSFix
{
  public:
    virtual ~GPSFix() = default;

    // Sets has_lock; true when that changed it.
    bool update_lock(bool lock);

    bool has_lock = false;
    SatelliteList satellites;
    FixTime time;
    std::optional<char> status = 'V';
    std::uint8_t fix_type = 1;
    std::uint8_t quality = 0;
    std::optional<double> dilution = 0.0;
    std::optional<double> horizontal_dilution = 0.0;
    std::optional<double> vertical_dilution = 0.0;
    // Metres.
    std::optional<double> altitude = 0.0;
    // Degrees, south and west negative.
    std::optional<double> latitude = 0.0;
    std::optional<double> longitude = 0.0;
    // km/h.
    std::optional<double> speed = 0.0;
    std::optional<double> travel_angle = 0.0;
    std::optional<std::int32_t> tracking_satellites = 0;
    std::optional<std::int32_t> visible_satellites = 0;
    std::optional<double> heading;
    std::optional<double> heading_accuracy;
    std::optional<bool> heading_is_true;
    std::optional<double> roll;
    std::optional<double> pitch;
    std::optional<double> yaw;
    std::optional<double> roll_accuracy;
    std::optional<double> pitch_accuracy;
    std::optional<std::int64_t> aiding_status;
    std::optional<std::int64_t> imu_status;
    std::optional<double> roll_rate;
    std::optional<double> pitch_rate;
};

} // namespace nmea
