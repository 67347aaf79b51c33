// Decodes the NMEA texts that the Geographic coordinates of a container
// message carry and turns what the GPS service knows into one summary
// message: a geographic coordinate in EPSG:4326 and the fix's sensors.
#pragma once

#include "nmea/gps_service.h"
#include "nmea/nmea_parser.h"

#include "keldo/catching_combiner.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace keldo::nmea
{

class Gps_state_machine
{
  public:
    using Summary_signal = boost::signals2::signal<void(std::shared_ptr<pb::container::v1::BaseType>),
                                                   keldo::detail::Catching_combiner<void>>;

    Gps_state_machine();
    Gps_state_machine(const Gps_state_machine&) = delete;
    Gps_state_machine& operator=(const Gps_state_machine&) = delete;

    // Decodes the NMEA text of every Geographic coordinate, in order.
    void decode_message(const pb::container::v1::BaseType& message);
    // Parses one text. A sentence that is refused (a parse error, or a field
    // of HEHDT, PASHR or PTCF that is no number) is logged at Warning and
    // dropped; other exceptions pass on.
    void decode_text(const std::string& text);
    // Builds the summary of the snapshot and emits it on summary_signal.
    // Called by the thread that decodes, never at the same time.
    void emit_summary();

    const ::nmea::GPSFix& snapshot() const { return snapshot_; }

    Summary_signal summary_signal;

  private:
    const std::string source_id_;
    ::nmea::NMEAParser parser_;
    ::nmea::GPSService service_;
    std::mutex snapshot_mutex_;
    ::nmea::GPSFix snapshot_;
};

} // namespace keldo::nmea
