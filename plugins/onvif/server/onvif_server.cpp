// The ONVIF Server: presents the ONVIF Cameras linked to it as one ONVIF
// Profile S device. It builds the device configuration when the pipeline
// initialises, hands the SOAP service host to the engine as its blocking
// runnable, turns relay changes and PTZ moves and stops of ONVIF clients into
// pipe messages and sensor messages on "digital_input" into digital-input
// events. Clients authenticate with a WS-Security UsernameToken against the
// process's credentials store unless "anonymous_access" is set.
#include "digital_input_state.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/gsoap/onvif/server/onvif_server.h"
#include "keldo/ext/gsoap/onvif/server/onvif_server_settings.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/ptz_command_builder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/run/blocking_runnable_wrapper.h"
#include "keldo/sch/pipe_connection_check.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace keldo::cmp::plg::onvif::server
{

namespace host = keldo::ext::gsoap::onvif::server;
namespace conf = keldo::ext::gsoap::onvif::conf;
namespace pbc = keldo::pb::container::v1;

namespace
{
double limited(float value)
{
    return std::clamp(static_cast<double>(value), -1.0, 1.0);
}

} // namespace

// initialize() fills settings_, builds the service host from them and subscribes on_bus() to the
// host's message bus. After that, data flows two ways: process_message_exclusive() pushes sensor
// states into the host, and on_bus() turns client requests into output messages. The host's
// blocking loop runs in the runnable, not in this class.
class Onvif_server final : public Plugin_component_implementation
{
  public:
    Onvif_server(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
        settings_.create_properties(*this);
    }

    ~Onvif_server() override
    {
        // The receiver on the host's bus captures this, and the runnables hold their own shares of
        // the host, so the host may outlive the component. Resetting the pointer would therefore
        // not be enough to end the subscription; it is cut first.
        bus_connection_.disconnect();
        service_host_.reset();
    }

    static const Component_info& static_component_info()
    {
        // Built once, on the first call, and then returned by reference. The pipe ids declared
        // here are repeated as plain strings in on_bus(), so a renamed pipe has to be changed in
        // both places.
        static const Component_info info(
            host::onvif_server_type_name,
            builtin::make_pipes({{"digital_input",
                                  {message_type::base_type_safe()},
                                  "Digital Input",
                                  "The sensor messages received on this pipe are sent to the ONVIF client software as "
                                  "digital input."},
                                 {"wsdd_server",
                                  {message_type::empty()},
                                  "WSDD Server",
                                  "Connect to a WSDD Server component to make the ONVIF Server discoverable by ONVIF "
                                  "clients."}}),
            builtin::make_pipes({{"relay_output",
                                  {message_type::base_type_safe()},
                                  "Relay Output",
                                  "Relay output sent from an ONVIF Client is relayed here as a sensor message."},
                                 {"onvif_camera",
                                  {message_type::base_type_safe()},
                                  "ONVIF Camera",
                                  "Link this pipe to one or more ONVIF Camera components."}}),
            message_processing_policy::Exclusive, "ONVIF Server",
            "The ONVIF Server starts a web service that converts any number of cameras into an ONVIF-compliant "
            "device.\n\nThe ONVIF Server requires one or more ONVIF Camera components connected to it via the "
            "\u2018ONVIF Camera\u2019 output pipe.\n\nLinking a WSDD Server component to the \u2018WSDD Server\u2019 "
            "input pipe, will allow the web service to be discovered by ONVIF client software.\nThe 'Digital Input' "
            "pipe sends incoming sensor messages to the ONVIF client software as digital input.\nRelay output from "
            "an ONVIF client is sent to the 'Relay Output' output pipe as sensor messages.\nSo these pipes can be "
            "used to offer more functionality to ONVIF client software.",
            {Component_keyword("onvif", "ONVIF"), Component_keyword::video(), Component_keyword("ptz", "PTZ"),
             Component_keyword::network()},
            // A server rack with the ONVIF badge over its right side.
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="329.4" height="344.7" viewBox="0 0 366 383">)"
            R"(<g><rect x="26" y="18" width="181" height="348" rx="10" fill="#1b1b1f"/>)"
            R"(<rect x="44" y="44" width="145" height="40" rx="4" fill="#3a3a42"/>)"
            R"(<rect x="44" y="100" width="145" height="40" rx="4" fill="#3a3a42"/>)"
            R"(<rect x="44" y="156" width="145" height="40" rx="4" fill="#3a3a42"/>)"
            R"(<rect x="44" y="212" width="145" height="40" rx="4" fill="#3a3a42"/>)"
            R"(<circle cx="62" cy="64" r="6" fill="#4caf50"/><circle cx="62" cy="120" r="6" fill="#4caf50"/>)"
            R"(<circle cx="62" cy="176" r="6" fill="#4caf50"/><circle cx="62" cy="232" r="6" fill="#4caf50"/>)"
            R"(<rect x="151" y="88" width="203" height="178" rx="28" fill="#1f5fa8"/>)"
            R"(<text x="252.5" y="194" font-family="sans-serif" font-size="58" font-weight="bold" fill="#ffffff" )"
            R"(text-anchor="middle">ONVIF</text></g></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        // An early return here or after link() leaves the host and the bus connection of an
        // earlier initialisation as they were, because both are replaced only further down.
        const auto connections = sch::connection_information(context, describe(), true);
        if (!connections)
            return false;
        // link() has to succeed before settings_.device is used: the device configuration, the
        // credentials lookup and the host's address and port below all come from it.
        if (!settings_.link(get_component_info(), property_access(), *connections))
            return false;
        const std::string name = "ONVIF Server \"" + instance_id() + "\"";
        const auto configuration = host::make_onvif_server_configuration(settings_.device);
        // Stays null when anonymous access is set, and the host is then constructed with that null
        // pointer.
        std::shared_ptr<host::Username_token_check> check;
        if (!settings_.anonymous_access)
        {
            // The credentials are looked up by the host and port of this device, so two ONVIF
            // Servers on different ports ask for separate entries.
            check = std::make_shared<host::Username_token_check>(host::store_credentials(
                res::Credentials_manager_subject::instance(), settings_.device.host, settings_.device.port));
            // Missing credentials only cause a warning. Initialisation goes on and the host is
            // still created with the check in place.
            if (!check->has_credentials())
                KELDO_LOG(Warning,
                          name + ": No credentials for this ONVIF device in the credentials store: clients get only "
                                 "GetSystemDateAndTime, GetServices, GetServiceCapabilities and GetCapabilities. Add "
                                 "credentials with 'add-credentials' or the credentials RPC, or set "
                                 "'anonymous_access'.");
        }
        // On a repeated initialisation the old host may still be held by an earlier runnable.
        // Dropping the old subscription first keeps its events from reaching on_bus() next to
        // those of the new host.
        bus_connection_.disconnect();
        service_host_ = std::make_shared<host::Onvif_server>(settings_.device.host, settings_.device.port,
                                                             configuration, name, log::Severity::Debug, check);
        // The returned pair holds the connection in first and, in second, the receiver that
        // add_route() needs to select message types.
        auto receiver = service_host_->message_bus()->add_receiver([this](const conf::Message_ptr& m) { on_bus(m); });
        // These three types are the ones that the switch in on_bus() handles. A further type needs
        // both a route here and a case there.
        for (auto type : {conf::Message_type::Set_relay_output_state, conf::Message_type::Continuous_move,
                          conf::Message_type::Stop})
            service_host_->message_bus()->add_route(receiver.second, type);
        // The scoped connection ends the subscription when it is destroyed or reassigned, which
        // ties it to the lifetime of this component.
        bus_connection_ = std::move(receiver.first);
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        // The host exists only after a successful initialize(), so asking for runnables earlier
        // throws. Both lambdas copy the shared pointer: a runnable keeps its own host alive and
        // keeps controlling it even if a later initialize() replaces service_host_. The component
        // keeps no pointer to the runnable it returns, so the caller has to take care of it.
        if (!service_host_)
            throw Invalid_pointer();
        // The host's own loop forgets a stop that came outside a run: no rearm.
        return {new run::Blocking_runnable_wrapper([host = service_host_] { host->start(); },
                                                   [host = service_host_] { host->stop(); })};
    }

    // Nothing is left to do in start() and stop(): the service runs in the blocking runnable, and
    // on_bus() checks the component state itself.
    bool start() override { return true; }
    bool stop() override { return true; }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override
    {
        // The cast relies on the pipe declaration, where "digital_input" accepts only this message
        // type.
        const auto data = message_cast<msg::Base_type_safe_message>(message);
        std::optional<bool> state;
        {
            // The extra block ends the read access before the logging and the call into the host,
            // so the container is not held during either.
            const auto access = data->get_base_type_safe()->read();
            // The condition tests whether a state was found, not whether it is true. The first
            // usable sensor decides: with readings of nothing, false and true, the loop stops at
            // the second and the state is false.
            for (const auto& sensor : access->sensors())
                if ((state = digital_input_state(sensor)))
                    break;
        }
        // The source id of the delivery names the digital input towards the host, so messages from
        // different sources set different inputs.
        const std::string sender = record.source_id;
        if (!state)
        {
            KELDO_LOG(Warning, make_log_message("Input pipe '" + input_pipe_id + "': Message from '" + sender +
                                                "' contains no usable sensor data."));
            return false;
        }
        // Without a host the message counts as not processed; otherwise the host's own result is
        // returned.
        return service_host_ && service_host_->set_digital_input_state(sender, *state);
    }

  private:
    void on_bus(const conf::Message_ptr& message)
    {
        // Taken before the state is read and held until the function returns, so the check for
        // Running and the sending happen under the same lock. Events that arrive in any other
        // state are dropped.
        const auto lock = lock_processing_shared();
        if (get_state() != component_state::Running)
            return;
        // Each event gets a fresh builder, and the source id marks this component as the origin of
        // the message.
        builtin::Base_type_builder builder(std::vector<std::string>{});
        builder.set_source_id(instance_id());
        switch (message->type)
        {
        case conf::Message_type::Set_relay_output_state:
        {
            // Each case dereferences the payload member that belongs to its message type, so
            // whoever puts a message on the bus has to set the member matching the type.
            const auto& request = *message->set_relay_output_state;
            // Active gives 1.0 and any other logical state gives 0.0. The relay's token becomes
            // the name of the sensor.
            const double value =
                request.logical_state == ext::gsoap::onvif::data::tt::Relay_logical_state::active ? 1.0 : 0.0;
            builder.add_double_sensor(request.relay_output_token, {value}, pbc::units::Unit::Normalized);
            // Two message objects are made from the same container because each send takes over
            // the message it is given. Both pipes thus receive the same reading.
            const auto safe = builder.make_message()->get_base_type_safe();
            send_output_message(std::make_unique<msg::Base_type_safe_message>(safe), "relay_output");
            send_output_message(std::make_unique<msg::Base_type_safe_message>(safe), "onvif_camera");
            return;
        }
        case conf::Message_type::Continuous_move:
        {
            auto& ptz = keldo::pb::container::add_ptz_command(*builder.container());
            const auto& velocity = message->continuous_move->velocity;
            // A part missing from the velocity adds nothing to the command, so a request with zoom
            // alone carries no orientation.
            if (velocity.pan_tilt)
            {
                // The sign selects the direction and the absolute value gives the speed. For
                // example, x = -0.4 and y = 0.25 become LEFT 0.4 and UP 0.25. Zero counts as RIGHT
                // or UP with magnitude 0.
                const double x = limited(velocity.pan_tilt->x);
                const double y = limited(velocity.pan_tilt->y);
                keldo::pb::container::add_relative_orientation(
                    ptz, x < 0 ? pbc::commands::Orientation::LEFT : pbc::commands::Orientation::RIGHT, std::fabs(x));
                keldo::pb::container::add_relative_orientation(
                    ptz, y < 0 ? pbc::commands::Orientation::DOWN : pbc::commands::Orientation::UP, std::fabs(y));
            }
            if (velocity.zoom)
            {
                // Same split for the zoom: -1.5 is first limited to -1.0 and then sent as
                // ZOOM_WIDE 1.0.
                const double z = limited(velocity.zoom->x);
                keldo::pb::container::add_relative_lens(
                    ptz, z < 0 ? pbc::commands::Lens::ZOOM_WIDE : pbc::commands::Lens::ZOOM_TELE, std::fabs(z));
            }
            send_output_message(builder.make_output_message(), "onvif_camera");
            return;
        }
        case conf::Message_type::Stop:
        {
            auto& ptz = keldo::pb::container::add_ptz_command(*builder.container());
            const auto& stop = *message->stop;
            // An omitted flag counts as true, and one stop flag covers both movements. A request
            // without flags gives true, and so does pan_tilt = false with zoom omitted; only two
            // explicit false values give false.
            ptz.set_stop(stop.pan_tilt.value_or(true) || stop.zoom.value_or(true));
            send_output_message(builder.make_output_message(), "onvif_camera");
            return;
        }
        }
    }

    host::Onvif_server_settings settings_;
    // Null until the first successful initialize(), then shared with the runnables created from
    // it.
    std::shared_ptr<host::Onvif_server> service_host_;
    // Declared last and therefore destroyed first among the members.
    boost::signals2::scoped_connection bus_connection_;
};

} // namespace keldo::cmp::plg::onvif::server

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::onvif::server::Onvif_server)
