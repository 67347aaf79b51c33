#include "docker_extension.h"

#include "docker_component.h"
#include "docker_discoverer.h"

#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::docker
{

Docker_extension::Docker_extension()
    : discoverers_(std::make_shared<Docker_discoverer_factory>()),
      components_(std::make_shared<Docker_component_factory>())
{
    add_capability(cap::names::program_options());
    add_capability(cap::names::discoverer_factory());
    add_capability(cap::names::component_factory());
}

Docker_extension::~Docker_extension() = default;

void Docker_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Docker_extension::name() const
{
    return "keldo::xtn::docker::Docker_extension";
}

void Docker_extension::set_settings(const boost::property_tree::ptree&) {}

boost::program_options::options_description Docker_extension::options_description()
{
    return boost::program_options::options_description("Docker extension", 80, 40);
}

std::optional<int> Docker_extension::process(const boost::program_options::variables_map&)
{
    return std::nullopt;
}

std::shared_ptr<res::Discoverer_factory> Docker_extension::discoverer_factory()
{
    return discoverers_;
}

std::shared_ptr<cap::cmp::Extension_component_factory> Docker_extension::component_factory()
{
    return components_;
}

} // namespace keldo::xtn::docker

KELDO_EXTENSION(keldo::xtn::docker::Docker_extension)
