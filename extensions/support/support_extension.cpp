#include "support_extension.h"

#include "keldo/cmp/component_keyword.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::support
{

namespace
{
// A head wearing a headset with a microphone.
const char* const support_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill-rule="evenodd" clip-rule="evenodd">)svg"
    R"svg(<path fill="#ffffff" d="M12 2a8 8 0 0 0-8 8v3a2 2 0 0 0 2 2h1v-6H6v-1a6 6 0 0 1 12 0v1h-1v6h1v1a2 2 0 0 1-2 2h-2v2h2)svg"
    R"svg(a4 4 0 0 0 4-4v-1a2 2 0 0 0 2-2v-3a8 8 0 0 0-8-8zM12 7a3.5 3.5 0 1 0 0 7a3.5 3.5 0 1 0 0-7z"/></svg>)svg";
} // namespace

const cmp::Component_info& Support_component::static_component_info()
{
    static const cmp::Component_info info(
        "keldo::xtn::support::Support_component", {}, {}, 2, "Support",
        "The Support component indicates a support agreement with Keldo Works.",
        {cmp::Component_keyword::discovery_only()}, support_icon);
    return info;
}

std::vector<cmp::Component_info> Support_component_factory::component_infos()
{
    return {Support_component::static_component_info()};
}

std::shared_ptr<cmp::Component>
Support_component_factory::create_component(const std::string& type_id,
                                            const cmp::Property_id_to_value_map* values)
{
    if (type_id != Support_component::static_component_info().type_name())
        return nullptr;
    return std::make_shared<Support_component>(values);
}

Support_extension::Support_extension() : factory_(std::make_shared<Support_component_factory>())
{
    add_capability(cap::names::component_factory());
}

void Support_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Support_extension::name() const
{
    return "keldo::xtn::support::Support_extension";
}

void Support_extension::set_settings(const boost::property_tree::ptree& settings)
{
    factory_->set_settings(settings);
}

std::shared_ptr<cap::cmp::Extension_component_factory> Support_extension::component_factory()
{
    return factory_;
}

} // namespace keldo::xtn::support

KELDO_EXTENSION(keldo::xtn::support::Support_extension)
