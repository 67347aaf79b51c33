// The frame of a Ladybug stitching streamer component (Tarsier, Pangolin):
// each start makes a new Stitching_pipeline and runs it in place of the one
// before, stop drops it, and a blocking runnable runs its camera-response
// check every 0.1 s; each encoded panorama leaves its output pipe as a
// BaseType message.
#pragma once

#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/gst/pgr/stitching_pipeline.h"

#include <boost/config.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::gst::pgr
{

class BOOST_SYMBOL_VISIBLE Stitching_streamer_component : public cmp::plg::Plugin_component_implementation
{
  public:
    explicit Stitching_streamer_component(const cmp::plg::Plugin_callback_data& callbacks);
    ~Stitching_streamer_component() override;

    std::vector<run::Runnable*> create_blocking_runnables(const cmp::Component_context& context) override;
    bool start() override;
    bool stop() override;

  protected:
    // The pipeline of this start, built from the settings read at initialize.
    virtual std::unique_ptr<Stitching_pipeline> make_pipeline() = 0;
    // Sends an encoded frame on the pipe.
    Output_sender sender(const std::string& pipe);

  private:
    // The runnable's tick and the replacement of the pipeline.
    std::mutex pipeline_mutex_;
    std::unique_ptr<Stitching_pipeline> pipeline_;
};

} // namespace keldo::gst::pgr
