#include "keldo/lyr/msg/system_v2/system_catalog_node.h"

#include "keldo/build_info.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/system_type.h"
#include "keldo/util/app/application_info.h"

namespace keldo::lyr::msg::system_v2
{

namespace v1 = pb::controlmessages::v1;

v1::SystemCatalog make_system_catalog()
{
    v1::SystemCatalog catalog;
    catalog.set_name("system-catalog");
    catalog.set_system_name(system_version_table().storage_text(
        static_cast<Enum_info::value_type>(System_version::System_v2_dusty_delta)));
    for (auto& interface : list_network_interfaces())
        *catalog.add_networkinterfaces() = std::move(interface);
    auto& build = *catalog.mutable_sdk_version();
    const auto& version = sdk_version();
    build.mutable_version()->set_major_version(version.major);
    build.mutable_version()->set_minor_version(version.minor);
    build.mutable_version()->set_patch_version(version.patch);
    build.set_branch(build_branch());
    build.set_commit_id(build_commit_id());
    build.set_commit_date(commit_time_text(build_commit_time()));
    // The same text names this machine's folder of CURVE keys.
    catalog.set_hardware_id(util::app::this_machine_identifier());
    return catalog;
}

namespace pimpl
{

System_catalog_node::System_catalog_node(std::shared_ptr<sys::Service_bus> bus)
    : node_("SYSTEM_CATALOG", std::move(bus), {v1::GET_SYSTEM_CATALOG},
            [this](const sys::Message_ptr& message) { handle(message); })
{
}

System_catalog_node::~System_catalog_node()
{
    node_.detach();
}

void System_catalog_node::handle(const sys::Message_ptr& message)
{
    if (message->is_response)
        return;
    {
        auto control = message->message->write();
        if (!pb::controlmessages::awaits_response(*control) ||
            control->request().type() != v1::GET_SYSTEM_CATALOG)
            return;
        auto& response = pb::controlmessages::make_response(*control);
        *response.MutableExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse)
             ->mutable_catalog() = make_system_catalog();
    }
    node_.reply(message);
}

} // namespace pimpl
} // namespace keldo::lyr::msg::system_v2
