/*
 * Turns the serial bytes into samples and the samples into message content. process_bytes() feeds
 * the SLIP decoder, whose finished packet comes back through on_packet() and on_message() to
 * dispatch_message(), and the consumers set in the constructor store what was read. This all runs
 * synchronously within process_bytes() under mutex_, which fill_message() also takes, so that a
 * message does not get a half-written sample.
 */
#include "ngimu_handler.h"

namespace keldo::cmp::plg::imu::reader
{

namespace pbc = keldo::pb::container::v1;

Handler::~Handler() = default;

Ngimu_handler::Ngimu_handler()
{
    init_decoder();
    set_error_consumer([this](const char* text) { decode_errors_.refuse("IMU reader: %s", text); });
    set_sensors_consumer(
        [this](const Imu_sensor_sample& sample)
        {
            sensors_ = sample;
            sensors_received_ = true;
        });
    set_quaternion_consumer(
        [this](const Imu_quaternion_sample& sample)
        {
            quaternion_ = sample;
            quaternion_received_ = true;
        });
}

void Ngimu_handler::init_decoder()
{
    decoder_.init();
    // init() clears the callback, so it has to be set again after each init().
    decoder_.set_packet_callback(&Ngimu_handler::on_packet, this);
}

void Ngimu_handler::process_bytes(const char* bytes, std::uint32_t count)
{
    // The mutex is not recursive: a consumer, which runs under it, must not call process_bytes(),
    // fill_message() or reset().
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::uint32_t i = 0; i < count; ++i)
        feed_byte(static_cast<std::uint8_t>(bytes[i]));
}

void Ngimu_handler::feed_byte(std::uint8_t byte)
{
    // The SLIP level drops a bad frame by itself; the next END starts afresh.
    decoder_.process_byte(byte);
}

// Drops a partly received frame but keeps the latest samples, which fill_message() goes on adding.
void Ngimu_handler::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    init_decoder();
}

void Ngimu_handler::report(Osc_error error) const
{
    if (error_consumer_)
        error_consumer_(osc_error_text(error));
}

// The decoder takes a plain function and a context, so the handler travels as that context, first
// to here and then with the packet to on_message().
void Ngimu_handler::on_packet(void* self, Osc_packet& packet)
{
    auto& handler = *static_cast<Ngimu_handler*>(self);
    packet.callback = &Ngimu_handler::on_message;
    packet.callback_context = self;
    if (const Osc_error error = process_osc_packet(packet))
        handler.report(error);
}

void Ngimu_handler::on_message(void* self, const std::optional<Osc_time_tag>& time_tag, Osc_message& message)
{
    auto& handler = *static_cast<Ngimu_handler*>(self);
    // Reported here and not passed back, so arguments that cannot be read do not stop the other
    // elements of the same bundle.
    if (const Osc_error error = handler.dispatch_message(time_tag, message))
        handler.report(error);
}

namespace
{

// Fewer than N arguments give an error; further ones stay unread.
template <std::size_t N> Osc_error read_floats(Osc_message& message, float (&values)[N])
{
    for (float& value : values)
        if (const Osc_error error = message.argument_as_float(value))
            return error;
    return 0;
}

} // namespace

Osc_error Ngimu_handler::dispatch_message(const std::optional<Osc_time_tag>& time_tag, Osc_message& message)
{
    const char* pattern = message.address_pattern;
    if (osc_address_match(pattern, "/sensors"))
    {
        if (!sensors_consumer_)
            return 0;
        // Filled locally first, so that a read failing midway leaves the stored sample as it was.
        Imu_sensor_sample sample;
        sample.time_tag = time_tag;
        if (const Osc_error error = read_floats(message, sample.values))
            return error;
        sensors_consumer_(sample);
        return 0;
    }
    if (osc_address_match(pattern, "/quaternion"))
    {
        if (!quaternion_consumer_)
            return 0;
        Imu_quaternion_sample sample;
        sample.time_tag = time_tag;
        if (const Osc_error error = read_floats(message, sample.values))
            return error;
        quaternion_consumer_(sample);
        return 0;
    }
    if (osc_address_match(pattern, "/euler"))
    {
        if (!euler_consumer_)
            return 0;
        Imu_euler_sample sample;
        sample.time_tag = time_tag;
        if (const Osc_error error = read_floats(message, sample.values))
            return error;
        euler_consumer_(sample);
    }
    return 0;
}

void Ngimu_handler::fill_message(builtin::Base_type_builder& builder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto vector = [&](pbc::units::Unit::UnitType unit, const float* values, int count)
    {
        auto sensor = builder.add_sensor().set_unit(unit).set_structure(pbc::sensors::Sensor::VECTOR);
        for (int i = 0; i < count; ++i)
            sensor.add_double_value(static_cast<double>(values[i]));
        sensor.add_dimension(count);
        return sensor;
    };
    if (sensors_received_)
    {
        // Values 0 to 2, 3 to 5 and 6 to 8 make the three vectors; values[9] is not added.
        vector(pbc::units::Unit::Degree_sec, sensors_.values, 3);
        vector(pbc::units::Unit::g, sensors_.values + 3, 3);
        vector(pbc::units::Unit::G, sensors_.values + 6, 3);
    }
    if (quaternion_received_)
        vector(pbc::units::Unit::Quaternion, quaternion_.values, 4).set_name("");
}

} // namespace keldo::cmp::plg::imu::reader
