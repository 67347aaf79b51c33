// A component of a plugin library, made as the service makes it, that keeps
// the runnables the engine takes from it at initialize, so that a test can
// stop them again as the engine's runner does: it stops a runnable again and
// again until the runnable's job has ended, so a stop may reach a runnable
// after its start has returned, or before a start that never began.
#pragma once

#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"

#include "support/component/plugin_components.h"

#include <filesystem>
#include <memory>
#include <string>

namespace keldo::test
{

class Plugin_component_with_runnables final : public cmp::man::pimpl::Plugin_component
{
  public:
    Plugin_component_with_runnables(const std::filesystem::path& plugin,
                                    const cmp::Property_id_to_value_map* values)
        : Plugin_component(cmp::man::load_plugin_shared_library(plugin), values)
    {
    }

    // Every runnable's stop once more, the last first, as the runner's.
    void stop_runnables_again()
    {
        for (auto runnable = runnables_.rbegin(); runnable != runnables_.rend(); ++runnable)
            (*runnable)->stop();
    }
    std::size_t runnable_count() const { return runnables_.size(); }

  protected:
    Blocking_runnables create_blocking_runnables(const cmp::Component_context& context) override
    {
        runnables_ = Plugin_component::create_blocking_runnables(context);
        return runnables_;
    }

  private:
    Blocking_runnables runnables_;
};

// The build's plugin of that name under the instance id.
inline std::shared_ptr<Plugin_component_with_runnables>
create_plugin_with_runnables(const std::string& name, const std::string& instance_id,
                             const cmp::Property_id_to_value_map* values = nullptr)
{
    auto component = std::make_shared<Plugin_component_with_runnables>(plugin_path(name), values);
    set_value(*component, "instance_id", instance_id);
    return component;
}

} // namespace keldo::test
