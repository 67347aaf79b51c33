// The device protocols of the serial IMU reader: a Handler consumes the
// device's bytes and adds its latest values to outgoing messages. The NGIMU
// handler decodes SLIP-framed OSC and keeps the latest "/sensors" and
// "/quaternion" samples.
#pragma once

#include "osc_decoder.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/log/refusal_log.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace keldo::cmp::plg::imu::reader
{

struct Imu_sensor_sample
{
    std::optional<Osc_time_tag> time_tag;
    // Angular rate (3), acceleration (3), magnetic field (3) and one more.
    float values[10] = {};
};

struct Imu_quaternion_sample
{
    std::optional<Osc_time_tag> time_tag;
    float values[4] = {};
};

struct Imu_euler_sample
{
    std::optional<Osc_time_tag> time_tag;
    float values[3] = {};
};

class Handler
{
  public:
    virtual ~Handler();
    // The device's bytes in arrival order.
    virtual void process_bytes(const char* bytes, std::uint32_t count) = 0;
    // Adds the current values to an outgoing message.
    virtual void fill_message(builtin::Base_type_builder& builder) = 0;
    // Restarts the decoder.
    virtual void reset() = 0;
};

class Ngimu_handler final : public Handler
{
  public:
    // Consumers run inside process_bytes, under the handler's lock.
    using Error_consumer = std::function<void(const char* text)>;
    using Sensors_consumer = std::function<void(const Imu_sensor_sample&)>;
    using Quaternion_consumer = std::function<void(const Imu_quaternion_sample&)>;
    using Euler_consumer = std::function<void(const Imu_euler_sample&)>;

    // Errors go to standard output as they are; samples become the latest.
    Ngimu_handler();

    void process_bytes(const char* bytes, std::uint32_t count) override;
    // Three vectors (deg/s, g, G) once a "/sensors" sample came, then the
    // quaternion once a "/quaternion" sample came.
    void fill_message(builtin::Base_type_builder& builder) override;
    void reset() override;

    void set_error_consumer(Error_consumer consumer) { error_consumer_ = std::move(consumer); }
    void set_sensors_consumer(Sensors_consumer consumer) { sensors_consumer_ = std::move(consumer); }
    void set_quaternion_consumer(Quaternion_consumer consumer) { quaternion_consumer_ = std::move(consumer); }
    void set_euler_consumer(Euler_consumer consumer) { euler_consumer_ = std::move(consumer); }

  private:
    void init_decoder();
    void feed_byte(std::uint8_t byte);
    static void on_packet(void* self, Osc_packet& packet);
    static void on_message(void* self, const std::optional<Osc_time_tag>& time_tag, Osc_message& message);
    Osc_error dispatch_message(const std::optional<Osc_time_tag>& time_tag, Osc_message& message);
    void report(Osc_error error) const;

    // The device's bytes decide how often a packet does not decode.
    keldo::log::Refusal_log decode_errors_;
    std::mutex mutex_;
    Slip_decoder decoder_;
    Error_consumer error_consumer_;
    Sensors_consumer sensors_consumer_;
    Quaternion_consumer quaternion_consumer_;
    Euler_consumer euler_consumer_;
    Imu_sensor_sample sensors_;
    Imu_quaternion_sample quaternion_;
    bool sensors_received_ = false;
    bool quaternion_received_ = false;
};

} // namespace keldo::cmp::plg::imu::reader
