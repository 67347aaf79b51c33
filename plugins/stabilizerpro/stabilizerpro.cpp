// The Stabilizer-Pro component: drives the gimbal and the zoom camera of a
// Stabilizer-Pro camera head over one serial line. PTZ commands on "input"
// become gimbal and camera frames, which a command queue sends one at a
// time; once a second the head is asked for its angles and its zoom
// position, and each reply leaves on "output" (three angle sensors and the
// gimbal's orientation, or the zoom magnification).
#include "pb2stabilizerpro.h"
#include "stabilizerpro_command_queue.h"
#include "stabilizerpro_replies.h"
#include "stabilizerpro_serial_buffer.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/connect_serial_port.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/serial_port_properties.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/enum_info.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <mutex>

namespace keldo::cmp::plg::stabilizerpro
{

namespace pbc = keldo::pb::container::v1;
using Buffer = Stabilizerpro_serial_buffer<1, 1>;
using Port = ext::bst::asio::Serial_port<Buffer>;
using ptc::stabilizerpro::Get_angles_builder;

// Built once, on the first call, and shared from then on. read_properties() looks the stored text
// up here, so renaming a text makes settings saved under the old one throw.
const Enum_info& gimbal_orientation_enum_info()
{
    static const Enum_info table = []
    {
        Enum_info info;
        info.add(Gimbal_orientation::Hanging, "Hanging", "Hanging", "Roof-mounted camera.");
        info.add(Gimbal_orientation::Standing, "Standing", "Standing", "Floor-mounted camera.");
        return info;
    }();
    return table;
}

// The chosen value goes to Zoom_table::magnification(), which needs the model to turn a zoom reply
// into a magnification.
const Enum_info& gimbal_type_enum_info()
{
    static const Enum_info table = []
    {
        Enum_info info;
        info.add(Gimbal_type::PZ10F, "PZ10F", "PZ10F", "Camera 10x zoom");
        info.add(Gimbal_type::PZ30F, "PZ30F", "PZ30F", "Camera 30x zoom");
        return info;
    }();
    return table;
}

// "gimbal orientation", "gimbal type" and "auto mode".
struct Stabilizerpro_properties
{
    // Passes the fields as they stand. The constructor calls this before anything is read, so the
    // properties start from the initializers below: Hanging, PZ10F and auto mode off.
    void create_properties(Property_owner& owner) const
    {
        owner.add_property("gimbal orientation",
                           prop::make_enum_choice_property("Gimbal Orientation", "The gimbal's orientation.",
                                                           gimbal_orientation_enum_info(), orientation));
        owner.add_property("gimbal type",
                           prop::make_enum_choice_property("Gimbal Type", "The Stabilizer-Pro gimbal model.",
                                                           gimbal_type_enum_info(), type));
        owner.add_property("auto mode",
                           prop::make_bool_property("Auto Mode",
                                                    "If true, the gimbal will track a direction.\n"
                                                    "If false, the gimbal will be caged to the mounting.",
                                                    auto_mode));
    }

    // A text that names no value throws keldo::Bad_enum_storage_string.
    void read_properties(const Property_access& properties)
    {
        // The fields are replaced one by one, so when a later text throws, the earlier fields
        // already hold their new values.
        orientation = gimbal_orientation_enum_info().value_from_storage_string(
            prop::read_string(properties, "gimbal orientation"));
        type =
            gimbal_type_enum_info().value_from_storage_string(prop::read_string(properties, "gimbal type"));
        auto_mode = prop::read_bool(properties, "auto mode");
    }

    std::int32_t orientation = static_cast<std::int32_t>(Gimbal_orientation::Hanging);
    std::int32_t type = static_cast<std::int32_t>(Gimbal_type::PZ10F);
    bool auto_mode = false;
};

// Work arrives on three sides: message processing converts PTZ commands and pushes frames, the
// blocking runnables send, time out and poll, and the port's thread delivers replies. They share
// the queue, the timers and the port pointer, each guarded by its own mutex, and the reply lock.
// Locks nest in one direction, a timer's, then the queue's, then port_mutex_, so code holding
// port_mutex_ must not push to the queue, and code under the queue's lock must not touch a timer.
class Stabilizerpro final : public Plugin_component_implementation
{
  public:
    // The command runnable waits this long for a reply being handled.
    static constexpr std::chrono::seconds reply_wait{10};
    // tracking_mode values, set by the BACK and START buttons.
    static constexpr std::int32_t tracking_caged = 15;
    static constexpr std::int32_t tracking_free = 16;
    // Index of a timer in the timeout service, not a mode; it merely has the same number as
    // tracking_caged.
    static constexpr std::int32_t tracking_channel = 15;

