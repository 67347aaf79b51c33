// The decoding pipeline behind GStreamer video items: one branch
//   gstkeldobasetypesrc ! queue ! decodebin ! glsinkbin sink=qmlglsink
// per item, added and removed while the pipeline runs. Branch changes are
// tasks that run in the pipeline's loop thread when the pipeline reaches
// READY (adding) or passes READY towards NULL (removing).
#pragma once

#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/ext/gst/retain_ptr.h"
#include "keldo/run/runnable.h"

#include <boost/config.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QQuickItem;

namespace keldo::gui::qml
{

// A lock-free stack of at most 64 waiting tasks: a fixed pool of nodes with a
// free list, both heads tagged against ABA. Any thread pushes; pops come from
// one thread at a time.
class Task_stack
{
  public:
    static constexpr std::uint32_t capacity = 64;
    using Task = std::function<void()>;

    Task_stack();
    // False (and the task dropped) when 64 tasks already wait.
    bool push(Task task);
    // The last task pushed, its node already back in the pool; false when empty.
    bool pop(Task& task);

  private:
    // Head words: tag in the upper 32 bits, node index + 1 in the lower (0: empty).
    static std::uint32_t index_of(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
    std::uint32_t take(std::atomic<std::uint64_t>& head);
    void give(std::atomic<std::uint64_t>& head, std::uint32_t node);

    std::array<Task, capacity> tasks_;
    std::array<std::atomic<std::uint32_t>, capacity> next_;
    std::atomic<std::uint64_t> stack_head_{0};
    std::atomic<std::uint64_t> free_head_{0};
};

class BOOST_SYMBOL_VISIBLE Decoder : public keldo::ext::gst::Pipeline_base<keldo::run::Runnable>
{
  public:
    // Starts the (empty) pipeline at once. A non-empty filter lets decodebin
    // use only the factories of the GStreamer plugin of that name.
    explicit Decoder(const std::string& name = "Gstreamer Decoder pipeline", std::string plugin_filter = {});
    ~Decoder() override;

    // Both return at once; the work happens in the loop thread.
    void add_branch(GstElement* source, QQuickItem* item);
    void remove_branch(GstElement* source, QQuickItem* item);

    const std::string& plugin_filter() const { return plugin_filter_; }

  protected:
    bool on_state_changed(GstMessage* message) override;

  private:
    struct Branch
    {
        keldo::ext::gst::Retain_ptr<GstElement> queue;
        keldo::ext::gst::Retain_ptr<GstElement> decodebin;
        keldo::ext::gst::Retain_ptr<GstElement> glsinkbin;
        keldo::ext::gst::Retain_ptr<GstElement> sink;
    };

    void queue_task(GstState state, GstState pending, Task_stack::Task task);
    void build_branch(const keldo::ext::gst::Retain_ptr<GstElement>& source, QQuickItem* item);
    void drop_branch(const keldo::ext::gst::Retain_ptr<GstElement>& source, QQuickItem* item);
    static gint sv_autoplug_select(GstElement* bin, GstPad* pad, GstCaps* caps, GstElementFactory* factory,
                                   gpointer self);
    static void sv_pad_added(GstElement* element, GstPad* pad, gpointer sink_bin);

    // Touched by the loop thread only.
    std::map<QQuickItem*, Branch> branches_;
    std::array<std::array<Task_stack, 5>, 5> state_tasks_;
    std::string plugin_filter_;
    std::uint64_t branch_counter_ = 0;
};

} // namespace keldo::gui::qml
