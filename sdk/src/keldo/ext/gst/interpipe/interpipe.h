// Interpipe: one half of the bridge between the component pipeline and the
// other GStreamer pipelines of this process, in a small pipeline of its own.
// The sink side turns pushed messages into buffers of the interpipe node
// "<name>_sink"; the source side listens to the node "<name>_src" and turns
// every sample into a message on message_signal.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/run/runnable.h"

#include <boost/config.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::ext::gst::interpipe
{

class BOOST_SYMBOL_VISIBLE Interpipe : public Pipeline_base<keldo::run::Runnable>
{
  public:
    static constexpr std::int32_t sink_side = 0;
    static constexpr std::int32_t source_side = 1;
    // Messages that may wait for the appsrc.
    static constexpr std::size_t waiting_limit = 120;

    using Message = std::shared_ptr<keldo::cmp::msg::Base_type_safe>;
    using Message_signal =
        boost::signals2::signal<void(const Message&), keldo::detail::Catching_combiner<void>>;

    // No element exists until the loop thread builds the pipeline. The
    // stream indices text goes unchanged into every output message; the data
    // index chooses the Data entry whose Buffer a push sends.
    Interpipe(std::int32_t mode, std::string name, std::string stream_indices, std::int32_t data_index);
    // Stops the pipeline before anything its threads use goes.
    ~Interpipe() override;

    // Sink side, on the owner's thread (the owner serialises the calls).
    // Takes the caps once from the first message whose first Data entry has
    // convertible metadata, admits the message into the waiting queue unless
    // it is full, and pushes the oldest waiting message, without a copy,
    // while the appsrc wants data. True when the message was admitted.
    bool push(Message message);

    // Source side: one emission per sample, on the appsink's streaming thread.
    Message_signal message_signal;
    // Source side: whether the interpipesrc is playing, that is listening to
    // its node; samples sent into the node before that are not received.
    bool listening() const;

    std::int32_t mode() const { return mode_; }
    const std::string& name() const { return name_; }
    std::size_t waiting() const;

  protected:
    bool build() override;
    void teardown() override;

  private:
    void build_sink_side();
    void build_source_side();
    static void sv_need_data(GstElement* element, guint length, gpointer self);
    static void sv_enough_data(GstElement* element, gpointer self);
    static GstFlowReturn sv_new_sample(GstElement* element, gpointer self);

    const std::int32_t mode_;
    const std::string name_;
    const std::string stream_indices_;
    const std::int32_t data_index_;
    // Guards the elements, the caps flag, the waiting queue and the dropping flag.
    mutable std::mutex mutex_;
    Retain_ptr<GstElement> appsrc_;
    Retain_ptr<GstElement> sink_queue_;
    Retain_ptr<GstElement> interpipesink_;
    Retain_ptr<GstElement> interpipesrc_;
    Retain_ptr<GstElement> source_queue_;
    Retain_ptr<GstElement> appsink_;
    bool caps_set_ = false;
    bool built_ = false;
    bool dropping_ = false;
    std::deque<Message> waiting_;
    // Written by the appsrc's signals on GStreamer's threads.
    std::atomic<bool> enough_data_{false};
};

} // namespace keldo::ext::gst::interpipe
