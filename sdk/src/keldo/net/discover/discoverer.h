// The asking side of system discovery: one UDP broadcast of a DISCOVER_SYSTEMS
// request (the JSON form of a MessageBase) that names the services where
// systems send their answers; Discoverable is the side that answers.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Service.pb.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keldo::net::discover
{

// One datagram to 255.255.255.255 at the port from an ephemeral port with
// broadcasting on; the bytes sent, 0 on any failure.
std::size_t broadcast_udp(std::uint16_t port, const std::string& payload, boost::asio::io_context& context);

class Discoverer
{
  public:
    using Service = pb::controlmessages::v1::Service;

    // Kind 2 asks System V2 systems (port 5555), kind 1 System V1 ones (4444).
    explicit Discoverer(int kind, std::vector<Service> services = {});

    void add_service(Service service) { services_.push_back(std::move(service)); }

    // Broadcasts the request once; true (also kept) when something was sent.
    bool announce();

    // The request: Id 0, DISCOVER_SYSTEMS with the host name and the services.
    pb::controlmessages::v1::MessageBase announcement() const;

    int kind() const { return kind_; }
    std::uint16_t port() const { return kind_ == 2 ? 5555 : 4444; }
    const std::vector<Service>& services() const { return services_; }
    // Safe to read while another thread announces.
    bool last_announced() const { return last_announced_.load(); }

  private:
    int kind_;
    std::vector<Service> services_;
    std::atomic<bool> last_announced_{false};
};

// The local host name (a buffer of 1024 bytes); a failure with an error code
// throws boost::system::system_error, one without gives an empty text.
std::string local_host_name();

} // namespace keldo::net::discover
