// The Trigger Box: configures a Keldo Trigger Box over its serial line at
// initialization (trigger mode, frame rate, serial output, trigger count,
// guard, heart beat and pulse length), changes its frame rate and trigger
// mode at run time through RPC "set", and sends every line that the box
// writes, as text and as the NMEA text of a Geographic coordinate, on "nmea".
#include "trigger_box_frame_builder.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/connect_serial_port.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/serial_port_properties.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/enum_info.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/serial_port_holder.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace keldo::cmp::plg::control::triggerbox
{

namespace pbc = keldo::pb::container::v1;
using Line_buffer = ext::bst::asio::Newline_serial_buffer<10, 255>;

const Enum_info& trigger_mode_enum_info()
{
    static const Enum_info table = []
    {
        Enum_info t;
        t.add(Trigger_mode::Disabled, "Disabled", "Disabled", "Disable the triggering");
        t.add(Trigger_mode::PPS, "PPS", "PPS", "Use the PPS is a sync pulse.");
        t.add(Trigger_mode::Timer, "Timer", "Timer", "Free running in the framerate given.");
        t.add(Trigger_mode::Direct, "Direct", "Direct", "Direct triggering");
        return t;
    }();
    return table;
}

// The box's trigger settings.
struct Trigger_box_properties
{
    void create_properties(Property_owner& owner) const
    {
        owner.add_property("trigger_mode",
                           prop::make_enum_choice_property(
                               "Trigger Mode", "Trigger mode settings for the Keldo Trigger Box.",
                               trigger_mode_enum_info(), static_cast<Enum_info::value_type>(trigger_mode)));
        owner.add_property("serial_output", prop::make_bool_property(
                                                "Serial Output", "Receive trigger messages.", serial_output));
        owner.add_property("system_coordinate",
                           prop::make_bool_property("System Coordinate", "Use $KLD17 as syncronization.",
                                                    system_coordinate));
        owner.add_property("trigger_count_threshold",
                           prop::make_unsigned_property(
                               "Trigger Count",
                               "The number of external triggers required (Threshold) before generating an "
                               "internal trigger. This function is not available for all modes.",
                               trigger_count_threshold));
        owner.add_property(
            "trigger_guard",
            prop::make_unsigned_property("Trigger Guard",
                                         "The minimum amount of milliseconds between two output triggers.",
                                         trigger_guard));
        owner.add_property(
            "pulse_length",
            prop::make_unsigned_property("Pulse length", "The length of the pulse in msec.", pulse_length));
        owner.add_property("heart_beat", prop::make_unsigned_property(
                                             "Heart Beat", "Sets the heartbeat value.", heart_beat));
    }

    // An unknown trigger mode text throws keldo::Bad_enum_storage_string.
    void read_properties(const Property_access& properties)
    {
        trigger_mode = trigger_mode_enum_info().enum_from_storage_string<Trigger_mode>(
            prop::read_string(properties, "trigger_mode"));
        serial_output = prop::read_bool(properties, "serial_output");
        system_coordinate = prop::read_bool(properties, "system_coordinate");
        trigger_count_threshold = prop::read_unsigned(properties, "trigger_count_threshold");
        trigger_guard = prop::read_unsigned(properties, "trigger_guard");
        pulse_length = prop::read_unsigned(properties, "pulse_length");
        heart_beat = prop::read_unsigned(properties, "heart_beat");
    }

    Trigger_mode trigger_mode = Trigger_mode::Disabled;
    bool serial_output = true;
    std::uint32_t trigger_count_threshold = 1;
    std::uint32_t trigger_guard = 10;
    std::uint32_t pulse_length = 4;
    std::uint32_t heart_beat = 1;
    bool system_coordinate = false;
};

namespace
{

// An unsigned decimal number, digits only; anything else throws.
std::uint64_t parse_unsigned_decimal(const std::string& text)
{
    if (text.empty() || text.size() > 19)
        throw std::invalid_argument("not an unsigned decimal number");
    std::uint64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            throw std::invalid_argument("not an unsigned decimal number");
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

class Trigger_box final : public Plugin_component_implementation
{
  public:
    Trigger_box(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), framerate_(prop::framerate_property_definition(1.0)),
          port_(ext::bst::asio::Io_service_context::make_fixed(1)),
          rpc_manager_(std::make_unique<msg::Rpc_manager>(static_component_info(), &property_access()))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group_by<prop::Serial_port>([&] { serial_.create_properties(*this); });
        builtin::add_property_group_by<Trigger_box_properties>([&] { settings_.create_properties(*this); });
        builtin::add_property_group<prop::Framerate>(*this, framerate_);
        const auto excluded = msg::with_base_property_ids({prop::Serial_port::device_name_id()});
        rpc_manager_->add_property_face(excluded);
        rpc_manager_->add_method([this](const msg::Rpc_request& request, msg::Rpc_response& response)
                                 { set_rpc_property_values(request, response); },
                                 {"Set RPC Property Values", "Set RPC property values.", {}});
    }

    ~Trigger_box() override
    {
        rpc_manager_.reset();
        line_connection_.disconnect();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::control::triggerbox::Trigger_box", {},
            builtin::make_pipes({{"nmea",
                                  {message_type::base_type_safe()},
                                  "$KLD17",
                                  "Sends a sensor nmea trigger output (if enabled)."}}),
            2, "Trigger Box", "Trigger Box.", {Component_keyword::control(), Component_keyword::rpc()},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><rect x=\"15\" y=\"30\" "
            "width=\"70\" height=\"40\" rx=\"6\" fill=\"none\" stroke=\"black\" stroke-width=\"5\"/><path "
            "d=\"M25 60 h12 v-20 h12 v20 h12 v-20 h12\" fill=\"none\" stroke=\"black\" "
            "stroke-width=\"4\"/></svg>");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        line_connection_.disconnect();
        instance_id_ = prop::read_string(property_access(), "instance_id");
        serial_.read_properties(property_access());
        settings_.read_properties(property_access());
        framerate_.read_value(property_access());

        port_.replace(nullptr);
        port_.replace(cmp::prop::connect_serial_port<Line_buffer>(port_.context(), serial_, instance_id_));
        // The box is not addressed in the first two seconds after its line opens.
        pause(2000);
        if (!port_)
            return false;
        line_coordinate_ = settings_.system_coordinate;
        line_connection_ = port_->line_signal().connect([this](const std::string& line) { on_line(line); });
        configure_box();
        return true;
    }

    bool start() override
    {
        if (port_)
        {
            port_.start();
            running_ = true;
        }
        return true;
    }

    bool stop() override
    {
        if (port_)
        {
            running_ = false;
            port_.stop();
        }
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        rpc_manager_->process_control_message(message);
    }

  private:
    // Frames that go out one by one with the pauses the box needs.
    void configure_box()
    {
        const Trigger_box_frame_builder frames;
        port_->write(frames.trigger_mode_frame(static_cast<std::int32_t>(settings_.trigger_mode)));
        pause(10);
        port_->write(frames.framerate_frame(framerate_to_integer(framerate_.value())));
        pause(20);
        port_->write(frames.serial_output_frame(settings_.serial_output));
        pause(20);
        port_->write(frames.trigger_count_threshold_frame(settings_.trigger_count_threshold));
        pause(20);
        port_->write(frames.trigger_guard_frame(settings_.trigger_guard));
        pause(20);
        if (settings_.heart_beat > 255)
            throw Bad_cast_to();
        port_->write(frames.heart_beat_frame(static_cast<std::uint8_t>(settings_.heart_beat)));
        pause(20);
        port_->write(frames.pulse_length_frame(settings_.pulse_length));
        pause(20);
    }

    void on_line(const std::string& line)
    {
        const auto processing = lock_processing_shared();
        if (!running_)
            return;
        builtin::Base_type_builder builder{std::string()};
        builder.set_source_id(instance_id_);
        builder.add_data_bytes(line)
            .set_data_id(instance_id_)
            .mutable_metadata()
            .set_text_codec(pbc::data::Codec::ASCII);
        builder.add_geographic_coordinate(line_coordinate_, line, "EPSG:UNKNOWN");
        send_output_message(builder.make_output_message(), "nmea");
    }

    // Writes one frame under the exclusive processing lock, so that it never
    // overlaps the sending of a line.
    void write_frame(const Trigger_box_frame_builder::Frame& frame)
    {
        const auto access =
            lock_processing_exclusive(static_cast<std::int32_t>(builtin::rpc_property_set_event));
        if (port_)
            port_->write(frame.data(), frame.size());
    }

    void set_rpc_property_values(const msg::Rpc_request& request, msg::Rpc_response& response)
    {
        const msg::Rpc_call call = rpc_manager_->make_call(request, &response);
        const Trigger_box_frame_builder frames;
        for (const std::string& key : request.args())
        {
            if (key == "framerate")
            {
                const auto text = call.get_property_text(key);
                if (!text)
                    continue;
                std::uint64_t number = 0;
                try
                {
                    number = parse_unsigned_decimal(*text);
                }
                catch (const std::exception& e)
                {
                    call.report_exception(format("Cannot parse property value '%s'", *text).str(), e);
                    continue;
                }
                write_frame(
                    frames.framerate_frame(static_cast<std::int64_t>(std::min<std::uint64_t>(number, 255))));
                pause(20);
                call.add_property_text("framerate", std::to_string(number));
            }
            else if (key == "trigger_mode")
            {
                const auto text = call.get_property_text(key);
                if (!text)
                    continue;
                const auto mode = trigger_mode_enum_info().enum_from_storage_string<Trigger_mode>(*text);
                write_frame(frames.trigger_mode_frame(static_cast<std::int32_t>(mode)));
                pause(10);
                call.add_property_text("trigger_mode", *text);
                if (mode == Trigger_mode::PPS || mode == Trigger_mode::Timer)
                {
                    const auto processing = lock_processing_shared();
                    const auto framerate = framerate_.value();
                    const double rounded = framerate ? std::round(*framerate) : 1.0;
                    if (!(rounded >= 0.0 && rounded <= 4294967295.0))
                        throw Bad_cast_to();
                    call.add_property_text("framerate", std::to_string(static_cast<std::uint64_t>(rounded)));
                }
                else if (mode == Trigger_mode::Direct)
                {
                    const auto processing = lock_processing_shared();
                    call.add_property_text("trigger_count_threshold",
                                           std::to_string(settings_.trigger_count_threshold));
                }
            }
        }
    }

    prop::Serial_port serial_;
    Trigger_box_properties settings_;
    prop::Double_property_definition_record framerate_;
    ext::bst::asio::Serial_port_holder<Line_buffer> port_;
    boost::signals2::scoped_connection line_connection_;
    std::atomic<bool> running_{false};
    bool line_coordinate_ = false;
    std::string instance_id_;
    std::unique_ptr<msg::Rpc_manager> rpc_manager_;
};

} // namespace keldo::cmp::plg::control::triggerbox

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::control::triggerbox::Trigger_box)
