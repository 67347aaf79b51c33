/*
 * Builds one protobuf message from a summary, with a Geographic coordinate and, where there are
 * some, satellites, and hands it to the signal of the mode. In event mode the summary's change
 * bits filter the values; in poll mode they are ignored. emit reads the summary without locking,
 * so the caller holds the decoder's mutex around it.
 */
#include "gps_summary_emitter.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

namespace keldo::nmea
{

namespace pbc = keldo::pb::container::v1;

std::optional<std::uint64_t> time_of_day_microseconds(const ::nmea::FixTime& time)
{
    // 12:35:19 gives (720 + 35) * 60000000 + 19000000 = 45319000000.
    const double microseconds =
        (static_cast<double>(time.hour) * 60.0 + time.minute) * 60000000.0 + time.second * 1000000.0;
    // The negated form also rejects NaN, for which both comparisons are false. The test must
    // precede the cast, as converting an out-of-range double to an integer is undefined.
    if (!(microseconds >= 0.0 && microseconds < 18446744073709551616.0))
        return std::nullopt;
    return static_cast<std::uint64_t>(microseconds);
}

void Gps_summary_emitter::emit(const Gps_summary& summary, Emission_mode mode)
{
    const bool poll = mode == Emission_mode::poll;
    const auto wanted = [&](std::uint64_t bit) { return poll || (summary.changes & bit) != 0; };

    cmp::builtin::Base_type_builder builder{std::string()};
    builder.set_source_id(instance_id);
    auto& coordinate = *builder.container()->add_coordinates();
    coordinate.set_mytype(pbc::coordinates::Coordinate::Geographic);
    const std::string& s = system_coordinate_sentence;
    // A prefix test: "$GPGGA" matches "$GPGGA,123519". An empty setting would match any text, so
    // it is ruled out first.
    coordinate.set_systemcoordinate(!s.empty() && summary.sentence_text.compare(0, s.size(), s) == 0);
    auto& geographic = *coordinate.MutableExtension(pbc::coordinates::Geographic::coordinate);
    geographic.set_epsg(epsg);
    geographic.set_nmea(summary.sentence_text);

    // Counts the values written. The epsg code, the sentence text and the system flag are not
    // counted, so a message holding just those is dropped at the end.
    int counted = 0;
    const auto time = time_of_day_microseconds(summary.time);
    if (time && *time != 0 && wanted(change::time))
    {
        geographic.set_time(*time);
        ++counted;
    }
    const auto put = [&](const std::optional<double>& value, std::uint64_t bit,
                         void (pbc::coordinates::Geographic::*set)(double))
    {
        if (value && wanted(bit))
        {
            (geographic.*set)(*value);
            ++counted;
        }
    };
    put(summary.heading, change::heading, &pbc::coordinates::Geographic::set_heading);
    put(summary.roll, change::roll, &pbc::coordinates::Geographic::set_roll);
    put(summary.pitch, change::pitch, &pbc::coordinates::Geographic::set_pitch);
    put(summary.yaw, change::yaw, &pbc::coordinates::Geographic::set_yaw);
    // In the message z is altitude, y is latitude and x is longitude.
    put(summary.altitude, change::altitude, &pbc::coordinates::Geographic::set_z);
    put(summary.latitude, change::latitude, &pbc::coordinates::Geographic::set_y);
    put(summary.longitude, change::longitude, &pbc::coordinates::Geographic::set_x);

    const auto& published = summary.satellites.published;
    // published outlives the cycle that filled it, so polls repeat it, while an event sends it
    // just for the sentence that completed the cycle.
    if (!published.empty() && wanted(change::satellites))
    {
        auto gps = builder.add_gps();
        for (const Satellite_entry& entry : published)
        {
            gps.add_satellite(entry.snr, entry.prn, entry.elevation, entry.azimuth);
            ++counted;
        }
    }
    if (counted == 0)
        return;
    (poll ? poll_signal : event_signal)(builder.take_container());
}

} // namespace keldo::nmea
