// The Socket.IO component: data of its input goes to a Socket.IO server as
// "data", the server's "send-data-1" to "send-data-4" leave on "data-1" to
// "data-4", and the server's control requests reach the Keldo System at the
// component's system host and port, whose answers and events go back as
// "ctrl".
#include "socketio_connection.h"

#include "../socketio_icon.h"

#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/exception.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"
#include "keldo/lyr/msg/system_v2/own_control_endpoint.h"
#include "keldo/run/blocking_runnable_wrapper.h"
#include "keldo/util/uri_parser.h"

#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::cmp::plg::socketio
{

using Message_handle = keldo::msg::zmq::Message_handle;
using Control_client = ext::zmq::Zmq_client<Message_handle, keldo::msg::zmq::Safe_transcoder>;
using Event_receiver = ext::zmq::Function_message_receiver<Message_handle>;
using Event_listener = ext::zmq::Zmq_server<Message_handle, Event_receiver, keldo::msg::zmq::Safe_transcoder,
                                            ext::zmq::Zmq_composer>;

// The five settings of the component.
struct Socketio_properties
{
    std::string user_name = "Keldo";
    // The server's password: a build setting, never a literal here.
    std::string channel = auth::default_credentials("socketio").password;
    std::string system_host = "127.0.0.1";
    std::uint32_t system_port = 12345;
    double connect_timeout_s = 0.25;
    // What may wait to be sent to a server that does not read.
    std::uint32_t max_queued_bytes = static_cast<std::uint32_t>(ext::sio::Client::default_max_queued_bytes);

    void create_properties(Property_owner& owner) const
    {
        owner.add_property(
            "socketio_username",
            prop::make_text_property("Socket.IO Username", "Username for the Socket.IO server.", user_name));
        owner.add_property(
            "socketio_channel",
            prop::make_text_property("Socket.IO Channel", "Password for the Socket.IO server.", channel));
        owner.add_property(
            "keldo_system_host",
            prop::make_text_property("Keldo System Host",
                                     "The hostname or IP address of the Keldo System to connect "
                                     "to.\nUsed for sending and receiving control messages.",
                                     system_host));
        owner.add_property(
            "keldo_system_port",
            prop::make_unsigned_property("Keldo System Port",
                                         "The port number of the Keldo System to connect to.\nUsed "
                                         "for sending and receiving control messages.",
                                         system_port));
        owner.add_property(
            "socketio_connect_timeout",
            prop::make_double_property("Socket.IO Connection Timeout",
                                       "How long in seconds the system waits for a reply before "
                                       "timing out.",
                                       connect_timeout_s));
        owner.add_property("socketio_max_queued_bytes",
                           prop::make_unsigned_property(
                               "Socket.IO Send Queue Limit",
                               "How many bytes of messages may wait to be sent to a Socket.IO server that "
                               "does not read them.\nBeyond it the oldest are dropped and counted.",
                               max_queued_bytes));
    }

    void read(const Property_access& properties)
    {
        user_name = prop::read_string(properties, "socketio_username");
        channel = prop::read_string(properties, "socketio_channel");
        system_host = prop::read_string(properties, "keldo_system_host");
        system_port = prop::read_unsigned(properties, "keldo_system_port");
        connect_timeout_s = prop::read_double(properties, "socketio_connect_timeout");
        max_queued_bytes = prop::read_unsigned(properties, "socketio_max_queued_bytes");
    }
};

class Socketio final : public Plugin_component_implementation
{
  public:
    Socketio(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), url_(lyr::msg::system_v2::list_network_interfaces())
    {
        refuse_stored_values(values, static_component_info(), identifier);
        url_.host_texts() = {"Socket.IO Host",
                             "The hostname or IP address of the Socket.IO server to connect to."};
        url_.port_texts() = {"Socket.IO Port", "The port number of the Socket.IO server to connect to."};
        url_.set_port(3105);
        url_.path_texts() = {"Socket.IO Path",
                             "Path to a specific page or file within the connected Socket.IO server."};
        try
        {
            url_.create_properties(*this);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error,
                      format("Could not create properties for '%s': %s", "keldo::cmp::prop::Url", e.what()));
        }
        try
        {
            settings_.create_properties(*this);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not create properties for '%s': %s",
                                    "keldo::cmp::plg::socketio::Socketio_properties", e.what()));
        }
    }

    ~Socketio() override
    {
        data_connection_.disconnect();
        {
            const std::lock_guard<std::mutex> lock(connection_mutex_);
            connection_.reset();
        }
        request_client_.reset();
    }

    static const Component_info& static_component_info()
    {
        const std::vector<std::string> types{message_type::base_type_safe()};
        static const Component_info info(
            "keldo::cmp::plg::socketio::Socketio",
            builtin::make_pipes({{"input", types, "Input", "Messages to send to the Socket.IO server."}}),
            builtin::make_pipes({{"data-1", types, "Data 1", "Messages from the Socket.IO server."},
                                 {"data-2", types, "Data 2", "Messages from the Socket.IO server."},
                                 {"data-3", types, "Data 3", "Messages from the Socket.IO server."},
                                 {"data-4", types, "Data 4", "Messages from the Socket.IO server."}}),
            message_processing_policy::Concurrent, "Socket.IO",
            "The Socket.IO component allows bi-directional communication with a Socket.IO server running on "
            "the "
            "network.\n\nData messages received on the 'Input' pipe are sent to the connected Socket.IO "
            "server. "
            "Data messages received\nfrom the Socket.IO server are sent to one of the output pipes.\n\nThe "
            "Socket.IO component can also act as a bridge between a client connected to the connected "
            "Socket.IO "
            "server\nand a Keldo System backend connected to the component by relaying control messages. "
            "This "
            "makes it possible\nto control the Keldo System backend using the Socket.IO client.",
            {Component_keyword::network()}, socketio_icon());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        url_.read(property_access());
        settings_.read(property_access());
        const std::string endpoint =
            util::make_endpoint_address("tcp", settings_.system_host, std::to_string(settings_.system_port));
        auto client = std::make_shared<Control_client>(ZMQ_REQ, endpoint, 10000, 250, Control_client::Hook{},
                                                       Control_client::Hook{}, system_security());
        request_client_ = client;
        auto connection = std::make_unique<Socketio_connection>(
            url_.host(), static_cast<std::int32_t>(url_.port()), url_.path(), settings_.user_name,
            settings_.channel, settings_.connect_timeout_s,
            [client](Control_message request) { return client->send_request(request, 10000); });
        connection->set_max_queued_bytes(settings_.max_queued_bytes);
        data_connection_.disconnect();
        const std::lock_guard<std::mutex> lock(connection_mutex_);
        connection_ = std::move(connection);
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        const std::string endpoint = util::make_endpoint_address(
            "tcp", settings_.system_host,
            std::to_string(static_cast<std::uint64_t>(settings_.system_port) + 1));
        auto listener = std::make_shared<Event_listener>(
            ZMQ_SUB, endpoint,
            std::make_shared<Event_receiver>(
                [this](Message_handle message)
                {
                    const std::lock_guard<std::mutex> lock(connection_mutex_);
                    if (connection_)
                        connection_->emit_ctrl(message);
                }),
            1000, system_security(), -1, std::make_shared<ext::zmq::Zmq_composer>());
        return {new run::Blocking_runnable_wrapper([listener] { listener->run(); },
                                                   [listener] { listener->stop(); },
                                                   [listener] { listener->rearm(); })};
    }

    bool start() override
    {
        if (!connection_)
            return false;
        data_connection_.disconnect();
        data_connection_ = connection_->data_received().connect(
            [this](std::shared_ptr<keldo::pb::container::v1::BaseType> message, const std::string& pipe)
            { forward_to_output(*message, pipe); });
        return connection_->start();
    }

    bool stop() override
    {
        if (connection_)
            connection_->close();
        return true;
    }

    bool process_message(const std::string&, const Input_message& message, const Delivery_record&) override
    {
        const auto* data = dynamic_cast<const msg::Base_type_safe_message*>(message.get());
        if (data == nullptr)
            throw Bad_down_cast();
        if (connection_)
            connection_->emit_data(data->get_base_type_safe());
        return true;
    }

  private:
    static constexpr const char* identifier = "5b0e3c1a9d7f4e62a8c4b3d2e1f06a97";

    // The CURVE client side of the service's own control socket when the
    // system host and port name it (the request client and the event relay
    // would be cut off from their own service otherwise); no keys for any
    // other system.
    std::map<std::string, std::string> system_security() const
    {
        if (lyr::msg::system_v2::names_own_control_endpoint(settings_.system_host, settings_.system_port))
            return ext::zmq::control_client_settings();
        return {};
    }

    void forward_to_output(const keldo::pb::container::v1::BaseType& message, const std::string& pipe)
    {
        auto copy = std::make_shared<keldo::pb::container::v1::BaseType>(message);
        send_output_message(std::make_unique<msg::Base_type_safe_message>(
                                std::make_shared<msg::Base_type_safe>(std::move(copy))),
                            pipe);
    }

    prop::Url_property_group url_;
    Socketio_properties settings_;
    std::mutex connection_mutex_;
    std::unique_ptr<Socketio_connection> connection_;
    std::shared_ptr<Control_client> request_client_;
    boost::signals2::scoped_connection data_connection_;
};

} // namespace keldo::cmp::plg::socketio

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::socketio::Socketio)
