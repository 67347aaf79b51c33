// The UDP side of system discovery: a client's DISCOVER_SYSTEMS datagram (the
// JSON form of a MessageBase) names its ZeroMQ PULL endpoints, and this system
// pushes its own description to each of them.
#pragma once

#include "keldo/log/refusal_log.h"
#include "keldo/net/services/generic_udp_server.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"

#include <boost/signals2/connection.hpp>

#include <string>

namespace keldo::net::discover
{

class Discoverable : public services::Generic_udp_server
{
  public:
    using System = pb::controlmessages::v1::discovery::DiscoveredSystemMessage;

    // Binds the endpoint; the record is what the answers describe.
    Discoverable(boost::asio::io_context& context, const boost::asio::ip::udp::endpoint& endpoint,
                 System system);

    // Answers datagrams from now on.
    void start();

    const System& system() const { return system_; }

    // Answers one datagram. Only "tcp" endpoints are served, and only at the
    // address the datagram came from: the datagram cannot send this system's
    // description to a third party. At most 4 endpoints are answered per
    // datagram, each address once, in the order listed.
    void on_datagram(const std::string& text, const boost::asio::ip::udp::endpoint& sender);

    // One event DISCOVERED_SYSTEM holding the record.
    static pb::controlmessages::v1::MessageBase discovery_answer(const System& system);

  private:
    System system_;
    // Anyone who reaches the port can send junk as fast as they like.
    log::Refusal_log refusals_;
    boost::signals2::scoped_connection connection_;
};

} // namespace keldo::net::discover
