#include "keldo/net/discover/discoverable.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/util/uri_parser.h"

#include <set>
#include <string>

namespace keldo::net::discover
{

namespace v1 = pb::controlmessages::v1;

namespace
{
using Push_client = ext::zmq::Zmq_client<keldo::msg::zmq::Message_handle, keldo::msg::zmq::Safe_transcoder>;

constexpr int reply_timeout_ms = 10000;
constexpr int settle_time_ms = 250;
// Time the socket may take, when it closes, to hand the answer to the client.
constexpr int linger_ms = 1000;
// Endpoints answered for one datagram, each address once.
constexpr std::size_t maximum_answers_per_datagram = 4;
} // namespace

Discoverable::Discoverable(boost::asio::io_context& context, const boost::asio::ip::udp::endpoint& endpoint,
                           System system)
    : Generic_udp_server(context, endpoint), system_(std::move(system))
{
}

void Discoverable::start()
{
    connection_ = datagram_signal().connect(
        [this](const std::string& text, const boost::asio::ip::udp::endpoint& sender)
        { on_datagram(text, sender); });
    start_receiving();
}

v1::MessageBase Discoverable::discovery_answer(const System& system)
{
    v1::MessageBase answer;
    auto* event = answer.add_events();
    event->set_type(v1::events::DISCOVERED_SYSTEM);
    *event->mutable_discoveredsystemevent()->add_systems() = system;
    return answer;
}

void Discoverable::on_datagram(const std::string& text, const boost::asio::ip::udp::endpoint& sender)
{
    v1::MessageBase message;
    std::string error;
    if (!ext::jsn::json_text_to_message(text, message, true, error))
    {
        refusals_.refuse("Discovery: Dropped a datagram that is no message: %s", error);
        return;
    }
    if (!message.has_request() || message.request().type() != v1::DISCOVER_SYSTEMS ||
        !message.request().HasExtension(v1::DiscoverSystemsRequestMessage::DiscoverSystemRequest))
        return;
    const auto& request =
        message.request().GetExtension(v1::DiscoverSystemsRequestMessage::DiscoverSystemRequest);
    if (!request.has_hostname())
        return;

    const std::string address = sender.address().to_string();
    const auto answer = keldo::msg::zmq::Message_handle(std::make_shared<Reader_writer_safe<v1::MessageBase>>(
        std::make_shared<v1::MessageBase>(discovery_answer(system_))));
    // Each answer may take its whole time-out: a datagram that lists many
    // endpoints, or one endpoint many times, must not hold up the answers to
    // every datagram behind it.
    std::set<std::string> answered;
    for (const auto& service : request.services())
    {
        if (answered.size() >= maximum_answers_per_datagram)
            break;
        if (!service.has_url() || service.protocol() != v1::Service::P_ZMQ_PULL)
            continue;
        const util::Uri_parser uri(service.url());
        if (uri.scheme() != "tcp")
            continue;
        const std::string target = "tcp://" + address + ":" + uri.port();
        if (!answered.insert(target).second)
            continue;
        Push_client client(ZMQ_PUSH, target, reply_timeout_ms, settle_time_ms, {},
                           [](::zmq::context_t&, ::zmq::socket_t& socket)
                           { socket.set(::zmq::sockopt::sndtimeo, reply_timeout_ms); });
        // A PUSH socket without a peer would wait for ever, and a socket closed
        // at once may drop what it was about to send.
        if (client.connected())
            client.socket().set(::zmq::sockopt::linger, linger_ms);
        if (!client.send(answer))
            KELDO_LOG(Error, "Could not send discovery to: " + address);
    }
}

} // namespace keldo::net::discover
