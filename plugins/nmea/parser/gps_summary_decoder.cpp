/*
 * Turns NMEA text into one running Gps_summary and signals it after each sentence that has a
 * handler. decode passes text to the parser, whose sentence event calls dispatch; dispatch picks a
 * handler by sentence name, and the handler stores the fields it could read and sets their change
 * bits. Values stay from sentence to sentence, so the summary gathers what different sentences
 * supply, while the bits describe just the latest handled one. GPGSV sentences also build a
 * satellite list across several calls. Nothing here locks, so the caller must hold the decoder's
 * mutex.
 */
#include "gps_summary_decoder.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace keldo::nmea
{

using ::nmea::NMEASentence;

// Leaving published alone lets polls go on sending the last complete list while a new cycle is
// collected.
void Satellite_table::reset()
{
    announced = 0;
    number = 0;
    total = 0;
    received = 0;
    collected.clear();
}

namespace
{

// NMEA numbers use a decimal point. Under a process locale with a decimal comma, plain strtod
// would stop at the point in 4807.038 and whole_double would reject the field, so parsing uses
// this fixed locale, created once on the first call.
locale_t c_locale()
{
    static const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// A field is taken only when its whole text is the number; an empty or
// malformed field leaves its member as it was.
std::optional<double> whole_double(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = ::strtod_l(text.c_str(), &end, c_locale());
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

std::optional<long long> whole_integer(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // On overflow strtoll consumes all the digits and returns a clamped value, so errno is what
    // tells; a successful call does not clear an old ERANGE, hence the reset first.
    errno = 0;
    const long long value = ::strtoll_l(text.c_str(), &end, 10, c_locale());
    if (end != text.c_str() + text.size() || errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> whole_int32(const std::string& text)
{
    const auto value = whole_integer(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

std::optional<std::uint32_t> whole_uint32(const std::string& text)
{
    // Signs are refused up front, as "-0" would otherwise parse to 0 and pass the range test
    // below.
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        return std::nullopt;
    const auto value = whole_integer(text);
    if (!value || *value < 0 || *value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Degrees of a ddmm.mmmm field and its hemisphere; none when either is
// empty or the value is no number.
std::optional<double> nmea_coordinate_to_degrees(const std::string& value, const std::string& hemisphere)
{
    if (value.empty() || hemisphere.empty())
        return std::nullopt;
    const auto v = whole_double(value);
    if (!v)
        return std::nullopt;
    // Hundreds are whole degrees and the rest is minutes: 4807.038 gives d = 48, then 7.038 / 60 =
    // 0.1173, so 48.1173 degrees, or -48.1173 for S or W.
    const double d = std::trunc(*v / 100.0);
    const double degrees = d + (*v - d * 100.0) / 60.0;
    return hemisphere[0] == 'S' || hemisphere[0] == 'W' ? -degrees : degrees;
}

void take_time(const std::string& text, Gps_summary& summary)
{
    if (const auto t = whole_double(text))
    {
        summary.time.set_time(*t);
        summary.changes |= change::time;
    }
}

// A bit means that the sentence carried a readable value, even one equal to the old; an absent
// value touches neither member nor bit.
void take(std::optional<double>& member, const std::optional<double>& value, std::uint64_t bit,
          Gps_summary& summary)
{
    if (value)
    {
        member = value;
        summary.changes |= bit;
    }
}

void on_gpgga(const NMEASentence& sentence, Gps_summary& summary)
{
    const auto& p = sentence.parameters;
    if (p.size() < 14)
        return;
    take_time(p[0], summary);
    take(summary.latitude, nmea_coordinate_to_degrees(p[1], p[2]), change::latitude, summary);
    take(summary.longitude, nmea_coordinate_to_degrees(p[3], p[4]), change::longitude, summary);
    if (const auto used = whole_int32(p[6]))
    {
        summary.satellites_used = used;
        // Keeps the count in view from falling below the count used: 8 used with 5 in view raises
        // the latter to 8. Neither count has a change bit.
        if (!summary.satellites_in_view || *summary.satellites_in_view < *used)
            summary.satellites_in_view = used;
    }
    take(summary.altitude, whole_double(p[8]), change::altitude, summary);
}

// Position sits one field later than in GPGGA. The heading member is shared with PASHR and PTCF,
// so the latest sentence wins.
void on_gprmc(const NMEASentence& sentence, Gps_summary& summary)
{
    const auto& p = sentence.parameters;
    if (p.size() < 11)
        return;
    take_time(p[0], summary);
    take(summary.latitude, nmea_coordinate_to_degrees(p[2], p[3]), change::latitude, summary);
    take(summary.longitude, nmea_coordinate_to_degrees(p[4], p[5]), change::longitude, summary);
    take(summary.heading, whole_double(p[7]), change::heading, summary);
}

void on_pashr(const NMEASentence& sentence, Gps_summary& summary)
{
    const auto& p = sentence.parameters;
    // An exact count, unlike the minimum for GPGGA, so a PASHR sentence with another number of
    // fields is ignored whole.
    if (p.size() != 11)
        return;
    take_time(p[0], summary);
    take(summary.heading, whole_double(p[1]), change::heading, summary);
    take(summary.roll, whole_double(p[3]), change::roll, summary);
    take(summary.pitch, whole_double(p[4]), change::pitch, summary);
    take(summary.yaw, whole_double(p[5]), change::yaw, summary);
}

void on_ptcf(const NMEASentence& sentence, Gps_summary& summary)
{
    const auto& p = sentence.parameters;
    if (p.size() != 6)
        return;
    take(summary.heading, whole_double(p[0]), change::heading, summary);
    take(summary.roll, whole_double(p[2]), change::roll, summary);
    take(summary.pitch, whole_double(p[3]), change::pitch, summary);
}

void on_gpgsv(const NMEASentence& sentence, Gps_summary& summary)
{
    const auto& p = sentence.parameters;
    // Total, number and the count in view come first; a shorter sentence is ignored.
    if (p.size() < 3)
        return;
    if (const auto in_view = whole_int32(p[2]))
    {
        summary.satellites_in_view = in_view;
        if (summary.satellites_used && *summary.satellites_used == 0)
            summary.satellites_in_view = 0;
    }
    const auto total = whole_uint32(p[0]);
    const auto number = whole_uint32(p[1]);
    if (!total || !number)
        return;
    Satellite_table& table = summary.satellites;
    if (*number == 1)
        table.reset();
    table.number = *number;
    table.total = *total;
    table.announced = summary.satellites_in_view.value_or(0);
    Satellite_entry entry;
    // p.size() is at least 3 here, so the subtraction cannot wrap. 19 fields give 4 groups and 20
    // also give 4: an incomplete trailing group is dropped.
    const std::size_t groups = (p.size() - 3) / 4;
    for (std::size_t g = 0; g < groups; ++g)
    {
        const std::size_t first = 3 + 4 * g;
        if (const auto prn = whole_uint32(p[first]))
            entry.prn = *prn;
        if (const auto elevation = whole_uint32(p[first + 1]))
            entry.elevation = *elevation;
        if (const auto azimuth = whole_uint32(p[first + 2]))
            entry.azimuth = *azimuth;
        if (const auto snr = whole_uint32(p[first + 3]))
            entry.snr = *snr;
        if (table.announced < 0 || static_cast<std::size_t>(table.announced) < table.collected.size() ||
            table.collected.size() >= Satellite_table::max_entries)
            table.reset();
        table.collected.push_back(entry);
    }
    // received counts sentences, whatever number they carry. In a cycle of three, the third one
    // publishes the list and sets the bit, so events carry no half-collected list.
    table.received += 1;
    if (table.received == table.total)
    {
        summary.changes |= change::satellites;
        table.published = std::move(table.collected);
        // Move assignment does not promise an empty source, so clear puts the vector into a known
        // state.
        table.collected.clear();
    }
}

} // namespace

Gps_summary_decoder::Gps_summary_decoder()
{
    handlers_["GPGGA"] = on_gpgga;
    handlers_["PASHR"] = on_pashr;
    handlers_["GPRMC"] = on_gprmc;
    handlers_["GPGSV"] = on_gpgsv;
    handlers_["PTCF"] = on_ptcf;
    // The callback captures this, so the decoder must stay at one address; that fits the deleted
    // copy operations.
    parser_.onSentence.subscribe([this](const NMEASentence& sentence) { dispatch(sentence); });
}

void Gps_summary_decoder::decode(const std::string& text)
{
    parser_.parse_line(text);
}

void Gps_summary_decoder::dispatch(const NMEASentence& sentence)
{
    // Returning before changes is cleared leaves the whole summary as it was, old bits included,
    // and sends no signal.
    const auto handler = handlers_.find(sentence.name);
    if (handler == handlers_.end())
        return;
    summary_.changes = 0;
    if (sentence.checksum_ok())
    {
        try
        {
            handler->second(sentence, summary_);
        }
        catch (const std::exception&)
        {
            // What the handler set before the failure stays.
        }
    }
    // Also reached after a failed checksum or a throwing handler: the text is recorded and the
    // signal goes out. If no bit was set, the emitter's event mode then sends no message.
    summary_.sentence_text = sentence.text;
    if (!only_on_change_ || summary_.changes != 0)
        summary_signal(summary_);
}

} // namespace keldo::nmea
