// Pipeline_base<T>: a Pipeline_base_impl that is also a runnable of kind T,
// keldo::run::Runnable or keldo::xtn::cap::run::Extension_runnable.
#pragma once

#include "keldo/ext/gst/impl/pipeline_base_impl.h"
#include "keldo/run/runnable.h"

#include <type_traits>

namespace keldo::ext::gst
{

// Non-blocking: start starts the loop thread and returns, stop ends and
// joins it. Whoever runs runnables (the thread pool, the component framework,
// an extension) can run a pipeline this way.
template <typename T> class Pipeline_base : public impl::Pipeline_base_impl, public T
{
    static_assert(std::is_base_of_v<keldo::run::Runnable, T>, "T must be a runnable");

  public:
    using impl::Pipeline_base_impl::Pipeline_base_impl;

    int type() const override { return keldo::run::Runnable::non_blocking; }
    void start() override { impl::Pipeline_base_impl::start(); }
    void stop() override { impl::Pipeline_base_impl::stop(); }
};

} // namespace keldo::ext::gst
