#include "nmea/gps_service.h"

#include <string>

namespace nmea
{

namespace
{

const std::string missing_parameters = "GPS data is missing parameters.";

void require_checksum(const NMEASentence& sentence)
{
    if (!sentence.checksum_ok())
        throw NMEAParseError("Checksum is invalid!", sentence);
}

void require_at_least(const NMEASentence& sentence, std::size_t count)
{
    if (sentence.parameters.size() < count)
        throw NMEAParseError(missing_parameters, sentence);
}

void require_exactly(const NMEASentence& sentence, std::size_t count, const char* message)
{
    if (sentence.parameters.size() != count)
        throw NMEAParseError(message, sentence);
}

// The NMEA 0183 handlers report what fails under the sentence's name.
template <typename Read> void reading(const char* name, const NMEASentence& sentence, Read read)
{
    try
    {
        read();
    }
    catch (const NumberConversionError& e)
    {
        throw NMEAParseError(std::string("GPS Number Bad Format [$") + name + "] :: " + e.message, sentence);
    }
    catch (const NMEAParseError& e)
    {
        throw NMEAParseError(std::string("GPS Data Bad Format [$") + name + "] :: " + e.message, sentence);
    }
}

std::int32_t integer32(const std::string& text)
{
    return static_cast<std::int32_t>(parseInt(text, 10));
}

bool is_true_flag(const std::string& text)
{
    return text == "T";
}

} // namespace

GPSService::GPSService(NMEAParser& parser)
{
    register_handlers(parser);
}

void GPSService::register_handlers(NMEAParser& parser)
{
    parser.set_handler("PSRF150", [](const NMEASentence&) {});
    parser.set_handler("GPGGA", [this](const NMEASentence& s) { read_gpgga(s); });
    parser.set_handler("GPGSA", [this](const NMEASentence& s) { read_gpgsa(s); });
    parser.set_handler("GPGSV", [this](const NMEASentence& s) { read_gpgsv(s); });
    parser.set_handler("GPRMC", [this](const NMEASentence& s) { read_gprmc(s); });
    parser.set_handler("GPVTG", [this](const NMEASentence& s) { read_gpvtg(s); });
    parser.set_handler("HEHDT", [this](const NMEASentence& s) { read_hehdt(s); });
    parser.set_handler("PASHR", [this](const NMEASentence& s) { read_pashr(s); });
    parser.set_handler("PTCF", [this](const NMEASentence& s) { read_ptcf(s); });
}

void GPSService::read_gpgga(const NMEASentence& sentence)
{
    bool lock_moved = false;
    reading("GPGGA", sentence,
            [&]
            {
                require_checksum(sentence);
                require_at_least(sentence, 14);
                const auto& p = sentence.parameters;
                fix.time.set_time(parseDouble(p[0]));
                if (!p[1].empty())
                    fix.latitude = degrees_from_nmea(p[1], p[2]);
                if (!p[3].empty())
                    fix.longitude = degrees_from_nmea(p[3], p[4]);
                fix.quality = static_cast<std::uint8_t>(parseInt(p[5], 10) & 0xFF);
                if (fix.quality == 0)
                    lock_moved = fix.update_lock(false);
                else if (fix.quality == 1)
                    lock_moved = fix.update_lock(true);
                fix.tracking_satellites = integer32(p[6]);
                if (!fix.visible_satellites || *fix.visible_satellites < *fix.tracking_satellites)
                    fix.visible_satellites = fix.tracking_satellites;
                if (!p[8].empty())
                    fix.altitude = parseDouble(p[8]);
            });
    if (lock_moved)
        lock_changed.fire(fix.has_lock);
    updated.fire();
}

void GPSService::read_gpgsa(const NMEASentence& sentence)
{
    bool lock_moved = false;
    reading("GPGSA", sentence,
            [&]
            {
                require_checksum(sentence);
                require_at_least(sentence, 17);
                const auto& p = sentence.parameters;
                fix.fix_type = static_cast<std::uint8_t>(parseInt(p[1], 10) & 0xFF);
                if (fix.fix_type == 1)
                    lock_moved = fix.update_lock(false);
                else if (fix.fix_type == 3)
                    lock_moved = fix.update_lock(true);
                fix.dilution = parseDouble(p[14]);
                fix.horizontal_dilution = parseDouble(p[15]);
                fix.vertical_dilution = parseDouble(p[16]);
            });
    if (lock_moved)
        lock_changed.fire(fix.has_lock);
    updated.fire();
}

void GPSService::read_gpgsv(const NMEASentence& sentence)
{
    reading("GPGSV", sentence,
            [&]
            {
                require_checksum(sentence);
                // Total, page and the count of satellites in view come first.
                require_at_least(sentence, 3);
                const auto& p = sentence.parameters;
                fix.visible_satellites = integer32(p[2]);
                if (fix.tracking_satellites && *fix.tracking_satellites == 0)
                    fix.visible_satellites = 0;
                const auto total = static_cast<std::uint32_t>(parseInt(p[0], 10));
                const auto page = static_cast<std::uint32_t>(parseInt(p[1], 10));
                if (page == 1)
                    fix.satellites.clear();
                fix.satellites.last_page = page;
                fix.satellites.total_pages = total;
                fix.satellites.visible_count = static_cast<std::uint32_t>(*fix.visible_satellites);
                const std::size_t groups = (p.size() - 3) / 4;
                for (std::size_t g = 0; g < groups; ++g)
                {
                    const std::size_t first = 3 + 4 * g;
                    SatelliteInfo satellite;
                    satellite.prn = static_cast<std::uint32_t>(parseInt(p[first], 10));
                    satellite.elevation = static_cast<std::uint32_t>(parseInt(p[first + 1], 10));
                    satellite.azimuth = static_cast<std::uint32_t>(parseInt(p[first + 2], 10));
                    satellite.snr = static_cast<std::uint32_t>(parseInt(p[first + 3], 10));
                    fix.satellites.add(satellite);
                }
                ++fix.satellites.processed_pages;
                if (fix.visible_satellites && *fix.visible_satellites == 0)
                    fix.satellites.clear();
            });
    updated.fire();
}

void GPSService::read_gprmc(const NMEASentence& sentence)
{
    bool lock_moved = false;
    reading("GPRMC", sentence,
            [&]
            {
                require_checksum(sentence);
                require_at_least(sentence, 11);
                const auto& p = sentence.parameters;
                fix.time.set_time(parseDouble(p[0]));
                if (!p[2].empty())
                    fix.latitude = degrees_from_nmea(p[2], p[3]);
                if (!p[4].empty())
                    fix.longitude = degrees_from_nmea(p[4], p[5]);
                fix.status = p[1].empty() ? 'V' : p[1][0];
                lock_moved = fix.update_lock(*fix.status == 'A');
                fix.speed = parseDouble(p[6]) * 1.852;
                fix.heading = parseDouble(p[7]);
                fix.time.set_date(integer32(p[8]));
            });
    if (lock_moved)
        lock_changed.fire(fix.has_lock);
    updated.fire();
}

void GPSService::read_gpvtg(const NMEASentence& sentence)
{
    reading("GPVTG", sentence,
            [&]
            {
                require_checksum(sentence);
                require_at_least(sentence, 8);
                fix.speed = parseDouble(sentence.parameters[6]);
            });
    updated.fire();
}

void GPSService::read_hehdt(const NMEASentence& sentence)
{
    require_checksum(sentence);
    require_exactly(sentence, 2, "Incorrent number of parameters for HEHDT sentence.");
    if (!sentence.parameters[0].empty())
        fix.heading = parseDouble(sentence.parameters[0]);
}

void GPSService::read_pashr(const NMEASentence& sentence)
{
    require_checksum(sentence);
    require_exactly(sentence, 11, "Incorrent number of parameters for PASHR sentence.");
    const auto& p = sentence.parameters;
    fix.time.set_time(parseDouble(p[0]));
    fix.heading = parseDouble(p[1]);
    fix.heading_is_true = is_true_flag(p[2]);
    fix.roll = parseDouble(p[3]);
    fix.pitch = parseDouble(p[4]);
    fix.yaw = parseDouble(p[5]);
    fix.roll_accuracy = parseDouble(p[6]);
    fix.pitch_accuracy = parseDouble(p[7]);
    fix.heading_accuracy = parseDouble(p[8]);
    fix.aiding_status = parseInt(p[9], 10);
    fix.imu_status = parseInt(p[10], 10);
    lock_changed.fire(fix.has_lock);
    updated.fire();
}

void GPSService::read_ptcf(const NMEASentence& sentence)
{
    require_checksum(sentence);
    require_exactly(sentence, 6, "Invalid PTCF sentence: wrong number of parameters.");
    const auto& p = sentence.parameters;
    fix.heading = parseDouble(p[0]);
    fix.heading_is_true = is_true_flag(p[1]);
    fix.roll = parseDouble(p[2]);
    fix.pitch = parseDouble(p[3]);
    fix.roll_rate = parseDouble(p[4]);
    fix.pitch_rate = parseDouble(p[5]);
    lock_changed.fire(fix.has_lock);
    updated.fire();
}

} // namespace nmea
