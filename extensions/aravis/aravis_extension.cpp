/*
 * Ties the extension's parts together: one options object and one Aravis context are created here
 * and shared with the factories that the host asks for. Settings written later reach discovery
 * through that shared options object, while command-line variables go straight to the tool runner.
 */
#include "aravis_extension.h"

#include "aravis_tools.h"

#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::aravis
{

std::shared_ptr<cap::run::Extension_runnable> Aravis_runnable_factory::create(std::uint32_t)
{
    return std::make_shared<Aravis_runnable>();
}

// Members are initialized in their declaration order, so options_ and context_ must stay declared
// ahead of the factories that copy them; otherwise those would copy pointers not yet constructed.
Aravis_extension::Aravis_extension()
    : options_(std::make_shared<Aravis_options>()), context_(std::make_shared<ext::aravis::Aravis_context>()),
      runnables_(std::make_shared<Aravis_runnable_factory>()),
      discoverers_(std::make_shared<Aravis_discoverer_factory>(options_, context_)),
      components_(std::make_shared<Aravis_component_factory>(options_))
{
    add_capability(cap::names::program_options());
    add_capability(cap::names::runnable_factory());
    add_capability(cap::names::discoverer_factory());
    add_capability(cap::names::component_factory());
}

Aravis_extension::~Aravis_extension() = default;

void Aravis_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Aravis_extension::name() const
{
    return "keldo::xtn::aravis::Aravis_extension";
}

void Aravis_extension::set_settings(const boost::property_tree::ptree& settings)
{
    // Changes the existing object rather than replacing it, since the factories keep their own
    // pointers to it.
    options_->set_settings(settings);
}

boost::program_options::options_description Aravis_extension::options_description()
{
    boost::program_options::options_description options("Aravis, Genicam (USB3/GigE Vision) extension", 80,
                                                        40);
    add_aravis_options(options);
    return options;
}

std::optional<int> Aravis_extension::process(const boost::program_options::variables_map& variables)
{
    return run_aravis_tool(variables);
}

std::shared_ptr<cap::run::Extension_runnable_factory> Aravis_extension::runnable_factory()
{
    return runnables_;
}

std::shared_ptr<res::Discoverer_factory> Aravis_extension::discoverer_factory()
{
    return discoverers_;
}

std::shared_ptr<cap::cmp::Extension_component_factory> Aravis_extension::component_factory()
{
    return components_;
}

} // namespace keldo::xtn::aravis

// Stands outside the namespace, hence the fully qualified class name.
KELDO_EXTENSION(keldo::xtn::aravis::Aravis_extension)
