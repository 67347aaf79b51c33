// Pipeline: the shared GStreamer pipeline that the Gst context runs, built
// from a completed definition on its loop thread and restarted by its base.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/ext/gst/retain_ptr.h"
#include "keldo/log/severity.h"
#include "keldo/run/runnable.h"

#include <boost/signals2/signal.hpp>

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
    // The elements added to the GStreamer pipeline by the last build.
    const std::vector<Retain_ptr<GstElement>>& held_elements() const { return held_elements_; }

    // Build failures (source "Init", one per text of the definition's errors)
    // and GStreamer's errors and warnings (source: the message's object).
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
};

} // namespace keldo::ext::gst::core::pipeline
