// The application source and sink components against bare GStreamer programs,
// in the same run:
// - 1080p I420 frames through Keldo appsrc into appsrc ! fakesink sync=false,
//   next to a bare appsrc that wraps the same bytes without copying (target:
//   at least 0.8 of its frames per second), with the C++ heap bytes allocated
//   per frame (target: below 1 % of the frame size);
// - samples per second from a 1080p videotestsrc through Keldo appsink, next
//   to a bare appsink pull loop that does one memcpy per sample (target: at
//   least 0.8).
//
//     keldo_bench_gst_app_elements [appsrc frames] [appsink samples] [rounds]
//     (defaults 100000, 600, 9)
#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/gst/core/hand_over.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/component/connection_table.h"
#include "support/component/probe_component.h"
#include "support/data/raw_video.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <thread>
#include <vector>

// The replaced operators pair malloc with free themselves; GCC sees only the
// new expressions they serve.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
std::atomic<std::uint64_t> allocated{0};
std::atomic<bool> counting{false};
} // namespace

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocated.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

namespace pbc = keldo::pb::container::v1;
namespace gst_core = keldo::ext::gst::core::pipeline;
using Clock = std::chrono::steady_clock;
constexpr int width = 1920;
constexpr int height = 1080;
constexpr std::size_t frame_size = width * height * 3 / 2;
constexpr int distinct = 16; // frames in memory at once

std::shared_ptr<keldo::cmp::Component> create(const std::string& plugin, const std::string& id,
                                              keldo::cmp::Property_id_to_value_map values)
{
    values["instance_id"].values = {id};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    auto component =
        keldo::cmp::man::pimpl::Create_plugin_component(keldo::cmp::man::load_plugin_shared_library(
            std::filesystem::path(KELDO_BENCH_PLUGIN_DIR) / ("keldo_cmp_plg_" + plugin + ".so")))(&values);
    component->properties().get_property("instance_id")->set_value(keldo::cmp::Property_value(id));
    return component;
}

// Takes the hand-over like any receiver, to reach the shared pipeline's elements.
class Spy : public keldo::test::Probe_component
{
  public:
    Spy()
        : Probe_component(
              keldo::test::make_component_info("bench::Spy", "Spy", {{"sink", {"gst_pad_element"}}}, {}, 1))
    {
        properties().get_property("instance_id")->set_value(keldo::cmp::Property_value(std::string("spy")));
    }
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        gst_core::handle_gst_context_request(
            link, message,
            [](gst_core::Pipeline*, keldo::contracts::Context_state, keldo::contracts::Context_reason) {},
            [] { return true; });
    }
    GstElement* element(const std::string& name) const
    {
        const auto config = link.config();
        const auto* record = config ? config->definition.find_element(name) : nullptr;
        return record ? record->element() : nullptr;
    }
    gst_core::Gst_context_link link;
};

using Values = std::vector<std::pair<std::string, std::string>>;
keldo::cmp::Property_id_to_value_map values_of(const Values& texts)
{
    keldo::cmp::Property_id_to_value_map values;
    for (const auto& [key, text] : texts)
        values[key].values = {text};
    return values;
}

// A context with the chain below it (each below the one before), run.
struct Shared_pipeline
{
    explicit Shared_pipeline(const std::vector<std::shared_ptr<keldo::cmp::Component>>& chain)
        : pool(keldo::ext::bst::asio::Io_service_context::instance()),
          context(create("gst_context", "ctx", {})), spy(std::make_shared<Spy>())
    {
        table.connect(context, "src", spy, "sink");
        auto upstream = context;
        for (const auto& component : chain)
        {
            table.connect(upstream, "src", component,
                          upstream == context && component->get_component_info().input_pipes().count("ctx")
                              ? "ctx"
                              : "sink");
            upstream = component;
        }
        for (const auto& component : chain)
        {
            component->initialize_component(table.context());
            component->start_component();
        }
        ok = context->initialize_component(table.context()) && context->start_component();
    }
    ~Shared_pipeline() { context->stop_component(); }

    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool;
    keldo::test::Connection_table table;
    std::shared_ptr<keldo::cmp::Component> context;
    std::shared_ptr<Spy> spy;
    bool ok = false;
};

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = Clock::now() + limit;
    while (!done())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

GstPadProbeReturn count_buffer(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
    return GST_PAD_PROBE_OK;
}

