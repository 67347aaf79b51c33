#include "socket_io_discoverer.h"

#include "socket_io_server.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/sio/sio_client.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/util/uri_parser.h"

namespace keldo::xtn::socketio
{

namespace
{

constexpr std::chrono::seconds discovery_timeout(10);

} // namespace

Message_text discoverer_log_text(const std::string& text)
{
    return log::join_with_colon("Socket.IO Discoverer", text);
}

const std::string& channel_component_type_name()
{
    static const std::string name = "keldo::cmp::plg::socketio::iochannel::Socketio_channel";
    return name;
}

std::string Socket_io_discoverer::name() const
{
    return "keldo::xtn::socketio::Socket_io_discoverer";
}

void Socket_io_discoverer::on_reply(const ext::sio::Event& event, Query_state& state)
{
    using ext::sio::Message;
    for (const auto& argument : event.arguments)
    {
        try
        {
            if (!argument || argument->kind() != Message::Kind::object)
                continue;
            const auto members = argument->get_map();
            const auto id = members.find("id");
            if (id == members.end() || !id->second || id->second->kind() != Message::Kind::text ||
                id->second->get_string() != "channel-list")
                continue;
            const auto value = members.find("value");
            if (value == members.end() || !value->second || value->second->kind() != Message::Kind::array)
                continue;
            Channel_list channels;
            for (const auto& element : value->second->get_vector())
                if (element && element->kind() == Message::Kind::text)
                    channels.push_back(element->get_string());
            {
                const std::lock_guard<std::mutex> lock(state.mutex);
                state.result = std::move(channels);
            }
            state.condition.notify_all();
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Warning,
                      discoverer_log_text(format("Could not process Socket.IO event: %s", e.what()).str()));
            return;
        }
    }
}

std::optional<Socket_io_discoverer::Channel_list>
Socket_io_discoverer::query_channel_list(const std::string& address, std::chrono::milliseconds timeout)
{
    auto client = std::make_unique<ext::sio::Client>();
    client->set_reconnect_attempts(50);
    client->set_reconnect_delay(5000);
    client->set_reconnect_delay_max(25000);
    Query_state state;
    client->socket().on("reply", [&state](const ext::sio::Event& event) { on_reply(event, state); });
    // The request goes out once the namespace is open: an emit before that
    // would be dropped.
    client->set_open_listener([&client] { client->socket().emit("request", std::string("request")); });
    client->connect(address);
    std::optional<Channel_list> result;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.condition.wait_until(lock, std::chrono::steady_clock::now() + timeout,
                                   [&state] { return state.result.has_value(); });
    }
    client->sync_close();
    client.reset();
    const std::lock_guard<std::mutex> lock(state.mutex);
    return state.result;
}

void Socket_io_discoverer::discover(const Collector& collector)
{
    const auto channels = query_channel_list(address_, discovery_timeout);
    if (!channels)
    {
        KELDO_LOG(Error, discoverer_log_text("Socket.IO channel discovery timeout."));
        return;
    }
    if (channels->empty())
    {
        KELDO_LOG(Error, discoverer_log_text("No Socket.IO channels discovered."));
        return;
    }
    const std::string device_id = "sio::" + util::Uri_parser(address_).host();
    cmp::Simple_property_container properties;
    cmp::add_base_properties(properties, device_id);
    cmp::prop::Property_definition_record<std::string>::Choices choices;
    for (const auto& channel : *channels)
    {
        const std::string value = address_ + "/" + channel;
        choices.push_back({value, Message_text(channel, false), Message_text(value, false)});
    }
    const std::string first = choices.front().value;
    const cmp::prop::Property_definition_record<std::string> definition(
        "sio_channel_name", "Socket.IO Channel", "Communication's channel with the Socket.IO server.",
        std::nullopt, first, std::move(choices));
    if (auto property = definition.create_property())
        properties.add_property("sio_channel_name", std::move(property));
    auto message = cmp::make_discovered_device_message(channel_component_type_name(), device_id, name(),
                                                       "Socket.IO channel", properties);
    collector(std::make_shared<Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>(
        std::move(message)));
    KELDO_LOG(Info, discoverer_log_text(
                        format("Found %s Socket.IO channels.", std::to_string(channels->size())).str()));
}

void Socket_io_discoverer_factory::set_address(std::string address)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    address_ = std::move(address);
}

std::vector<std::shared_ptr<res::Discoverer>> Socket_io_discoverer_factory::create_discoverers()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return {std::make_shared<Socket_io_discoverer>(address_)};
}

} // namespace keldo::xtn::socketio
