// The managers that collect one capability from the loaded extensions and do
// with it what the capability means. Each is a plain value built from the
// extension manager's list; it must be gone before the extensions are.
#pragma once

#include "keldo/log/logger.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/cap/st/app/extension_with_application_info.h"
#include "keldo/xtn/cap/st/auth/extension_with_credentials_manager_subject.h"
#include "keldo/xtn/cap/st/cuda/extension_with_cuda_context_provider.h"
#include "keldo/xtn/cap/st/rec/extension_with_recording_manager.h"
#include "keldo/xtn/extension.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::res
{
class Discoverer;
class Discoverer_factory;
} // namespace keldo::res

namespace keldo::xtn::man
{

using Extension_list = std::vector<std::shared_ptr<Extension>>;

// An extension and the same object seen as one capability interface; valid
// while the extension manager holds the extension.
template <typename Interface> struct Capability_view
{
    Extension* extension;
    Interface* capability;
};

// The extensions that list the capability, seen as its interface, in list
// order. One that lists the name but is not of the interface is logged at
// Error under the manager's log name and skipped.
template <typename Interface>
std::vector<Capability_view<Interface>> collect_capability(const Extension_list& extensions,
                                                           const std::string& capability_name,
                                                           const std::string& log_name)
{
    std::vector<Capability_view<Interface>> views;
    for (const auto& extension : extensions)
    {
        if (!extension || !extension->has_capability(capability_name))
        {
            continue;
        }
        auto* capability = dynamic_cast<Interface*>(extension.get());
        if (capability == nullptr)
        {
            log::log_message(
                log::Severity::Error,
                log::join_with_colon(log_name, format("Unable to get capability '%s' from extension '%s'.",
                                                      capability_name, extension->name())
                                                   .text));
            continue;
        }
        views.push_back({extension.get(), capability});
    }
    return views;
}

// What each extension listing the capability hands out through the getter
// (called with its interface), in list order. Beside collect_capability's
// skips, an extension whose object is empty is logged at Error under the log
// name ("Unable to get valid <what> from extension '<name>'.") and skipped.
template <typename Interface, typename Getter>
auto collect_capability_objects(const Extension_list& extensions, const std::string& capability_name,
                                const std::string& log_name, const std::string& what, Getter get)
    -> std::vector<decltype(get(std::declval<Interface&>()))>
{
    std::vector<decltype(get(std::declval<Interface&>()))> objects;
    for (const auto& view : collect_capability<Interface>(extensions, capability_name, log_name))
    {
        auto object = get(*view.capability);
        if (!object)
        {
            log::log_message(
                log::Severity::Error,
                log::join_with_colon(log_name, format("Unable to get valid %s from extension '%s'.", what,
                                                      view.extension->name())
                                                   .text));
            continue;
        }
        objects.push_back(std::move(object));
    }
    return objects;
}

// "program_options": the extensions' option groups and their processing.
class Program_options_manager
{
  public:
    explicit Program_options_manager(const Extension_list& extensions);

    // Adds each extension's group, in extension order, after the groups present.
    void add_options(boost::program_options::options_description& description) const;
    // The first exit code an extension returns; later extensions are not asked.
    std::optional<int> process(const boost::program_options::variables_map& variables) const;

  private:
    std::vector<cap::po::Extension_with_program_options*> interfaces_;
};

// Hands one host singleton to the extensions that ask for it.
class Setter_manager
{
  public:
    // Runs once per installation: obtains the singleton (keldo::Invalid_pointer
    // when there is none) and hands it to every collected extension.
    using Install = std::function<void()>;

    explicit Setter_manager(Install install) : install_(std::move(install)) {}
    void install() const { install_(); }

  private:
    Install install_;
};

// The setter managers, built (and so logging) and installed together.
class Setter_bundle
{
  public:
    explicit Setter_bundle(const Extension_list& extensions);
    void install() const;

  private:
    std::vector<Setter_manager> managers_;
};

// The slot of the extension manager's unload signal: empties the host's
// credentials store and drops its extension observers, so that nothing of an
// extension's code is reached after its library goes. Creates nothing.
void reset_credentials_on_unload();

// "discoverer_factory": the device discoverers of every extension's factory.
class Discoverer_manager
{
  public:
    explicit Discoverer_manager(const Extension_list& extensions);

    // Every factory's discoverers, in factory order and then in the factory's order.
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() const;

  private:
    std::vector<std::shared_ptr<res::Discoverer_factory>> factories_;
};

// "runnable_factory": every factory's runnables, each made once per index and
// kept for later calls.
class Runnable_manager
{
  public:
    using Predicate = std::function<bool(const cap::run::Extension_runnable&)>;

    explicit Runnable_manager(const Extension_list& extensions);

    // The runnables that the predicate chooses, in factory and index order.
    std::vector<std::shared_ptr<cap::run::Extension_runnable>> runnables(const Predicate& predicate);

  private:
    struct Entry
    {
        std::shared_ptr<cap::run::Extension_runnable_factory> factory;
        std::vector<std::shared_ptr<cap::run::Extension_runnable>> cache;
    };
    std::vector<Entry> entries_;
};

} // namespace keldo::xtn::man