std::shared_ptr<keldo::cmp::msg::Base_type_safe> frame_message(const std::string& bytes)
{
    auto base_type = std::make_shared<pbc::BaseType>();
    auto* data = base_type->add_data();
    data->set_buffer(bytes);
    keldo::test::set_raw_video(*data, pbc::data::VideoCodecProperties::PIX_FMT_YUV420P, width, height);
    return std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(base_type));
}

// Frames per second through Keldo appsrc; the C++ heap bytes per frame.
double keldo_appsrc(int frames, double& bytes_per_frame)
{
    auto feed = create("gst_appsrc", "feed", values_of({{"max-bytes", "0"}, {"queue_size", "1000000"}}));
    auto out = create("gst_element", "out",
                      values_of({{"gst_path", "coreelements/fakesink"},
                                 {"sync", "False"},
                                 {"async", "False"},
                                 {"enable-last-sample", "False"}}));
    Shared_pipeline pipeline({feed, out});
    if (!pipeline.ok || !wait_for(
                            [&]
                            {
                                GstElement* e = pipeline.spy->element("feed");
                                return e && GST_STATE(e) == GST_STATE_PLAYING;
                            }))
        return 0;
    std::atomic<int> received{0};
    GstPad* pad = gst_element_get_static_pad(pipeline.spy->element("out"), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &count_buffer, &received, nullptr);
    gst_object_unref(pad);
    // A few messages, each sent again and again: a message is read-only and
    // may be wrapped by several buffers at once.
    std::vector<std::shared_ptr<const keldo::cmp::Message>> messages;
    const std::string bytes(frame_size, '\x10');
    for (int i = 0; i < distinct; ++i)
        messages.push_back(std::make_shared<keldo::cmp::msg::Base_type_safe_message>(frame_message(bytes)));
    // The first message sets the caps.
    feed->receive("sink", messages[0], {});
    wait_for([&] { return received.load() == 1; });
    allocated = 0;
    counting = true;
    const auto begin = Clock::now();
    for (int i = 1; i < frames; ++i)
        feed->receive("sink", messages[i % distinct], {});
    wait_for([&] { return received.load() == frames; });
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    counting = false;
    bytes_per_frame = double(allocated.load()) / (frames - 1);
    return (frames - 1) / seconds;
}

// Frames per second through a bare appsrc that wraps the same bytes. It does
// the per-frame work of any program that hands frames over without a copy (a
// buffer wrapping the bytes, stamped by the element: do-timestamp) and no
// more: its frames outlive the run, so it is told of no release, where Keldo
// appsrc must let go of its message when GStreamer frees the memory.
double bare_appsrc(int frames)
{
    GstElement* pipeline =
        gst_parse_launch("appsrc name=in is-live=true do-timestamp=true format=bytes max-bytes=0 "
                         "caps=video/x-raw,format=I420,width=1920,height=1080,framerate=0/1 ! "
                         "fakesink name=out sync=false async=false enable-last-sample=false",
                         nullptr);
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    std::atomic<int> received{0};
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &count_buffer, &received, nullptr);
    gst_object_unref(pad);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
    std::vector<std::string> frames_bytes(distinct, std::string(frame_size, '\x10'));
    const auto push = [&](int i)
    {
        gst_app_src_push_buffer(GST_APP_SRC(in),
                                gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY,
                                                            frames_bytes[i % distinct].data(), frame_size, 0,
                                                            frame_size, nullptr, nullptr));
    };
    push(0);
    wait_for([&] { return received.load() == 1; });
    const auto begin = Clock::now();
    for (int i = 1; i < frames; ++i)
        push(i);
    wait_for([&] { return received.load() == frames; });
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return (frames - 1) / seconds;
}

