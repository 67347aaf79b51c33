// The Keldo-Json sensor protocol: one Sensor per JSON object, its members
// named by the schema's field names, enumerations written as numbers and
// read as numbers or value names. Every chunk is one complete JSON text.
#pragma once

#include "snsr_handler.h"

#include "keldo/log/counting_throttle.h"

namespace keldo::cmp::plg::snsr::handler::protocol::kldjson
{

class Kld_json : public Snsr_handler
{
  public:
    explicit Kld_json(Emit_callback emit_callback);

    // The sensor's JSON text without line end; empty, after a Warning, when
    // the sensor cannot be written as JSON.
    std::vector<char> encode(const Sensor& sensor) override;
    // A chunk that is no JSON object of Sensor fields (unknown members and
    // wrongly typed values included) gives a Warning and no sensor. A peer
    // can send such chunks as fast as it likes: the first is told at once,
    // those after it in one counted line per interval and a closing total.
    void decode(const char* data, std::size_t size) override;

    static constexpr std::chrono::seconds refusal_report_interval{10};

  private:
    keldo::log::Counting_throttle refused_;
};

} // namespace keldo::cmp::plg::snsr::handler::protocol::kldjson
