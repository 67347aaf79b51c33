/*
 * Presents the Vimba support as one extension with three capabilities: command line tools, camera
 * discovery and the grabber component. The two factories are made once in the constructor and
 * handed out as shared pointers, so callers work on the same objects that set_settings() updates.
 */
#include "vimba_extension.h"

#include "vimba_tools.h"

#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::vimba
{

Vimba_extension::Vimba_extension()
    : discoverers_(std::make_shared<Vimba_discoverer_factory>()),
      components_(std::make_shared<Vimba_component_factory>())
{
    // Each capability announced here is answered by methods below: the options by
    // options_description() and process(), the factories by their two getters.
    add_capability(cap::names::program_options());
    add_capability(cap::names::discoverer_factory());
    add_capability(cap::names::component_factory());
}

Vimba_extension::~Vimba_extension() = default;

void Vimba_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Vimba_extension::name() const
{
    return "keldo::xtn::vimba::Vimba_extension";
}

void Vimba_extension::set_settings(const boost::property_tree::ptree& settings)
{
    discoverers_->set_settings(settings);
    components_->set_settings(settings);
}

boost::program_options::options_description Vimba_extension::options_description()
{
    boost::program_options::options_description options("Vimba extension", 80, 40);
    add_vimba_options(options);
    return options;
}

std::optional<int> Vimba_extension::process(const boost::program_options::variables_map& variables)
{
    // The optional result is passed through unchanged, so the tool code alone decides whether
    // there is an exit code.
    return run_vimba_tool(variables);
}

std::shared_ptr<res::Discoverer_factory> Vimba_extension::discoverer_factory()
{
    return discoverers_;
}

std::shared_ptr<cap::cmp::Extension_component_factory> Vimba_extension::component_factory()
{
    return components_;
}

} // namespace keldo::xtn::vimba

KELDO_EXTENSION(keldo::xtn::vimba::Vimba_extension)