// Samples per second from a 1080p videotestsrc through Keldo appsink.
double keldo_appsink(int samples)
{
    auto source = create("gst_element", "source",
                         values_of({{"gst_path", "videotestsrc/videotestsrc"}, {"pattern", "black"}}));
    auto p1 = create("gst_srcpad", "p1",
                     values_of({{"gst_path", "videotestsrc/videotestsrc/src"},
                                {"gst_always_pads", "src"},
                                // A queue before the sink, as the bare loop has the appsink's own.
                                {"add_queue_id", "1"},
                                {"Capability", "video/x-raw"},
                                {"format", "I420"},
                                {"width", "1920"},
                                {"height", "1080"}}));
    auto p2 = create("gst_sinkpad", "p2",
                     values_of({{"gst_path", "app/appsink/sink"}, {"gst_always_pads", "sink"}}));
    auto sink = create("gst_appsink", "sink", {});
    std::atomic<int> received{0};
    Clock::time_point first, last;
    auto connection =
        sink->connect_output("src",
                             [&](const keldo::cmp::Component::Input_message&, const std::string&)
                             {
                                 const int n = ++received;
                                 if (n == 1)
                                     first = Clock::now();
                                 if (n == samples + 1)
                                     last = Clock::now();
                             });
    Shared_pipeline pipeline({source, p1, p2, sink});
    if (!pipeline.ok || !wait_for([&] { return received.load() > samples; }))
        return 0;
    return samples / std::chrono::duration<double>(last - first).count();
}

// Samples per second through a bare appsink pull loop with one memcpy each.
double bare_appsink(int samples)
{
    GstElement* pipeline =
        gst_parse_launch("videotestsrc pattern=black ! video/x-raw,format=I420,width=1920,height=1080 ! "
                         "appsink name=out sync=false",
                         nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<char> copy(frame_size);
    Clock::time_point first;
    for (int i = 0; i <= samples; ++i)
    {
        GstSample* sample = nullptr;
        g_signal_emit_by_name(out, "pull-sample", &sample);
        if (!sample)
            break;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ))
        {
            std::memcpy(copy.data(), map.data, std::min<std::size_t>(map.size, copy.size()));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        if (i == 0)
            first = Clock::now();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return samples / seconds;
}

// The median of the rates.
double median(std::vector<double> rates)
{
    std::sort(rates.begin(), rates.end());
    return rates.empty() ? 0 : rates[rates.size() / 2];
}

// Runs both sides in turn, the given number of rounds each, the side that
// goes first changing from round to round (so that neither always meets the
// machine as the other left it), and prints the medians and their ratio
// against the target.
void compare(int rounds, const std::function<double()>& keldo, const std::function<double()>& bare,
             const char* keldo_name, const char* bare_name, const char* unit)
{
    std::vector<double> keldo_rates, bare_rates;
    for (int round = 0; round < rounds; ++round)
    {
        if (round % 2 == 0)
        {
            keldo_rates.push_back(keldo());
            bare_rates.push_back(bare());
        }
        else
        {
            bare_rates.push_back(bare());
            keldo_rates.push_back(keldo());
        }
    }
    // Every round, in the order run: a slow process shows in all its rounds.
    std::printf("rounds (Keldo/bare, %s):", unit);
    for (std::size_t i = 0; i < keldo_rates.size(); ++i)
        std::printf(" %.0f/%.0f", keldo_rates[i], bare_rates[i]);
    std::printf("\n");
    std::printf("Keldo %s: %.1f %s (median of %d)\n", keldo_name, median(keldo_rates), unit, rounds);
    std::printf("bare %s: %.1f %s (median of %d)\n", bare_name, median(bare_rates), unit, rounds);
    std::printf("ratio Keldo / bare: %.2f (target >= 0.8)\n", median(keldo_rates) / median(bare_rates));
}

} // namespace

int main(int argc, char** argv)
{
    gst_init(nullptr, nullptr);
    // About a third of a second per appsrc round: long against the time
    // slices of a shared machine.
    const int frames = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int samples = argc > 2 ? std::atoi(argv[2]) : 600;
    // Rounds of each side, taken in turn; the ratio is of the medians (on a
    // shared machine a single round depends on how the two threads of a
    // pipeline happen to be scheduled).
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
    double bytes_per_frame = 0;
    compare(
        rounds, [&] { return keldo_appsrc(frames, bytes_per_frame); }, [&] { return bare_appsrc(frames); },
        "appsrc, 1080p I420 into fakesink", "appsrc wrapping the same bytes", "frames/s");
    // GStreamer's buffer and its memory (the message's reference inside) come
    // from GLib's slices, as the bare program's do: not counted here.
    std::printf("C++ heap bytes allocated per frame: %.0f = %.4f %% of the frame (target < 1 %%)\n",
                bytes_per_frame, 100.0 * bytes_per_frame / frame_size);
    compare(
        rounds, [&] { return keldo_appsink(samples); }, [&] { return bare_appsink(samples); },
        "appsink, 1080p videotestsrc", "appsink pull loop with one memcpy", "samples/s");
    return 0;
}
