#include "keldo/xtn/man/capability_managers.h"

#include "keldo/exception.h"
#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/rec/recording_manager.h"
#include "keldo/xtn/capability_names.h"

namespace keldo::xtn::man
{

namespace po = boost::program_options;

namespace
{
template <typename Interface>
std::vector<Interface*> collect_interfaces(const Extension_list& extensions,
                                           const std::string& capability_name, const std::string& log_name)
{
    std::vector<Interface*> interfaces;
    for (const auto& view : collect_capability<Interface>(extensions, capability_name, log_name))
    {
        interfaces.push_back(view.capability);
    }
    return interfaces;
}

// A setter manager over the extensions that want the singleton T, handed to
// them through their interface's setter.
template <typename Interface, typename T, typename Setter>
Setter_manager make_setter_manager(const Extension_list& extensions, const std::string& capability_name,
                                   const std::string& log_name, Setter setter)
{
    auto interfaces = collect_interfaces<Interface>(extensions, capability_name, log_name);
    return Setter_manager(
        [interfaces = std::move(interfaces), setter]
        {
            const std::shared_ptr<T> singleton = T::instance();
            if (!singleton)
            {
                throw Invalid_pointer();
            }
            for (auto* capability : interfaces)
            {
                (capability->*setter)(singleton);
            }
        });
}
} // namespace

Program_options_manager::Program_options_manager(const Extension_list& extensions)
    : interfaces_(collect_interfaces<cap::po::Extension_with_program_options>(
          extensions, cap::names::program_options(), "Extension program options manager"))
{
}

void Program_options_manager::add_options(po::options_description& description) const
{
    for (auto* capability : interfaces_)
    {
        description.add(capability->options_description());
    }
}

std::optional<int> Program_options_manager::process(const po::variables_map& variables) const
{
    for (auto* capability : interfaces_)
    {
        if (auto code = capability->process(variables))
        {
            return code;
        }
    }
    return std::nullopt;
}

Setter_bundle::Setter_bundle(const Extension_list& extensions)
{
    managers_.push_back(make_setter_manager<cap::st::auth::Extension_with_credentials_manager_subject,
                                            res::Credentials_manager_subject>(
        extensions, cap::names::credentials_manager_subject(),
        "Extension credentials manager subject manager",
        &cap::st::auth::Extension_with_credentials_manager_subject::set_credentials_manager_subject));
    managers_.push_back(make_setter_manager<cap::st::cuda::Extension_with_cuda_context_provider,
                                            ext::cuda::ent::Context_provider>(
        extensions, cap::names::cuda_context_provider(), "Extension cuda context provider manager",
        &cap::st::cuda::Extension_with_cuda_context_provider::set_cuda_context_provider));
    managers_.push_back(
        make_setter_manager<cap::st::rec::Extension_with_recording_manager, util::rec::Recording_manager>(
            extensions, cap::names::recording_manager(), "Extension recording manager manager",
            &cap::st::rec::Extension_with_recording_manager::set_recording_manager));
    managers_.push_back(
        make_setter_manager<cap::st::app::Extension_with_application_info, util::app::Application_info>(
            extensions, cap::names::application_info(), "Extension application info manager",
            &cap::st::app::Extension_with_application_info::set_application_info));
}

void Setter_bundle::install() const
{
    for (const auto& manager : managers_)
    {
        manager.install();
    }
}

void reset_credentials_on_unload()
{
    if (res::Credentials_manager_subject::use_count() == 0)
    {
        return;
    }
    const auto subject = res::Credentials_manager_subject::instance();
    subject->signal().disconnect(res::Data_origin::Extension);
    auto access = subject->write(static_cast<res::Credentials_manager_change_event>(0));
    access.get() = auth::Credentials_manager();
}

Discoverer_manager::Discoverer_manager(const Extension_list& extensions)
    : factories_(collect_capability_objects<cap::disco::Extension_with_discoverer_factory>(
          extensions, cap::names::discoverer_factory(), "Extension discoverer manager", "discoverer factory",
          [](cap::disco::Extension_with_discoverer_factory& owner) { return owner.discoverer_factory(); }))
{
}

std::vector<std::shared_ptr<res::Discoverer>> Discoverer_manager::create_discoverers() const
{
    std::vector<std::shared_ptr<res::Discoverer>> discoverers;
    for (const auto& factory : factories_)
    {
        auto made = factory->create_discoverers();
        discoverers.insert(discoverers.end(), made.begin(), made.end());
    }
    return discoverers;
}

Runnable_manager::Runnable_manager(const Extension_list& extensions)
{
    for (auto& factory : collect_capability_objects<cap::run::Extension_with_runnable_factory>(
             extensions, cap::names::runnable_factory(), "Extension runnable manager", "runnable factory",
             [](cap::run::Extension_with_runnable_factory& owner) { return owner.runnable_factory(); }))
    {
        entries_.push_back({std::move(factory), {}});
    }
}

std::vector<std::shared_ptr<cap::run::Extension_runnable>>
Runnable_manager::runnables(const Predicate& predicate)
{
    std::vector<std::shared_ptr<cap::run::Extension_runnable>> chosen;
    for (auto& entry : entries_)
    {
        const std::uint32_t count = entry.factory->count();
        entry.cache.resize(count);
        for (std::uint32_t index = 0; index < count; ++index)
        {
            auto& slot = entry.cache[index];
            if (!slot)
            {
                slot = entry.factory->create(index);
            }
            if (!slot)
            {
                KELDO_LOG(Error, "Unable to get valid extension runnable from factory.");
                continue;
            }
            if (predicate(*slot))
            {
                chosen.push_back(slot);
            }
        }
    }
    return chosen;
}

} // namespace keldo::xtn::man
