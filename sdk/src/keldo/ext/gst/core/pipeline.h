// Pipeline: the shared GStreamer pipeline that the Gst context runs, built
// from a completed definition on its loop thread and restarted by its base.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/ext/gst/retain_ptr.h"
#include "keldo/log/severity.h"
#include "keldo/run/runnable.h"

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::ext::gst::core::pipeline
{

class Pipeline_definition;

class BOOST_SYMBOL_VISIBLE Pipeline : public keldo::ext::gst::Pipeline_base<keldo::run::Runnable>
{
  public:
    // (severity, source, text); a subscriber's exception stays with the combiner.
    using Log_signal =
        boost::signals2::signal<void(keldo::log::Severity, const std::string&, const std::string&),
                                keldo::detail::Catching_combiner<void>>;

    // The definition stays its owner's (the context's configuration) and must
    // outlive the pipeline. GStreamer names the pipeline element.
    Pipeline(Pipeline_definition& definition, int max_retries);
    // Stops, disconnects every subscriber, releases the held elements.
    ~Pipeline() override;

    Pipeline_definition& definition() const { return *definition_; }

    // Starts the loop thread, which builds the pipeline (see wait_for_build).
    void start() override;
    // Whether the build of the loop thread that the last start began made the
    // pipeline, once known; nothing when the build has not ended within the
    // bound.
    std::optional<bool> wait_for_build(std::chrono::milliseconds bound);
    // The elements added to the GStreamer pipeline by the last build.
    const std::vector<Retain_ptr<GstElement>>& held_elements() const { return held_elements_; }

    // Build failures: source "Init", once per distinct text of the
    // definition's errors.
    // GStreamer's own errors and warnings go to the service log from the base.
    Log_signal log_signal;

  protected:
    // Adds every element of the definition, makes the pads and links them.
    bool build() override;
    // Removes the elements again; a later start builds afresh.
    void teardown() override;
    void on_stop() override;
    bool on_state_changed(GstMessage* message) override;
    bool on_error(GstMessage* message) override;
    bool on_warning(GstMessage* message) override;
    bool on_eos(GstMessage* message) override;
    bool on_need_context(GstMessage* message) override;

  private:
    Pipeline_definition* definition_;
    std::vector<Retain_ptr<GstElement>> held_elements_;
    std::vector<std::pair<Retain_ptr<GstElement>, gulong>> pad_added_handlers_;
    std::mutex build_mutex_;
    std::condition_variable build_changed_;
    std::optional<bool> built_;
};

} // namespace keldo::ext::gst::core::pipeline