    Stabilizerpro(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          context_(ext::bst::asio::Io_service_context::make_fixed(1)),
          converter_(std::make_shared<Pb2stabilizerpro>()),
          queue_(std::make_shared<Stabilizerpro_command_queue>()),
          timeouts_(std::make_shared<Stabilizerpro_timeout_service>(queue_)),
          roll_timeout_(std::make_shared<Stabilizerpro_timeout_service_roll>(queue_)),
          reply_lock_(std::make_shared<std::timed_mutex>())
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<keldo::cmp::prop::Serial_port>([&]
                                                                      { serial_.create_properties(*this); });
        builtin::add_property_group_by<Stabilizerpro_properties>([&]
                                                                 { properties_.create_properties(*this); });
    }

    ~Stabilizerpro() override
    {
        // The port goes first: a reply being delivered ends before what it
        // uses does.
        reply_connection_.disconnect();
        // Once disconnected, a later send finds no slot. That matters because the runnables share
        // the queue and could still call it.
        event_connection_.disconnect();
        send_connection_.disconnect();
        release_port();
        context_.reset();
    }

    // The Exclusive policy goes with process_message_exclusive(): the converter's sign and
    // tracking_mode_ have no lock and count on one message at a time.
    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::stabilizerpro::Stabilizerpro",
            builtin::make_pipes(
                {{"input", {message_type::base_type_safe()}, "Input", "Message containing PTZ commands."}}),
            builtin::make_pipes({{"output",
                                  {message_type::base_type_safe()},
                                  "Output",
                                  "Message containing data on the orientation of the gimbal."}}),
            message_processing_policy::Exclusive, "Stabilizer-Pro",
            "The Stabilizer-Pro component is able to control the gimbal of a Stabilizer-Pro camera.\n\n"
            "The gimbal can move upon receiving PTZ commands. The component will output data on its "
            "orientation. To grab data from the camera, a video grabber should be used.\n\n"
            "When using the PZ10F or PZ30F model, the Baud Rate should preferably be set to 115200.",
            {}, icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Can run again on a component that already has a port. The settings are read, the old port is
    // let go, the new one is opened, and only then are the slots connected and port_ set. When no
    // port could be opened it returns false and port_ stays null.
    bool initialize(const Component_context&) override
    {
        // Cut first, so that the old port starts no further reply handling while the settings are
        // replaced.
        reply_connection_.disconnect();
        instance_id_ = prop::read_string(property_access(), "instance_id");
        branch_.read_value(property_access());
        serial_.read_properties(property_access());
        properties_.read_properties(property_access());

        // The port of an earlier initialization goes before the new one opens
        // the device; a reply it is delivering takes only the reply lock.
        release_port();
        std::shared_ptr<Port> port = cmp::prop::connect_serial_port<Buffer>(context_, serial_, instance_id_);
        converter_->set_orientation(properties_.orientation);
        // With auto mode off, channel 15 queues no frame, however often it is touched.
        timeouts_->set_enabled(tracking_channel, properties_.auto_mode);
        if (!port)
            return false;

        // Connected before port_ is set, so start() cannot run the port without a handler for its
        // replies.
        reply_connection_ = port->reply().connect([this](const Reply& reply) { on_reply(reply); });
        // Assigning to a scoped connection cuts the one it held, so a repeated initialization does
        // not leave two slots handling the same event.
        event_connection_ =
            converter_->events().connect([this](Xbox_message event) { on_xbox_message(event); });
        send_connection_ = queue_->send().connect([this](const std::shared_ptr<Builder>& builder)
                                                  { write_frame(*builder); });
        const std::lock_guard<std::mutex> lock(port_mutex_);
        port_ = std::move(port);
        return true;
    }

    // Four loops: sending every millisecond, the two timers every 0.1 s and polling every second.
    // The lambdas hold shared pointers instead of this, so what they use stays alive as long as
    // they do.
    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        const auto queue = queue_;
        const auto reply_lock = reply_lock_;
        const auto timeouts = timeouts_;
        const auto roll_timeout = roll_timeout_;
        const std::string late_reply =
            make_log_message("No reply was handled within 10 s; the next frame is sent nevertheless.");
        return {
            new run::Simple_blocking_runnable(
                [queue, reply_lock, late_reply]
                {
                    if (!send_next_command(*queue, *reply_lock, reply_wait))
                        KELDO_LOG(Error, late_reply);
                },
                0.001),
            new run::Simple_blocking_runnable([timeouts] { timeouts->run_once(); },
                                              Stabilizerpro_timeout_service::period),
            new run::Simple_blocking_runnable([roll_timeout] { roll_timeout->run_once(); },
                                              Stabilizerpro_timeout_service_roll::period),
            new run::Simple_blocking_runnable([queue] { poll_gimbal(*queue); }, 1.0),
        };
    }

