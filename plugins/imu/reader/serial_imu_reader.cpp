// The Serial IMU Reader: reads an NGIMU's SLIP-framed OSC from a serial
// port and sends, once per period, a message with the latest angular rate,
// acceleration, magnetic field and quaternion on "output".
#include "ngimu_handler.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/connect_serial_port.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/serial_port_properties.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/bst/asio/serial_port_holder.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <boost/signals2/connection.hpp>

namespace keldo::cmp::plg::imu::reader
{

using Data_buffer = ext::bst::asio::Async_serial_buffer<10>;

// The device type and the rate of the output.
struct Serial_imu_reader_properties
{
    static const std::vector<std::string>& device_types()
    {
        // Built once, at the first call, and returned by reference, so the list outlives its
        // callers. It must not become empty: the default of type below is its front().
        static const std::vector<std::string> types = {"NGIMU"};
        return types;
    }

    void create_properties(Property_owner& owner) const
    {
        // The ids "type" and "frequency" are the keys that read_properties() asks for, so a rename
        // has to be made in both methods.
        owner.add_property("type", prop::make_choice_property("Device Type", "The connected IMU device type.",
                                                              type, device_types()));
        owner.add_property(
            "frequency",
            prop::make_double_property(
                "Frequency",
                "The frequency with which the system checks and receives data from the IMU device.",
                frequency));
    }

    void read_properties(const Property_access& properties)
    {
        type = prop::read_string(properties, "type");
        frequency = prop::read_double(properties, "frequency");
    }

    std::string type = device_types().front();
    double frequency = 20.0;
};

// Two paths meet in handler_: the port's signal pushes raw bytes into it, and a periodic runnable
// calls emit(), which has it fill the next output message. The rate of the output therefore
// depends on the frequency property and not on how fast bytes arrive.
class Serial_imu_reader final : public Plugin_component_implementation
{
  public:
    Serial_imu_reader(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          port_(ext::bst::asio::Io_service_context::make_fixed(1))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<prop::Serial_port>([&] { serial_.create_properties(*this); });
        builtin::add_property_group_by<Serial_imu_reader_properties>(
            [&] { properties_.create_properties(*this); });
    }

    // Disconnecting here comes before the destruction of any member. The slot captures its own
    // shared pointer to the handler and not this, so a call still running at that moment does not
    // touch the component.
    ~Serial_imu_reader() override { data_connection_.disconnect(); }

    static const Component_info& static_component_info()
    {
        // The pipe name "output" is the one emit() sends on; the two strings have to stay equal.
        static const Component_info info(
            "keldo::cmp::plg::imu::reader::Serial_imu_reader", {},
            builtin::make_pipes({{"output", {message_type::base_type_safe()}, "Output", "IMU messages."}}), 2,
            "Serial IMU Reader",
            "The Serial IMU Reader captures inertial tracking data from an IMU device connected via a serial "
            "port.\n\nThe motion data that it captures includes roll, pitch, and yaw.\nThe IMU data can be "
            "tagged to other data using the Coordinate Combiner.\n\nThe baud rate property should be set to "
            "the "
            "same baud rate that the hardware device uses.\nWhen combining data, the frequency should be set "
            "to "
            "the rate at which the other data stream updates in order to avoid writing extra data.",
            {Component_keyword("imu", "IMU"), Component_keyword("serial", "Serial")},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><rect x=\"25\" y=\"25\" "
            "width=\"50\" height=\"50\" fill=\"none\" stroke=\"black\" stroke-width=\"5\"/><path d=\"M50 10 "
            "v80 "
            "M10 50 h80\" stroke=\"black\" stroke-width=\"3\"/></svg>");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Can run again after an earlier initialize: the old slot is cut off first, then the
    // properties are read, since both the choice of handler and the connection to the port depend
    // on them. The new port's signal is connected last, when the handler it feeds exists.
    bool initialize(const Component_context&) override
    {
        data_connection_.disconnect();
        instance_id_ = prop::read_string(property_access(), "instance_id");
        branch_.read_value(property_access());
        serial_.read_properties(property_access());
        properties_.read_properties(property_access());
        // A new handler each time means that nothing the previous one had gathered goes into the
        // new run.
        if (properties_.type == "NGIMU")
            handler_ = std::make_shared<Ngimu_handler>();
        port_.replace(cmp::prop::connect_serial_port<Data_buffer>(port_.context(), serial_, instance_id_));
        // An empty holder after the replacement is the failure case. The old slot is already
        // disconnected by then, so a failed initialize leaves no data path behind.
        if (!port_)
            return false;
        // A read under way on the port replaced holds the handler it was given.
        data_connection_ = port_->data_received().connect(
            [handler = handler_](const char* data, std::uint64_t size)
            {
                // Without a handler the bytes are dropped; emit() makes the same test.
                if (handler)
                    handler->process_bytes(data, static_cast<std::uint32_t>(size));
            });
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        // The period is the reciprocal of the frequency: the default of 20 gives 0.05 and 100
        // gives 0.01. A frequency of 1.0 or less, zero and negative values included, takes the
        // fixed 0.05, so the division never sees zero.
        const double period = properties_.frequency > 1.0 ? 1.0 / properties_.frequency : 0.05;
        // The runnable calls back through this, so the component has to outlive it. The pointer is
        // handed to the caller; the class keeps no copy.
        return {new run::Simple_blocking_runnable([this] { emit(); }, period)};
    }

    bool start() override
    {
        port_.start();
        return true;
    }

    bool stop() override
    {
        port_.stop();
        return true;
    }

  private:
    // The shared processing lock is held until the message is sent, and the state is tested only
    // under it, so a tick that comes while the component is not running sends nothing.
    void emit()
    {
        const auto processing = lock_processing_shared();
        if (get_state() != component_state::Running)
            return;
        builtin::Base_type_builder builder{std::string()};
        builder.set_source_id(instance_id_);
        // With no handler the message still goes out, carrying just the source id.
        if (handler_)
            handler_->fill_message(builder);
        send_output_message(builder.make_output_message(), "output");
    }

    prop::Unsigned_property_definition_record branch_;
    prop::Serial_port serial_;
    Serial_imu_reader_properties properties_;
    // Shared with the slot connected in initialize(), which may hold on to an older handler after
    // this one is replaced.
    std::shared_ptr<Handler> handler_;
    ext::bst::asio::Serial_port_holder<Data_buffer> port_;
    // Assigning a new connection or destroying this one disconnects the old slot. Declared after
    // port_, it is destroyed before it.
    boost::signals2::scoped_connection data_connection_;
    // Kept from initialize() so that emit() need not read the properties on each tick.
    std::string instance_id_;
};

} // namespace keldo::cmp::plg::imu::reader

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::imu::reader::Serial_imu_reader)
