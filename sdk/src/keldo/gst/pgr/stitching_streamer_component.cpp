/*
 * Keeps one pipeline behind pipeline_mutex_, which start, stop and the periodic check take before
 * they touch the pointer. start and stop move the old pipeline out under the mutex and destroy it
 * after releasing it, so a slow shutdown does not hold up the check.
 */
#include "keldo/gst/pgr/stitching_streamer_component.h"

#include "keldo/run/simple_blocking_runnable.h"

namespace keldo::gst::pgr
{

Stitching_streamer_component::Stitching_streamer_component(const cmp::plg::Plugin_callback_data& callbacks)
    : Plugin_component_implementation(callbacks)
{
}

Stitching_streamer_component::~Stitching_streamer_component()
{
    // In a destructor the virtual call resolves to this class's stop, so an override in a derived
    // class does not run here.
    stop();
}

std::vector<run::Runnable*>
Stitching_streamer_component::create_blocking_runnables(const cmp::Component_context&)
{
    return {new run::Simple_blocking_runnable(
        [this]
        {
            const auto lock = lock_processing_shared();
            const std::lock_guard<std::mutex> held(pipeline_mutex_);
            if (pipeline_)
                pipeline_->tick();
        },
        0.1)};
}

bool Stitching_streamer_component::start()
{
    // Made before the swap, so when make_pipeline throws, the previous pipeline stays in place.
    auto next = make_pipeline();
    {
        const std::lock_guard<std::mutex> lock(pipeline_mutex_);
        pipeline_.swap(next);
    }
    // The previous run ends outside the lock: its main loop may take a while.
    next.reset();
    const std::lock_guard<std::mutex> lock(pipeline_mutex_);
    pipeline_->run();
    return true;
}

bool Stitching_streamer_component::stop()
{
    std::unique_ptr<Stitching_pipeline> current;
    {
        const std::lock_guard<std::mutex> lock(pipeline_mutex_);
        current = std::move(pipeline_);
    }
    current.reset();
    return true;
}

Output_sender Stitching_streamer_component::sender(const std::string& pipe)
{
    // The callback keeps a plain this and its own copy of the pipe name, so it must not be called
    // after the component is gone.
    return [this, pipe](std::shared_ptr<cmp::msg::Base_type_safe> message)
    { send_output_message(std::make_unique<cmp::msg::Base_type_safe_message>(std::move(message)), pipe); };
}

} // namespace keldo::gst::pgr
