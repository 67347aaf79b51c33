// The node "EASY_REQUEST": answers the requests that need no component or
// engine: GET_SERVICES (the SSH server and web builder next to the control
// port), GET_SYSTEM_GUID (the identity of this run) and GENERATE_KEYPAIR (a
// fresh RSA key pair as PEM texts).
#pragma once

#include "keldo/lyr/msg/sys/node.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <boost/program_options/variables_map.hpp>

#include <memory>
#include <string>

namespace keldo::lyr::msg::system_v2::pimpl
{

class Easy_requests_node
{
  public:
    // Reads "v2-ssh-server", "v2-ssh-server-endpoint", "v2-webbuilder" and
    // "v2-webbuilder-endpoint" once, prepares the services list from them and
    // joins the bus for GENERATE_KEYPAIR, GET_SYSTEM_GUID and GET_SERVICES.
    Easy_requests_node(std::shared_ptr<sys::Service_bus> bus,
                       const boost::program_options::variables_map& variables, std::string system_guid);
    ~Easy_requests_node();
    Easy_requests_node(const Easy_requests_node&) = delete;
    Easy_requests_node& operator=(const Easy_requests_node&) = delete;

    const sys::Node& node() const { return node_; }
    const pb::controlmessages::v1::GetServicesResponseMessage& services() const { return services_; }
    const std::string& system_guid() const { return system_guid_; }

  private:
    void handle(const sys::Message_ptr& message);

    sys::Node node_;
    pb::controlmessages::v1::GetServicesResponseMessage services_;
    std::string system_guid_;
};

} // namespace keldo::lyr::msg::system_v2::pimpl
