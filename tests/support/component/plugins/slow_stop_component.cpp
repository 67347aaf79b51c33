// A fixture plugin whose component takes ten seconds to stop, so that a test
// can act while the service is shutting down.
#include "keldo/cmp/plg/plugin_export.h"

#include "keldo/log/logger.h"

#include <chrono>
#include <thread>

namespace keldo::test::plg
{

// Holds up a shutdown for a fixed time: stop() logs a line, sleeps on the calling thread and then
// reports success. It has no pipes, properties or runnables, so stopping is the only thing it
// does.
class Slow_stop_component : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    Slow_stop_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                        const keldo::cmp::Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        keldo::cmp::plg::refuse_stored_values(values, static_component_info());
    }

    static const keldo::cmp::Component_info& static_component_info()
    {
        static const keldo::cmp::Component_info info("keldo::test::plg::Slow_stop_component", {}, {},
                                                     keldo::cmp::message_processing_policy::Concurrent,
                                                     "Slow stop component", "Takes ten seconds to stop.", {},
                                                     "");
        return info;
    }
    const keldo::cmp::Component_info& get_component_info() const override { return static_component_info(); }

    bool stop() override
    {
        // Logged before the sleep, so that the line marks the start of the ten seconds; after it,
        // the line would only show that they are over.
        KELDO_LOG(Info, "Slow stop component: stopping.");
        // Nothing cuts this sleep short, so whoever calls stop() waits the full time.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        return true;
    }
};

} // namespace keldo::test::plg

KELDO_COMPONENT_PLUGIN(keldo::test::plg::Slow_stop_component)
