// The Socket.IO Channel component: a pipeline endpoint on one channel of a
// Socket.IO server, made from a discovered device that holds the channel's
// address. Input messages go to the server ("loopback" on the channel of
// that name, "data" otherwise); the server's events of the channel's name
// leave on "out".
#include "channel_address.h"

#include "../socketio_icon.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/exception.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/ext/sio/sio_client.h"
#include "keldo/log/logger.h"
#include "keldo/log/refusal_log.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace keldo::cmp::plg::socketio::iochannel
{

class Socketio_channel final : public Plugin_component_implementation
{
  public:
    Socketio_channel(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          channel_("sio_channel_name", "Socket.IO Channel",
                   "Communication's channel with the Socket.IO server."),
          client_(std::make_unique<ext::sio::Client>())
    {
        // A pipeline file sets its stored channel on a component made without
        // initial values, so the property exists then too, empty: a start
        // with an empty channel fails as one without any.
        if (values != nullptr)
            channel_.read_stored_value(*values);
        else
            channel_.set_value(std::string());
        if (auto property = channel_.create_property())
            add_property(channel_.id(), std::move(property));
        if (values == nullptr)
            channel_.set_value(std::nullopt);
    }

    ~Socketio_channel() override { client_.reset(); }

    static const Component_info& static_component_info()
    {
        const std::vector<std::string> types{message_type::base_type_safe()};
        static const Component_info info(
            "keldo::cmp::plg::socketio::iochannel::Socketio_channel",
            builtin::make_pipes({{"in", types, "Input", "Messages to send to the Socket.IO server."}}),
            builtin::make_pipes({{"out", types, "Output", "Messages from the Socket.IO server."}}),
            message_processing_policy::Concurrent, "Socket.IO Channel",
            "The Socket.IO Channel component allows bi-directional communication with a Socket.IO server "
            "running "
            "on the network.\n\nData messages received on the 'Input' pipe are sent to the connected "
            "Socket.IO "
            "server using the selected channel. Data messages received from the Socket.IO server on the "
            "selected "
            "channel are sent to the 'Output' pipe.",
            {Component_keyword::network(), Component_keyword::discovery_only()}, socketio_icon());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        channel_.read_text_value(property_access());
        return true;
    }

    bool start() override
    {
        if (!channel_.value() || channel_.value()->empty())
            throw std::logic_error("Attempted to access the value of an uninitialized optional object.");
        const std::string channel_url = *channel_.value();
        const auto address = split_channel_url(channel_url);
        client_->set_reconnect_attempts(1000000);
        client_->set_reconnect_delay(1);
        client_->set_reconnect_delay_max(2);
        client_->connect(address.server);
        emit_event_ = address.channel == "loopback" ? "loopback" : "data";
        client_->socket().on(address.channel,
                             [this](const ext::sio::Event& event) { on_channel_event(event); });
        return true;
    }

    bool stop() override
    {
        // The channel's listener goes too: a later start may listen to
        // another channel, and the old one's events must not reach "out".
        client_->clear_con_listeners();
        client_->clear_socket_listeners();
        client_->sync_close();
        refusals_.close();
        return true;
    }

    bool process_message(const std::string&, const Input_message& message, const Delivery_record&) override
    {
        const auto* data = dynamic_cast<const msg::Base_type_safe_message*>(message.get());
        if (data == nullptr)
            throw Bad_down_cast();
        const std::string json = ext::jsn::message_to_json_or_empty(data->get_base_type_safe()->read().get());
        if (json.empty())
            refusals_.refuse("Could not transform Protobuf to JSON.");
        else
            client_->socket().emit(emit_event_, json);
        return true;
    }

  private:
    void on_channel_event(const ext::sio::Event& event)
    {
        const auto lock = lock_processing_shared();
        if (get_state() != 3)
            return;
        try
        {
            const std::string text = ext::sio::first_text_argument(event);
            if (text.empty())
                return;
            auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
            std::string error;
            if (!ext::jsn::json_text_to_message(text, *message, true, error))
            {
                refusals_.refuse("Could not transform JSON to Protobuf.");
                return;
            }
            send_output_message(std::make_unique<msg::Base_type_safe_message>(
                                    std::make_shared<msg::Base_type_safe>(std::move(message))),
                                "out");
        }
        catch (const std::exception& e)
        {
            refusals_.refuse("Could not process Socket.IO event: %s", e.what());
        }
    }

    prop::Property_definition_record<std::string> channel_;
    std::unique_ptr<ext::sio::Client> client_;
    std::string emit_event_ = "data";
    // The server's events, and so these lines, come as fast as it likes.
    log::Refusal_log refusals_{log::Severity::Warning, 1, log::Refusal_log::default_interval,
                               [this](const std::string& line) { return make_log_message(line); }};
};

} // namespace keldo::cmp::plg::socketio::iochannel

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::socketio::iochannel::Socketio_channel)
