// A fixture plugin whose component never returns from its stop (it waits for
// a wake-up that nobody gives), so that a test can see what the service does
// about a component that does not stop. It takes base_type_safe messages and
// could send them on, so that it can stand before a File Writer. Built with
// KELDO_TEST_STUCK_RELEASE, it stops, and never returns from its destructor
// instead, as a library's close that waits for good; with
// KELDO_TEST_SLOW_RELEASE its destructor takes nine seconds, as a close that
// flushes a slow device; with KELDO_TEST_STUCK_INITIALIZE it never returns
// from its initialize, as a library's open that waits for good.
#include "keldo/cmp/plg/plugin_export.h"

#include "keldo/log/logger.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace keldo::test::plg
{

class Stuck_stop_component : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    Stuck_stop_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                         const keldo::cmp::Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        keldo::cmp::plg::refuse_stored_values(values, static_component_info());
    }

    static const keldo::cmp::Component_info& static_component_info()
    {
        const keldo::cmp::Message_type_set types({keldo::cmp::message_type::base_type_safe()});
        static const keldo::cmp::Component_info info(
#if defined(KELDO_TEST_STUCK_RELEASE)
            "keldo::test::plg::Stuck_release_component",
#elif defined(KELDO_TEST_SLOW_RELEASE)
            "keldo::test::plg::Slow_release_component",
#elif defined(KELDO_TEST_STUCK_INITIALIZE)
            "keldo::test::plg::Stuck_initialize_component",
#else
            "keldo::test::plg::Stuck_stop_component",
#endif
            {{"input", keldo::cmp::Component_pipe(types, "Input", "Taken and dropped.")}},
            {{"output", keldo::cmp::Component_pipe(types, "Output", "Nothing comes out.")}},
            keldo::cmp::message_processing_policy::Concurrent, "Stuck stop component", "Never stops.", {},
            "");
        return info;
    }
    const keldo::cmp::Component_info& get_component_info() const override
    {
        return static_component_info();
    }

#if defined(KELDO_TEST_STUCK_RELEASE)
    ~Stuck_stop_component() override
    {
        KELDO_LOG(Info, "Stuck release component: releasing for ever.");
        wait_for_ever();
    }
#elif defined(KELDO_TEST_SLOW_RELEASE)
    ~Stuck_stop_component() override
    {
        KELDO_LOG(Info, "Slow release component: releasing for nine seconds.");
        std::this_thread::sleep_for(std::chrono::seconds(9));
    }
#elif defined(KELDO_TEST_STUCK_INITIALIZE)
    bool initialize(const keldo::cmp::Component_context&) override
    {
        KELDO_LOG(Info, "Stuck initialize component: initializing for ever.");
        wait_for_ever();
        return true;
    }
#else
    bool stop() override
    {
        KELDO_LOG(Info, "Stuck stop component: stopping for ever.");
        wait_for_ever();
        return true;
    }
#endif

  private:
    void wait_for_ever()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [] { return false; });
    }

    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace keldo::test::plg

KELDO_COMPONENT_PLUGIN(keldo::test::plg::Stuck_stop_component)
