#include "obscape_extension.h"

#include "obscape_component.h"
#include "obscape_discoverer.h"
#include "obscape_service.h"

#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::obscape
{

Obscape_extension::Obscape_extension()
    : discoverers_(std::make_shared<Obscape_discoverer_factory>()),
      components_(std::make_shared<Obscape_component_factory>())
{
    add_capability(cap::names::credentials_manager_subject());
    add_capability(cap::names::discoverer_factory());
    add_capability(cap::names::component_factory());
}

Obscape_extension::~Obscape_extension()
{
    components_.reset();
    discoverers_.reset();
}

void Obscape_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Obscape_extension::name() const
{
    return "keldo::xtn::obscape::Obscape_extension";
}

void Obscape_extension::set_settings(const boost::property_tree::ptree& settings)
{
    discoverers_->set_settings(settings);
    components_->set_settings(settings);
    set_service_settings(settings);
}

void Obscape_extension::set_credentials_manager_subject(
    const std::shared_ptr<res::Credentials_manager_subject>& subject)
{
    obscape::set_credentials_manager_subject(subject);
}

std::shared_ptr<res::Discoverer_factory> Obscape_extension::discoverer_factory()
{
    return discoverers_;
}

std::shared_ptr<cap::cmp::Extension_component_factory> Obscape_extension::component_factory()
{
    return components_;
}

} // namespace keldo::xtn::obscape

KELDO_EXTENSION(keldo::xtn::obscape::Obscape_extension)
