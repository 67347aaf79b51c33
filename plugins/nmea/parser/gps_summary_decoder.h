// The NMEA parser component's own decoding: GPGGA, PASHR, GPRMC, GPGSV and
// PTCF sentences written into one Gps_summary, with bits that say what the
// last sentence changed and a satellite table published once a GPGSV cycle
// is complete.
#pragma once

#include "nmea/gps_fix.h"
#include "nmea/nmea_parser.h"

#include "keldo/catching_combiner.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::nmea
{

// What the last handled sentence changed.
namespace change
{
constexpr std::uint64_t time = 0x1;
constexpr std::uint64_t longitude = 0x2;
constexpr std::uint64_t latitude = 0x4;
constexpr std::uint64_t altitude = 0x8;
constexpr std::uint64_t heading = 0x40;
constexpr std::uint64_t roll = 0x80;
constexpr std::uint64_t pitch = 0x100;
constexpr std::uint64_t yaw = 0x200;
constexpr std::uint64_t satellites = 0x2000;
} // namespace change

struct Satellite_entry
{
    double snr = 0.0;
    std::uint32_t prn = 0;
    double elevation = 0.0;
    double azimuth = 0.0;
};

// The GPGSV cycle being collected and the last one completed.
struct Satellite_table
{
    // The most entries a cycle collects: an announced count from outside
    // input cannot make the table grow without bound.
    static constexpr std::size_t max_entries = 1024;

    // Restarts the cycle; the published list stays.
    void reset();

    std::int32_t announced = 0;
    std::uint32_t number = 0;
    std::uint32_t total = 0;
    std::uint32_t received = 0;
    std::vector<Satellite_entry> collected;
    std::vector<Satellite_entry> published;
};

struct Gps_summary
{
    std::uint64_t changes = 0;
    std::string sentence_text;
    ::nmea::FixTime time;
    std::optional<double> latitude = 0.0;
    std::optional<double> longitude = 0.0;
    std::optional<double> altitude = 0.0;
    std::optional<double> heading;
    std::optional<double> roll;
    std::optional<double> pitch;
    std::optional<double> yaw;
    std::optional<std::int32_t> satellites_used = 0;
    std::optional<std::int32_t> satellites_in_view = 0;
    Satellite_table satellites;
};

class Gps_summary_decoder
{
  public:
    using Summary_signal =
        boost::signals2::signal<void(const Gps_summary&), keldo::detail::Catching_combiner<void>>;
    using Sentence_handler = std::function<void(const ::nmea::NMEASentence&, Gps_summary&)>;

    Gps_summary_decoder();
    Gps_summary_decoder(const Gps_summary_decoder&) = delete;
    Gps_summary_decoder& operator=(const Gps_summary_decoder&) = delete;

    // Parses one text; what the parser throws passes on.
    void decode(const std::string& text);
    // Runs the sentence's handler and emits the summary; a sentence of
    // another name changes nothing.
    void dispatch(const ::nmea::NMEASentence& sentence);

    Gps_summary& summary() { return summary_; }
    // Held by the owner around decode and around every use of the summary.
    std::mutex& mutex() { return mutex_; }

    Summary_signal summary_signal;

  private:
    Gps_summary summary_;
    std::unordered_map<std::string, Sentence_handler> handlers_;
    ::nmea::NMEAParser parser_;
    const bool only_on_change_ = false;
    std::mutex mutex_;
};

} // namespace keldo::nmea
