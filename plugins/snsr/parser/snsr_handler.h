// The sensor protocol handlers of the sensor parser: each translates between
// Sensor messages and the bytes of one text form. An incoming handler is fed
// received bytes (decode) and reports every sensor it recognises through its
// emit callback; an outgoing one turns each sensor into bytes (encode).
#pragma once

#include "keldo/pb/container/v1/sensors/Sensor.pb.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace keldo::cmp::plg::snsr::handler
{

using Sensor = keldo::pb::container::v1::sensors::Sensor;

// Used by one thread at a time; the parser makes separate objects for its
// two directions.
class Snsr_handler
{
  public:
    using Emit_callback = std::function<void(Sensor&)>;

    explicit Snsr_handler(Emit_callback emit_callback) : emit_callback_(std::move(emit_callback)) {}
    virtual ~Snsr_handler() = default;

    Snsr_handler(const Snsr_handler&) = delete;
    Snsr_handler& operator=(const Snsr_handler&) = delete;

    // The bytes to send for the sensor; empty when there is nothing to send.
    virtual std::vector<char> encode(const Sensor& sensor) = 0;
    // Consumes one chunk of received bytes and emits every sensor it completes.
    virtual void decode(const char* data, std::size_t size) = 0;
    // Received bytes kept for the next chunk.
    virtual std::size_t buffered() const { return 0; }

    // Calls the callback; an empty one throws std::bad_function_call.
    void emit(Sensor sensor) { emit_callback_(sensor); }

  private:
    Emit_callback emit_callback_;
};

} // namespace keldo::cmp::plg::snsr::handler
