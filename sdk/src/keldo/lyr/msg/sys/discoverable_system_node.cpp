/*
 * Announces this system to clients that search for it over UDP. The constructor reads the options
 * on which all later calls rely; on_layer_event reports the endpoint over the bus, and serve binds
 * that endpoint and blocks in the io_context. The context is shared with stop and the destructor,
 * which end serve by stopping it.
 */
#include "keldo/lyr/msg/sys/discoverable_system_node.h"

#include "keldo/cmp/rpc_request.h"
#include "keldo/cmp/system_services.h"
#include "keldo/log/logger.h"
#include "keldo/run/runnable_wrapper_with_type.h"
#include "keldo/system_type.h"
#include "keldo/util/app/application_info.h"

namespace keldo::lyr::msg::sys::pimpl
{

Discoverable_system_node::Discoverable_system_node(Options options,
                                                   const boost::program_options::variables_map& variables,
                                                   std::string control_url, std::string system_guid,
                                                   std::shared_ptr<Service_bus> bus, bool curve_on)
    : options_(std::move(options)), control_url_(std::move(control_url)),
      system_guid_(std::move(system_guid)), bus_(std::move(bus)), curve_on_(curve_on)
{
    options_.discovery.read(variables);
    options_.name.read(variables);
    options_.webbuilder_endpoint.read(variables);
    options_.webbuilder.read(variables);
    options_.endpoint.read(variables);
}

Discoverable_system_node::~Discoverable_system_node()
{
    context_.stop();
}

void Discoverable_system_node::on_layer_event(Layer_event event)
{
    // The bus may be null; the node then skips the query and can still serve.
    if (event != Layer_event::Nodes_created || !bus_)
        return;
    auto query = make_bus_message(make_message_handle(cmp::make_resource_manager_query(
        "keldo::lyr::msg::sys::pimpl::Discoverable_system_node", endpoint(), 65541, 0)));
    bus_->send(Message_type_extractor()(query), query, 0);
}

std::shared_ptr<run::Runnable> Discoverable_system_node::runnable()
{
    // The runnable shares ownership of the node, so the node must already be held by a shared_ptr
    // when this is called; a call from the constructor would throw.
    return std::make_shared<
        run::Runnable_wrapper_with_type<std::shared_ptr<Discoverable_system_node>, run::Runnable::blocking>>(
        shared_from_this());
}

net::discover::Discoverable::System Discoverable_system_node::describe() const
{
    auto system = cmp::make_discovered_system(control_url_, static_cast<std::int32_t>(own_system_version),
                                              system_guid_);
    if (options_.webbuilder.value() == po::Enable_option::on)
        cmp::add_webbuilder_services(system, options_.webbuilder_endpoint.value(), true);
    system.set_hardware_id(util::app::this_machine_identifier());
    // Any CURVE set-up counts, the default key path or a key file of its own:
    // a client must know that the control socket needs a key.
    if (curve_on_ && system.services_size() > 0)
        system.mutable_services(0)->add_security("curve");
    // Only a name that was given replaces the one already in the description.
    if (options_.name.given())
        system.set_name(options_.name.value());
    return system;
}

void Discoverable_system_node::serve()
{
    try
    {
        // The description is built once here, so it stays the same for the whole run.
        net::discover::Discoverable discoverable(context_, net::services::udp_endpoint_from_url(endpoint()),
                                                 describe());
        discoverable.start();
        KELDO_LOG(Debug, "Discoverable on " + endpoint());
        // Blocks until stop. A stopped io_context stays stopped until it is restarted, which this
        // class does not do, so a stop that comes before this line still makes run return at once.
        context_.run();
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Warning, std::string("Exception while starting discoverable: ") + e.what());
    }
}

void Discoverable_system_node::stop()
{
    context_.stop();
}

} // namespace keldo::lyr::msg::sys::pimpl