    // Without a port (an initialization that could not open one) both do nothing.
    bool start() override
    {
        // The local copy keeps the port alive during the call even if release_port() lets it go
        // meanwhile.
        if (const auto port = current_port())
            port->start();
        return true;
    }

    bool stop() override
    {
        if (const auto port = current_port())
            port->stop();
        return true;
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        // Converting also raises the events, so the timers are touched before the frames are
        // queued. With threshold 3 and a 0.1 s period, a zoom timer queues its stop on the third
        // tick, about 0.2 to 0.3 s after the touch.
        const Builders builders = converter_->convert(message);
        // One push for the whole message, so no frame of another thread lands between its frames.
        // A message without PTZ commands queues nothing and is still reported as processed.
        if (!builders.empty())
            queue_->push(builders);
        return true;
    }

  private:
    static const std::string& icon_svg()
    {
        static const std::string icon =
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="38" height="38" viewBox="0 0 100 100">)"
            R"(<path d="M20 12h60v10H20z" fill="#37474f"/><path d="M47 22h6v14h-6z" fill="#37474f"/>)"
            R"(<path d="M30 36h40a6 6 0 0 1 6 6v6H24v-6a6 6 0 0 1 6-6z" fill="#607d8b"/>)"
            R"(<rect x="24" y="48" width="52" height="34" rx="6" fill="#455a64"/>)"
            R"(<circle cx="50" cy="65" r="12" fill="#263238"/><circle cx="50" cy="65" r="6" fill="#4fc3f7"/>)"
            R"(<path d="M12 70a38 38 0 0 0 14 20M88 70a38 38 0 0 1-14 20" fill="none" stroke="#ff9800")"
            R"( stroke-width="4"/></svg>)";
        return icon;
    }

    // Every second: the zoom position inquiry, then the angle request.
    static void poll_gimbal(Stabilizerpro_command_queue& queue)
    {
        queue.push(ptc::stabilizerpro::make_camera_builder(11));
        queue.push(std::make_shared<Get_angles_builder>());
    }

    // Called synchronously from convert(). It only restarts timers and notes the tracking mode;
    // the frames for the buttons themselves are built by the converter.
    void on_xbox_message(Xbox_message event)
    {
        switch (event)
        {
        // BACK also sends camera command 15 and START command 16, the same numbers as the modes.
        // After BACK, orientation events touch channel 15; after START they leave it alone.
        case Xbox_message::back:
            tracking_mode_ = tracking_caged;
            break;
        case Xbox_message::start:
            tracking_mode_ = tracking_free;
            break;
        case Xbox_message::zoom_tele:
            // Channels 0 and 1 both lead to camera command 2, and 3 and 4 both to command 5, but
            // each channel keeps its own count.
            timeouts_->touch(1);
            break;
        case Xbox_message::zoom_wide:
            timeouts_->touch(0);
            break;
        case Xbox_message::right_shoulder:
            timeouts_->touch(3);
            break;
        case Xbox_message::left_shoulder:
            timeouts_->touch(4);
            break;
        case Xbox_message::dpad_left:
        case Xbox_message::dpad_right:
            // Both directions share one timer, since the same neutral control frame ends either.
            roll_timeout_->touch();
            break;
        case Xbox_message::orientation:
            // Each movement puts the re-send off again, so command 15 is queued once the movements
            // pause, on the third tick, and only with auto mode on.
            if (tracking_mode_ == tracking_caged)
                timeouts_->touch(tracking_channel);
            break;
        // A stop, and the focus events that accompany the shoulder buttons, start nothing. A timer
        // already running goes on and still queues its frame.
        default:
            break;
        }
    }

    // On the send signal of the queue, under its lock. A write error is
    // dropped by the signal's combiner and the queue goes on.
    void write_frame(const Builder& builder)
    {
        const auto bytes = builder.build();
        // Without a port the frame is dropped, having already left the queue. port_mutex_ is not
        // held during the write.
        if (const auto port = current_port())
            port->write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // On the port's thread, one reply at a time.
    void on_reply(const Reply& reply)
    {
        // Held to the end, through decoding and sending the output. The command runnable tries
        // this lock after a frame that is answered, so slow handling here delays the next frame,
        // by at most 10 s.
        const std::lock_guard<std::timed_mutex> lock(*reply_lock_);
        if (reply.first != Reply_type::angles && reply.first != Reply_type::zoom)
            return;
        builtin::Base_type_builder builder(std::string("keldo/cmp/Stabilizerpro"));
        builder.set_source_id(instance_id_);
        auto& command = *builder.container()->add_commands();
        command.set_mytype(pbc::commands::Command::PTZ);
        auto& ptz = *command.MutableExtension(pbc::commands::PTZ::ptzCommand);
        if (reply.first == Reply_type::angles)
        {
            Gimbal_angles angles;
            angles.parse(reply.second);
            // Each of the three maps is keyed by axis: 0 is roll, 1 pitch and 2 yaw. A missing
            // axis makes at() throw below.
            const auto imu = angles.imu_degrees();
            const auto target = angles.target_degrees();
            const auto relative = angles.stator_rotor_degrees();
            // Yaw first, then pitch and roll.
            const auto yaw_first = [](const std::map<std::int32_t, double>& degrees) {
                return std::vector<double>{degrees.at(2), degrees.at(1), degrees.at(0)};
            };
            builder.add_double_sensor("Stabilizer pro imu angles", yaw_first(imu), pbc::units::Unit::Degree);
            builder.add_double_sensor("Stabilizer pro target angles", yaw_first(target),
                                      pbc::units::Unit::Degree);
            builder.add_double_sensor("Stabilizer pro relative angles", yaw_first(relative),
                                      pbc::units::Unit::Degree);
            const struct
            {
                pbc::commands::Orientation::OrientationType type;
                std::int32_t axis;
            } axes[] = {{pbc::commands::Orientation::YAW, 2},
                        {pbc::commands::Orientation::PITCH, 1},
                        {pbc::commands::Orientation::ROLL, 0}};
            // The relative angles go out a second time here, as absolute orientations in the PTZ
            // command; the IMU and target angles appear only as sensors.
            for (const auto& a : axes)
            {
                auto& orientation = *ptz.add_orientation();
                orientation.set_myorientation(a.type);
                orientation.mutable_units()->set_unitvalue(pbc::units::Unit::Degree);
                orientation.set_quantity(relative.at(a.axis));
                orientation.set_offset(pbc::commands::Orientation::ABSOLUTE_OFFSET);
            }
        }
        else
        {
            auto& lens = *ptz.add_lens();
            lens.set_action(pbc::commands::Lens::ZOOM);
            lens.set_offset(pbc::commands::Lens::ABSOLUTE_OFFSET);
            lens.set_quantity(Zoom_table::magnification(reply.second, properties_.type));
        }
        send_output_message(std::make_unique<msg::Base_type_safe_message>(
                                std::make_shared<msg::Base_type_safe>(builder.take_container())),
                            "output");
    }

    // Returns a copy, so the lock is held only for the copying and callers use the port without
    // it.
    std::shared_ptr<Port> current_port() const
    {
        const std::lock_guard<std::mutex> lock(port_mutex_);
        return port_;
    }

    // Stops the port and lets it go; its destructor waits for a reply being
    // delivered.
    void release_port()
    {
        std::shared_ptr<Port> port;
        {
            // Only the swap is done under the lock, and from then on current_port() gives null.
            // Stopping the port and letting it go happen outside, so that waiting for a reply
            // holds up nobody who asks for the port.
            const std::lock_guard<std::mutex> lock(port_mutex_);
            port.swap(port_);
        }
        if (port)
            port->stop();
    }

    std::string instance_id_;
    prop::Unsigned_property_definition_record branch_;
    prop::Serial_port serial_;
    Stabilizerpro_properties properties_;
    std::shared_ptr<ext::bst::asio::Io_service_context> context_;
    // Guards port_ alone; mutable because current_port() is const.
    mutable std::mutex port_mutex_;
    std::shared_ptr<Port> port_;
    std::shared_ptr<Pb2stabilizerpro> converter_;
    std::shared_ptr<Stabilizerpro_command_queue> queue_;
    std::shared_ptr<Stabilizerpro_timeout_service> timeouts_;
    std::shared_ptr<Stabilizerpro_timeout_service_roll> roll_timeout_;
    // Timed, because the sender gives up after reply_wait; shared, because the command runnable
    // keeps a copy.
    std::shared_ptr<std::timed_mutex> reply_lock_;
    // Starts caged, so orientation events touch channel 15 even before a BACK press. It has no
    // lock: only on_xbox_message() uses it.
    std::int32_t tracking_mode_ = tracking_caged;
    boost::signals2::scoped_connection reply_connection_;
    boost::signals2::scoped_connection event_connection_;
    boost::signals2::scoped_connection send_connection_;
};

} // namespace keldo::cmp::plg::stabilizerpro

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::stabilizerpro::Stabilizerpro)
