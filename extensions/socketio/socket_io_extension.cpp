#include "socket_io_extension.h"

#include "keldo/cmp/system_services.h"
#include "keldo/log/log_stream.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/xtn/capability_names.h"

#include <boost/program_options/options_description.hpp>

#include <cctype>
#include <iostream>
#include <limits>

namespace keldo::xtn::socketio
{

namespace
{

const std::string default_socket_io_url = "http://localhost:3105";

// The whole text as an unsigned 64-bit decimal number, white space around it allowed.
std::optional<std::uint64_t> read_unsigned_64(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin == end)
        return std::nullopt;
    std::uint64_t number = 0;
    for (std::size_t i = begin; i < end; ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

} // namespace

std::string replace_wildcard_host(std::string endpoint)
{
    const auto star = endpoint.find('*');
    if (star != std::string::npos)
        endpoint.replace(star, 1, "localhost");
    return endpoint;
}

Socket_io_server_factory::Socket_io_server_factory()
{
    set_control_endpoint_text(replace_wildcard_host(lyr::msg::system_v2::default_network_service_url()));
}

std::shared_ptr<cap::run::Extension_runnable> Socket_io_server_factory::create(std::uint32_t index)
{
    if (index == 0)
        return std::make_shared<Socket_io_server>(control_endpoint_, socket_io_address_, blacklist_);
    if (index == 1)
    {
        auto events = std::make_shared<Socket_io_events>(events_endpoint_, socket_io_address_);
        events->set_max_message_bytes(max_message_bytes_);
        return events;
    }
    return nullptr;
}

void Socket_io_server_factory::set_control_endpoint(const boost::program_options::variables_map& options)
{
    const auto [given, address] = lyr::msg::system_v2::network_service_url_option(options);
    if (given)
        set_control_endpoint_text(replace_wildcard_host(address));
}

void Socket_io_server_factory::set_control_endpoint_text(const std::string& endpoint)
{
    control_endpoint_ = endpoint;
    // events_url writes its conversion error to standard output and gives
    // the empty text when the port does not read.
    const std::string events = cmp::events_url(control_endpoint_);
    if (events.empty())
    {
        KELDO_LOG_STREAM(Debug) << "bad lexical cast: source type value could not be interpreted as target" << std::endl;
        return;
    }
    events_endpoint_ = events;
}

Socket_io_extension::Socket_io_extension()
    : discoverer_factory_(std::make_shared<Socket_io_discoverer_factory>()),
      server_factory_(std::make_shared<Socket_io_server_factory>())
{
    add_capability(cap::names::program_options());
    add_capability(cap::names::discoverer_factory());
    add_capability(cap::names::runnable_factory());
}

void Socket_io_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Socket_io_extension::name() const
{
    return "keldo::xtn::socketio::Socket_io_extension";
}

void Socket_io_extension::set_settings(const boost::property_tree::ptree& settings)
{
    const auto url = settings.find("socket-io-url");
    const std::string address = url == settings.not_found() ? default_socket_io_url : url->second.data();
    discoverer_factory_->set_address(address);
    server_factory_->set_socket_io_address(address);
    if (const auto limit = settings.get_optional<std::string>("events.max-message-bytes"))
        if (const auto bytes = read_unsigned_64(*limit))
            server_factory_->set_max_message_bytes(*bytes);
}

boost::program_options::options_description Socket_io_extension::options_description()
{
    return boost::program_options::options_description("Socket.IO extension", 80, 40);
}

std::optional<int> Socket_io_extension::process(const boost::program_options::variables_map& variables)
{
    server_factory_->set_control_endpoint(variables);
    return std::nullopt;
}

std::shared_ptr<res::Discoverer_factory> Socket_io_extension::discoverer_factory()
{
    return discoverer_factory_;
}

std::shared_ptr<cap::run::Extension_runnable_factory> Socket_io_extension::runnable_factory()
{
    return server_factory_;
}

} // namespace keldo::xtn::socketio
