// Turns a Gps_summary into a coordinate message: on a poll every known
// value, on an event only what the last sentence changed.
#pragma once

#include "gps_summary_decoder.h"

#include "keldo/catching_combiner.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace keldo::nmea
{

enum class Emission_mode
{
    poll,
    event,
};

class Gps_summary_emitter
{
  public:
    using Message_signal = boost::signals2::signal<void(std::shared_ptr<pb::container::v1::BaseType>),
                                                   keldo::detail::Catching_combiner<void>>;

    // Builds the message and emits it on the signal of the mode; a message
    // without any counted value is not sent.
    void emit(const Gps_summary& summary, Emission_mode mode);
    void poll(const Gps_summary& summary) { emit(summary, Emission_mode::poll); }

    Message_signal poll_signal;
    Message_signal event_signal;

    std::string instance_id;
    std::string system_coordinate_sentence;
    std::string epsg = "epsg:4326";
};

// (hour * 60 + minute) * 60000000 + second * 1000000, truncated; none when
// that is not a number from 0 to 2^64.
std::optional<std::uint64_t> time_of_day_microseconds(const ::nmea::FixTime& time);

} // namespace keldo::nmea
