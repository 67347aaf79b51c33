// The Nice Gateway: links two systems peer to peer over an ICE connection
// negotiated through an outside signalling server. Every input message goes
// to the peer; every message from the peer leaves on the output pipe.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/nice/nice_controller.h"
#include "keldo/log/logger.h"
#include "keldo/log/refusal_log.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/protobuf_extensions.h"

#include <boost/asio/post.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg::network::nice
{

// Holds the settings in two roles: the member initialisers are the defaults that create_properties
// offers, and read later replaces them with the stored values. The property ids in the two methods
// have to stay equal, or read asks for an id that was not created.
struct Nice_gateway_properties
{
    std::string signaling_server;
    std::int32_t signaling_subscribe_port = 8181;
    std::int32_t signaling_request_port = 8182;
    std::string stun_server;
    std::int32_t stun_port = 3478;
    bool master = false;
    std::string session_id;
    // The TURN account of the STUN server; an empty user name uses no relay.
    std::string relay_username;
    std::string relay_password;

    void create_properties(Property_owner& owner) const
    {
        owner.add_property("signaling_server",
                           prop::make_text_property("Signaling Server", "The address of the signaling server",
                                                    signaling_server));
        owner.add_property("signaling_subscribe_port",
                           prop::make_int_property("Subscribe port",
                                                   "The subscribe port of the signaling server",
                                                   signaling_subscribe_port));
        owner.add_property("signaling_request_port",
                           prop::make_int_property("Request port", "The request port of the signaling server",
                                                   signaling_request_port));
        owner.add_property("stun_server", prop::make_text_property(
                                              "STUN Server", "The address of the STUN server", stun_server));
        owner.add_property("stun_port",
                           prop::make_int_property("STUN port", "The port of the STUN server", stun_port));
        owner.add_property(
            "master", prop::make_bool_property("Master",
                                               "One side of the connection needs to be master. This needs to "
                                               "be set to false on the other machine.",
                                               master));
        owner.add_property("session_id", prop::make_text_property(
                                             "Session ID",
                                             "The session ID for the connection. This needs to be unique "
                                             "for each session and used on both sides.",
                                             session_id));
        owner.add_property("relay_username",
                           prop::make_text_property("Relay User Name",
                                                    "The user name with which the STUN server relays (TURN). "
                                                    "Empty: no relay.",
                                                    relay_username));
        // Goes through a record, unlike the other settings, so that the secret attribute is in
        // place before create_property makes the property from it.
        prop::Text_property_definition_record password(
            "relay_password", "Relay Password", "The password with which the STUN server relays (TURN).",
            std::nullopt, relay_password);
        add_secret_attribute(password.attributes());
        owner.add_property(password.id(), password.create_property());
    }

    void read(const Property_access& properties)
    {
        signaling_server = prop::read_string(properties, "signaling_server");
        signaling_subscribe_port = prop::read_int(properties, "signaling_subscribe_port");
        signaling_request_port = prop::read_int(properties, "signaling_request_port");
        stun_server = prop::read_string(properties, "stun_server");
        stun_port = prop::read_int(properties, "stun_port");
        master = prop::read_bool(properties, "master");
        session_id = prop::read_string(properties, "session_id");
        relay_username = prop::read_string(properties, "relay_username");
        relay_password = prop::read_string(properties, "relay_password");
    }
};

// A port outside 0..65535 throws keldo::Bad_cast_to.
std::uint16_t to_port(std::int32_t value)
{
    // Checked before the cast, which would wrap silently: 65536 would become 0 and -1 would become
    // 65535. Both ends of the range, 0 and 65535, pass.
    if (value < 0 || value > std::numeric_limits<std::uint16_t>::max())
        throw Bad_cast_to();
    return static_cast<std::uint16_t>(value);
}

// Work is spread over several threads: the host calls start, stop and process_message_exclusive,
// the controller's loop calls receive, and the one delivery thread sends the parsed messages to
// the output. The order of steps in start, stop and the destructor follows from this.
class Nice_gateway final : public Plugin_component_implementation
{
  public:
    Nice_gateway(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        keldo::pb::ensure_protobuf_extensions_linked();
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group_by<Nice_gateway_properties>([this]
                                                                { properties_.create_properties(*this); });
    }

    // Takes down the path of an incoming message from its source on: first the calls to receive,
    // then the controller whose loop makes them, last the delivery context, whose tasks use this
    // object. With delivery_ gone earlier, a late receive would post through a null pointer.
    ~Nice_gateway() override
    {
        receive_connection_.disconnect();
        controller_.reset();
        delivery_.reset();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::network::nice::Nice_gateway",
            {{"input", Component_pipe(Message_type_set({message_type::base_type_safe()}), "Input", "")}},
            {{"output", Component_pipe(Message_type_set({message_type::base_type_safe()}), "Output", "")}},
            message_processing_policy::Exclusive, "Nice Gateway",
            "The Nice Gateway component transfers messages over a network using a\npeer to peer connection "
            "negotiated by Interactive Connection Establishment (ICE).\nThis could be used to exchange data "
            "with "
            "applications or machines.",
            {Component_keyword::control()}, "");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Only copies settings and opens no connection. A missing or empty hardware id makes it fail,
    // because start builds the identifier from it.
    bool initialize(const Component_context& context) override
    {
        const Property_access& properties = property_access();
        properties_.read(properties);
        instance_id_ = prop::read_string(properties, "instance_id");
        hardware_id_ = context.find_as<std::string>("hardware_id");
        return hardware_id_ && !hardware_id_->empty();
    }

    bool start() override
    {
        const auto properties = properties_;
        // Hardware id H and instance id 7 give H::7.
        const std::string identifier = hardware_id_.value_or("") + "::" + instance_id_;
        // The ports are converted before any member changes, so a port out of range throws while
        // the previous controller and its connection are still as they were.
        const auto stun_port = to_port(properties.stun_port);
        const auto subscribe_port = to_port(properties.signaling_subscribe_port);
        const auto request_port = to_port(properties.signaling_request_port);
        // Made once and kept over restarts. One thread means that messages are handed on in the
        // order in which receive posted them.
        if (!delivery_)
            delivery_ = ext::bst::asio::Io_service_context::make_fixed(1);
        // Cuts the tie to a previous controller, which lives on until the assignment below has
        // built its successor.
        receive_connection_.disconnect();
        // The request port goes in ahead of the subscribe port, the reverse of the order used
        // elsewhere. Both have the same type, so the compiler would not notice a swap.
        controller_ = std::make_unique<ext::nice::NiceController>(
            properties.signaling_server, request_port, subscribe_port, properties.stun_server, stun_port,
            properties.master, identifier, properties.session_id,
            ext::nice::Relay_account{properties.relay_username, properties.relay_password});
        // Connected before the controller starts, so that the first bytes from the peer find a
        // receiver.
        receive_connection_ = controller_->data_signal().connect([this](const char* bytes, std::size_t size)
                                                                 { receive(bytes, size); });
        KELDO_LOG(Debug, "Starting NiceController");
        controller_->start();
        KELDO_LOG(Debug, "Started NiceController");
        return true;
    }

    // Disconnects first, so that bytes arriving while the controller stops no longer reach
    // receive. The controller object stays until the next start replaces it or the destructor ends
    // it. Containers already posted are held back by the state check in the delivery task.
    bool stop() override
    {
        receive_connection_.disconnect();
        KELDO_LOG(Debug, "Stopping NiceController");
        if (controller_)
            controller_->stop();
        KELDO_LOG(Debug, "Stopped NiceController");
        return true;
    }

    // Returns false when the container cannot be serialised, when no controller exists because
    // start has not run, or when send returns false.
    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        const auto container =
            message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        // ByteSizeLong gives the length that the serialisation below fills. The buffer is a member
        // so that its memory can be reused from message to message. It has no lock of its own and
        // relies on the Exclusive policy for one call at a time.
        buffer_.resize(container->ByteSizeLong());
        // The partial form skips the check for required fields. The receiving gateway makes that
        // check with IsInitialized.
        if (!container->SerializePartialToArray(buffer_.data(), static_cast<int>(buffer_.size())))
            return false;
        return controller_ && controller_->send(buffer_.data(), buffer_.size());
    }

  private:
    // On the main loop's thread: parsed there, handed on from the delivery
    // thread, so that the loop never waits for the processing lock (which
    // the host holds while it stops the gateway, and so the controller).
    void receive(const char* bytes, std::size_t size)
    {
        auto parsed = std::make_shared<msg::Base_type_safe>();
        {
            // The inner scope ends the write access before the container is shared with the
            // delivery thread.
            const auto writer = parsed->write();
            // Partial parsing accepts a container that lacks required fields, so IsInitialized has
            // to ask for them. Both failures end in the same refusal, and nothing is posted.
            if (!writer->ParsePartialFromArray(bytes, static_cast<int>(size)) || !writer->IsInitialized())
            {
                parse_refusals_.refuse("Unable to parse protobuf message");
                return;
            }
        }
        boost::asio::post(*delivery_->io_service(),
                          [this, parsed]
                          {
                              // Lock first, then state: checked without the lock, the gateway
                              // could stop between the check and the send. A container whose turn
                              // comes after a stop is dropped.
                              const auto lock = lock_processing_shared();
                              if (get_state() == component_state::Running)
                                  send_output_message(std::make_unique<msg::Base_type_safe_message>(parsed),
                                                      "output");
                          });
    }

    Nice_gateway_properties properties_;
    // Declared ahead of parse_refusals_, whose callback reads it, and so destroyed after it.
    std::string instance_id_;
    std::optional<std::string> hardware_id_;
    // The peer can send what does not parse as fast as it likes; told
    // after the controller, whose thread delivers, is gone.
    log::Refusal_log parse_refusals_{log::Severity::Warning, 1, log::Refusal_log::default_interval,
                                     [this](const std::string& line) { return instance_id_ + ": " + line; }};
    std::shared_ptr<ext::bst::asio::Io_service_context> delivery_;
    std::unique_ptr<ext::nice::NiceController> controller_;
    boost::signals2::scoped_connection receive_connection_;
    std::string buffer_;
};

} // namespace keldo::cmp::plg::network::nice

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::network::nice::Nice_gateway)
