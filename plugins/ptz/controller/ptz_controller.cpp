// The PTZ Controller: talks to pan-tilt-zoom hardware (a camera head, a
// joystick, another controller) over a serial port. PTZ commands arriving on
// "input" (or "clk") are encoded by the outgoing protocol and written to the
// port; bytes read from the port are decoded by the incoming protocol and
// leave on "output", corrected by the roll, pitch and yaw offsets.
#include "protocol/visca/visca.h"
#include "ptz_handler.h"
#include "ptz_icon.h"
#include "ptz_messages.h"
#include "ptz_protocol.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/connect_serial_port.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/serial_port_properties.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/SerialCommand.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <boost/signals2/connection.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::plg::ptz::controller
{

namespace pbc = keldo::pb::container::v1;
using handler::Ptz_command;
using handler::Ptz_handler;
using handler::Ptz_protocol;
using Port = ext::bst::asio::Async_serial_port;

// The controller's own properties: both protocol sides, the hardware ID and
// the offsets added to decoded angles.
struct Ptz_controller_properties : handler::Ptz_protocol_properties
{
    Ptz_controller_properties()
        : roll_offset("roll_offset", "Roll offset", "Offset in degrees.", std::nullopt, 0.0),
          pitch_offset("pitch_offset", "Pitch offset", "Offset in degrees.", std::nullopt, 0.0),
          yaw_offset("yaw_offset", "Yaw offset", "Offset in degrees.", std::nullopt, 0.0)
    {
    }

    void create_properties(Property_owner& owner) const
    {
        Ptz_protocol_properties::create_properties(owner);
        for (const auto* record : {&roll_offset, &pitch_offset, &yaw_offset})
            owner.add_property(record->id(), record->create_property());
    }

    void read_properties(const Property_access& properties)
    {
        Ptz_protocol_properties::read_properties(properties);
        roll_offset.read_value(properties);
        pitch_offset.read_value(properties);
        yaw_offset.read_value(properties);
    }

    bool set_from_rpc(Property_access& properties, const msg::Rpc_request& request, const msg::Rpc_call& call)
    {
        return Ptz_protocol_properties::set_from_rpc(properties, request, call) ||
               roll_offset.set_from_rpc(properties, request, call) ||
               pitch_offset.set_from_rpc(properties, request, call) ||
               yaw_offset.set_from_rpc(properties, request, call);
    }

    prop::Double_property_definition_record roll_offset;
    prop::Double_property_definition_record pitch_offset;
    prop::Double_property_definition_record yaw_offset;
};

class Ptz_controller final : public Plugin_component_implementation
{
  public:
    Ptz_controller(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          context_(ext::bst::asio::Io_service_context::make_fixed(1))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group_by<keldo::cmp::prop::Serial_port>([&]
                                                                      { serial_.create_properties(*this); });
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<Ptz_controller_properties>([&]
                                                                  { properties_.create_properties(*this); });
        rpc_manager_ =
            msg::make_property_rpc_manager(static_component_info(), property_access(),
                                           [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
                                           { set_rpc_property_value(request, call); });
    }

    ~Ptz_controller() override
    {
        rpc_manager_.reset();
        received_.disconnect();
        // Ports go before the context and the handlers; a delivery under way
        // ends first (it may take the shared processing lock, which nobody
        // holds now).
        port_.reset();
        retired_.clear();
        context_.reset();
        outgoing_.reset();
        incoming_.reset();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::ptz::Ptz_controller",
            builtin::make_pipes(
                {{"input", {message_type::base_type_safe()}, "Input", "Messages containing PTZ commands."},
                 {"clk", {message_type::base_type_safe()}, "clk", "Sample clock."}}),
            builtin::make_pipes(
                {{"output", {message_type::base_type_safe()}, "Output", "Messages with PTZ commands."}}),
            message_processing_policy::Exclusive, "PTZ Controller",
            "The PTZ Controller interfaces with PTZ compatible hardware, such as cameras or joysticks,\n"
            "and sends or receives PTZ commands.\n\n"
            "When the PTZ Controller receives a PTZ command from the connected hardware, it wraps the "
            "command in "
            "a message and sends it from the 'Output' pipe.\n"
            "Vice-versa, messages containing PTZ commands that arrive at the 'Input' pipe are sent to the "
            "connected "
            "hardware.\n\n"
            "It is possible to have two PTZ Controllers doubly linked that communicate with each other, one "
            "connected to a camera, the other to a joystick.",
            {Component_keyword::ptz(), Component_keyword::rpc()}, handler::ptz_icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        instance_id_ = prop::read_string(property_access(), "instance_id");
        serial_.read_properties(property_access());
        branch_.read_value(property_access());
        properties_.read_properties(property_access());
        return connect_hardware();
    }

    bool start() override
    {
        if (port_)
            port_->start();
        return true;
    }

    bool stop() override
    {
        if (port_)
            port_->stop();
        write_failures_.close();
        return true;
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        if (!outgoing_ || !port_)
            return false;
        const auto base_type = message_cast<msg::Base_type_safe_message>(message);
        const auto container = base_type->get_base_type_safe()->read();
        // A device that vanished fails every write: the rest of the message
        // is not sent, and the failures are told at most every 10 s.
        try
        {
            for (const auto& command : container->commands())
            {
                if (command.HasExtension(pbc::commands::PTZ::ptzCommand))
                {
                    Ptz_command ptz = command.GetExtension(pbc::commands::PTZ::ptzCommand);
                    ptz.set_id(properties_.hardware_id_text());
                    const auto bytes = outgoing_->encode(ptz);
                    if (!bytes.empty())
                        port_->write(bytes.data(), bytes.size());
                }
                else if (command.HasExtension(pbc::commands::SerialCommand::command))
                {
                    const auto& buffer = command.GetExtension(pbc::commands::SerialCommand::command).buffer();
                    port_->write(buffer.data(), buffer.size());
                }
            }
            handler::for_each_text_item(*container, [&](const std::string& bytes)
                                        { port_->write(bytes.data(), bytes.size()); });
        }
        catch (const boost::system::system_error& e)
        {
            last_write_error_ = e.what();
            write_failures_.count();
            return false;
        }
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        rpc_manager_->process_control_message(message);
    }

  private:
    // The handlers of the protocols and the port they use.
    struct Hardware
    {
        std::shared_ptr<Ptz_handler> incoming;
        std::shared_ptr<Ptz_handler> outgoing;
        std::shared_ptr<Port> port;
    };

    // The handlers of the current protocols, and the port opened when a
    // protocol is set; none (nothing made) when the port cannot be opened,
    // whose reason is logged and put into error.
    std::optional<Hardware> make_hardware(std::string* error)
    {
        const Ptz_handler::Emit_callback emit = [this](Ptz_command& command)
        { on_hardware_command(command); };
        Hardware made{handler::make_ptz_handler(properties_.incoming(), emit),
                      handler::make_ptz_handler(properties_.outgoing(), emit),
                      {}};
        if (!made.incoming && !made.outgoing)
            return made;
        made.port = cmp::prop::connect_serial_port<ext::bst::asio::Async_serial_buffer<>>(
            context_, serial_, instance_id_, error);
        if (!made.port)
            return std::nullopt;
        return made;
    }

    // Wires the handlers to the port and puts them in place of the current
    // ones. The port it replaces is stopped and retired: destroying it waits
    // for a delivery under way, which may be waiting for the processing lock
    // that the caller holds, so it goes later (retire_ports).
    void install(Hardware made)
    {
        received_.disconnect();
        if (port_)
        {
            port_->stop();
            std::lock_guard<std::mutex> lock(retired_mutex_);
            retired_.push_back(std::move(port_));
        }
        incoming_ = std::move(made.incoming);
        outgoing_ = std::move(made.outgoing);
        port_ = std::move(made.port);
        if (!port_)
            return;
        if (incoming_)
            received_ =
                port_->data_received().connect([handler = incoming_](const char* data, std::uint64_t size)
                                               { handler->decode(data, static_cast<std::size_t>(size)); });
        if (outgoing_ && properties_.outgoing() == Ptz_protocol::VISCA)
            static_cast<handler::protocol::visca::VISCA&>(*outgoing_).set_serial_port(port_);
    }

    // Opens the port when a protocol is set and wires the handlers to it; a
    // port that cannot be opened leaves no handlers and no port.
    bool connect_hardware()
    {
        auto made = make_hardware(nullptr);
        install(made ? std::move(*made) : Hardware{});
        return made.has_value();
    }

    // Destroys the ports that connect_hardware replaced; never under the
    // processing lock.
    void retire_ports()
    {
        std::vector<std::shared_ptr<Port>> retired;
        {
            std::lock_guard<std::mutex> lock(retired_mutex_);
            retired.swap(retired_);
        }
    }

    void on_hardware_command(const Ptz_command& command)
    {
        const auto processing = lock_processing_shared();
        if (get_state() != component_state::Running)
            return;
        auto container = handler::ptz_command_container(instance_id_, command);
        auto& ptz = *container->mutable_commands(0)->MutableExtension(pbc::commands::PTZ::ptzCommand);
        for (auto& o : *ptz.mutable_orientation())
        {
            if (!o.has_units() || !o.units().has_unitvalue() ||
                o.units().unitvalue() != pbc::units::Unit::Degree)
                continue;
            const prop::Double_property_definition_record* offset = nullptr;
            switch (o.myorientation())
            {
            case pbc::commands::Orientation::ROLL:
                offset = &properties_.roll_offset;
                break;
            case pbc::commands::Orientation::PITCH:
                offset = &properties_.pitch_offset;
                break;
            case pbc::commands::Orientation::YAW:
                offset = &properties_.yaw_offset;
                break;
            default:
                break;
            }
            if (offset)
                o.set_quantity(std::fmod(offset->value().value_or(0.0) + o.quantity() + 360.0, 360.0));
        }
        send_output_message(handler::base_type_safe_message(std::move(container)), "output");
    }

    // A key of the table is set and the hardware connected anew with it. A
    // port that cannot be opened answers its error and changes nothing: the
    // property keeps its value and the controller its port. The port reads
    // only while the component runs.
    void set_rpc_property_value(const msg::Rpc_request& request, const msg::Rpc_call& call)
    {
        {
            const auto access =
                lock_processing_exclusive(static_cast<std::int32_t>(builtin::rpc_property_set_event));
            const std::string& key = request.args(0);
            const auto property = property_access().find_property(key);
            const std::optional<Property_value> before =
                property && property->value_count() > 0 ? std::optional<Property_value>(property->get_value())
                                                        : std::nullopt;
            if (!properties_.set_from_rpc(property_access(), request, call) &&
                !serial_.set_from_rpc(property_access(), request, call))
            {
                call.report_error(format("No property with key '%s' can be set.", key).str());
                return;
            }
            // The old port lets go of the device first: the new one may be
            // the same device at another rate.
            if (port_)
                port_->stop();
            std::string error;
            auto made = make_hardware(&error);
            if (made)
                install(std::move(*made));
            else
            {
                call.report_error(error);
                if (before)
                    property->set_value(*before, 0);
                properties_.read_properties(property_access());
                serial_.read_properties(property_access());
            }
            if (port_ && get_state() == component_state::Running)
                port_->start();
        }
        retire_ports();
    }

    std::string instance_id_;
    prop::Serial_port serial_;
    prop::Unsigned_property_definition_record branch_;
    Ptz_controller_properties properties_;
    std::shared_ptr<Ptz_handler> incoming_;
    std::shared_ptr<Ptz_handler> outgoing_;
    std::shared_ptr<ext::bst::asio::Io_service_context> context_;
    std::shared_ptr<Port> port_;
    std::mutex retired_mutex_;
    std::vector<std::shared_ptr<Port>> retired_;
    boost::signals2::scoped_connection received_;
    std::unique_ptr<msg::Rpc_manager> rpc_manager_;
    // Written and told under the exclusive processing lock.
    std::string last_write_error_;
    log::Counting_throttle write_failures_{
        std::chrono::seconds(10), [this](const log::Counting_throttle::Report& report)
        {
            KELDO_LOG(Error, make_log_message(
                                 report.closing
                                     ? format("%s message(s) in all could not be written to the device.",
                                              std::to_string(report.total))
                                           .str()
                                     : format("%s message(s) could not be written to '%s': %s (%s so far).",
                                              std::to_string(report.count), serial_.device_name,
                                              last_write_error_, std::to_string(report.total))
                                           .str()));
        }};
};

} // namespace keldo::cmp::plg::ptz::controller

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::ptz::controller::Ptz_controller)
