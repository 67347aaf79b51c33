// Gst_pipeline: a private GStreamer pipeline parsed from the launch
// description of a Pipeline_config, whose head is the application source
// "videosrc". Frames handed to it wait in a bounded queue and go into
// "videosrc", one per hand-over and without copying, while it wants data.
#pragma once

#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/ext/gst/pipeline/pipeline_config.h"
#include "keldo/run/runnable.h"

#include <boost/config.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::ext::gst::pipeline
{

class BOOST_SYMBOL_VISIBLE Gst_pipeline : public Pipeline_base<keldo::run::Runnable>
{
  public:
    // Frames that may wait; a frame that finds the queue full is dropped.
    static constexpr std::size_t queue_limit = 60;
    using Sample_handler = std::function<void(GstElement* appsink)>;

    // Restart budget 5; registers push as the configuration's push entry. A
    // null configuration throws keldo::Invalid_pointer.
    Gst_pipeline(const std::string& name, std::shared_ptr<Pipeline_config> config);
    // Stops first, so that no buffer that wraps a frame outlives the pipeline
    // unreleased, then unregisters the push entry.
    ~Gst_pipeline() override;

    // Takes one frame (component thread). Discarded until the loop thread
    // has built the pipeline and after its loop ended; otherwise queued
    // (dropped when 60 wait, with one Warning per episode and one Info when
    // the queue takes frames again) and, unless "videosrc" has said it has
    // enough, pushed. Frames queued while it had enough are dropped once it
    // wants data again, so that the newest frame is pushed.
    void push(Frame frame);

    // Called from the "new-sample" signal of the element named "_appsink".
    void set_new_sample_handler(Sample_handler handler);

    std::size_t queued() const;
    bool built() const { return built_; }

  protected:
    bool build() override;
    void teardown() override;
    void on_stop() override;

  private:
    static void sv_need_data(GstElement* element, guint length, gpointer self);
    static void sv_enough_data(GstElement* element, gpointer self);
    static GstFlowReturn sv_new_sample(GstElement* element, gpointer self);
    static void sv_release(gpointer frame);

    std::shared_ptr<Pipeline_config> config_;
    std::deque<Frame> queue_;
    // Written by GStreamer's threads and the loop thread, read by push.
    std::atomic<bool> enough_{false};
    std::atomic<bool> dropping_{false};
    std::atomic<bool> built_{false};
    // Guards the elements below and the handler.
    mutable std::mutex mutex_;
    Retain_ptr<GstElement> bin_;
    Retain_ptr<GstElement> videosrc_;
    Retain_ptr<GstElement> appsink_;
    Sample_handler sample_handler_;
};

} // namespace keldo::ext::gst::pipeline
