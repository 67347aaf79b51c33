// Every node that a System V2 layer owns, in the order of their creation;
// they go in the reverse order, so the endpoints leave first.
#pragma once

#include "keldo/lyr/msg/sys/bridge_nodes.h"
#include "keldo/lyr/msg/sys/discoverable_system_node.h"
#include "keldo/lyr/msg/sys/network_service.h"
#include "keldo/lyr/msg/sys/ping_service_node.h"
#include "keldo/lyr/msg/sys/serial_service.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/lyr/msg/system_v2/component_manager_node.h"
#include "keldo/lyr/msg/system_v2/data_content_node.h"
#include "keldo/lyr/msg/system_v2/device_discovery_node.h"
#include "keldo/lyr/msg/system_v2/easy_requests_node.h"
#include "keldo/lyr/msg/system_v2/events_service.h"
#include "keldo/lyr/msg/system_v2/extension_provider_node.h"
#include "keldo/lyr/msg/system_v2/file_system_manager_node.h"
#include "keldo/lyr/msg/system_v2/rpc_node.h"
#include "keldo/lyr/msg/system_v2/scheduler_engine_node.h"
#include "keldo/lyr/msg/system_v2/state_dependent_program_options_node.h"
#include "keldo/lyr/msg/system_v2/system_catalog_node.h"

#include <memory>

namespace keldo::lyr::msg::system_v2
{

struct Service_nodes
{
    std::shared_ptr<sys::pimpl::Discoverable_system_node> discoverable_system_node;
    std::unique_ptr<pimpl::Events_service> events_service;
    std::unique_ptr<pimpl::State_dependent_program_options_node> state_dependent_options_node;
    std::unique_ptr<Component_manager_node> component_manager_node;
    std::unique_ptr<Scheduler_engine_node> scheduler_engine_node;
    std::unique_ptr<pimpl::Device_discovery_node> device_discovery_node;
    std::unique_ptr<File_system_manager_node> file_system_node;
    std::unique_ptr<pimpl::Data_content_node> data_content_node;
    std::unique_ptr<pimpl::System_catalog_node> system_catalog_node;
    std::unique_ptr<pimpl::Easy_requests_node> easy_requests_node;
    std::unique_ptr<Extension_provider_node> extension_provider_node;
    std::unique_ptr<pimpl::Rpc_node> rpc_node;
    std::unique_ptr<sys::pimpl::Ping_service_node> ping_node;
    std::shared_ptr<sys::Network_processor_node> network_processor_node;
    std::unique_ptr<sys::pimpl::Network_service> network_service;
    sys::pimpl::Bridge_pair network_bridges;
    std::shared_ptr<sys::pimpl::Serial_processor_node> serial_processor_node;
    std::unique_ptr<sys::pimpl::Serial_service> serial_service;
    sys::pimpl::Bridge_pair serial_bridges;
    // Connections to the layer's signal, released before the nodes.
    std::vector<boost::signals2::scoped_connection> layer_connections;
};

} // namespace keldo::lyr::msg::system_v2
