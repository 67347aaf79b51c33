// The streaming pipeline's push path against a bare appsrc program: 1080p
// I420 frames go into "appsrc name=videosrc ... ! fakesink sync=false" for a
// fixed time, once through Gst_pipeline (queue, one push per hand-over,
// zero-copy wrapping) and once pushed directly into a blocking appsrc,
// wrapped without copying as well. Prints the CPU time per frame of both,
// and their throughput ratio (target at least 0.8). Then the SRT Streamer's
// CPU time per frame on raw 720p30 input (the Other encoder chain,
// mpegtsmux, SRT listener) next to gst-launch-1.0 running the same encoder,
// mux and SRT settings fed by videotestsrc, each with one SRT receiver
// (target at most 1.15), over the same stretch of time once both run.
//
//     keldo_bench_gst_streaming_pipeline [rounds]
#include "keldo/cmp/component.h"
#include "keldo/cmp/component_context.h"
#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/gst/pipeline/gst_pipeline.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/component/gst_test_support.h"

#include "../bench/cpu_cost.h"

#include <arpa/inet.h>
#include <gst/gst.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr int width = 1920;
constexpr int height = 1080;
// I420 holds a full-size luma plane and two chroma planes of a quarter size each, hence 3/2 bytes
// per pixel: 1920 * 1080 * 3 / 2 = 3,110,400 bytes. It has to agree with the size and format in
// caps.
constexpr std::size_t frame_size = width * height * 3 / 2;
const auto run_time = std::chrono::seconds(3);
const std::string caps = "video/x-raw,format=I420,width=1920,height=1080,framerate=30/1";

// Counted up on the sink's streaming thread and read by the pushing thread, so it is atomic. Both
// push runs share it and set it back to zero before they measure, so they must not overlap.
std::atomic<long> rendered{0};

void count_handoff(GstElement*, GstBuffer*, GstPad*, gpointer)
{
    ++rendered;
}

// Expects an element named "sink" in the pipeline, with signal-handoffs=true, since fakesink emits
// "handoff" only then. The lookup returns a reference of its own, which is dropped here; the bin
// keeps the element, and with it the handler, alive.
void connect_counter(GstElement* pipeline)
{
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(count_handoff), nullptr);
    gst_object_unref(sink);
}

using keldo::bench::Sample;

// Direct pushes into a blocking appsrc.
Sample bare_appsrc(const std::vector<std::shared_ptr<std::vector<std::uint8_t>>>& frames)
{
    // With block=true the push waits while appsrc's queue is full, so the loop below runs at the
    // speed the pipeline drains it instead of piling up buffers.
    const std::string launch = "appsrc name=videosrc block=true format=GST_FORMAT_TIME caps=" + caps +
                               " ! fakesink name=sink sync=false signal-handoffs=true";
    GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
    connect_counter(pipeline);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "videosrc");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    rendered = 0;
    const auto before = keldo::bench::self_usage();
    const auto start = Clock::now();
    for (std::size_t i = 0; Clock::now() - start < run_time; ++i)
    {
        // Each buffer gets a heap-allocated shared pointer to its frame. GStreamer may free the
        // buffer on another thread long after this iteration; the destroy callback then deletes
        // this pointer and so gives up its share of the frame.
        auto* owner = new std::shared_ptr<std::vector<std::uint8_t>>(frames[i % frames.size()]);
        // The frames are reused in a cycle, so several buffers in flight can wrap the same bytes.
        // READONLY makes an element that wants to write take a copy first.
        GstBuffer* buffer = gst_buffer_new_wrapped_full(
            GST_MEMORY_FLAG_READONLY, (*owner)->data(), frame_size, 0, frame_size, owner,
            [](gpointer p) { delete static_cast<std::shared_ptr<std::vector<std::uint8_t>>*>(p); });
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(src, "push-buffer", buffer, &flow);
        // The "push-buffer" action signal, unlike gst_app_src_push_buffer(), does not take over
        // the caller's reference, so without this unref every buffer would leak.
        gst_buffer_unref(buffer);
    }
    // The unit is a frame that reached the sink, not one that was pushed. Both the count and the
    // usage are read before the state change, so frames still queued and the teardown stay out of
    // the figure.
    const long done = rendered;
    const auto after = keldo::bench::self_usage();
    // Going to NULL stops the streaming threads and has to come before the last unref; no handoff
    // can then disturb the counter in the next run.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return keldo::bench::between(before, after, static_cast<double>(done));
}

// Hand-overs through the streaming pipeline, as a streamer makes them.
Sample streaming_pipeline(const std::vector<std::shared_ptr<std::vector<std::uint8_t>>>& frames)
{
    namespace p = keldo::ext::gst::pipeline;
    auto config = std::make_shared<p::Pipeline_config>();
    config->set_launch("appsrc name=videosrc is-live=true do-timestamp=true format=GST_FORMAT_TIME caps=" +
                       caps + " ! fakesink name=sink sync=false signal-handoffs=true");
    p::Gst_pipeline pipeline("bench", config);
    pipeline.start();
    // The counter can be connected only once the pipeline object exists, so this polls built()
    // after start(). The wait lies before the first usage reading and is not measured.
    while (!pipeline.built())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    connect_counter(pipeline.pipeline());
    rendered = 0;
    const auto before = keldo::bench::self_usage();
    const auto start = Clock::now();
    for (std::size_t i = 0; Clock::now() - start < run_time; ++i)
    {
        const auto& frame = frames[i % frames.size()];
        // Hands over the shared pointer together with the raw address and size. As in bare_appsrc,
        // the frames divided by are those the sink rendered, so a hand-over that never gets there
        // does not improve the result.
        config->push({frame, frame->data(), frame_size});
    }
    const long done = rendered;
    const auto after = keldo::bench::self_usage();
    pipeline.stop();
    return keldo::bench::between(before, after, static_cast<double>(done));
}

namespace data = keldo::pb::container::v1::data;
const auto cpu_run_time = std::chrono::seconds(6);
const std::string caps_720 = "video/x-raw,format=I420,width=1280,height=720,framerate=30/1";

// A UDP port of the loopback that nothing uses now.
int free_udp_port()
{
    // The port in the zeroed address is 0, which makes the kernel pick an unused one;
    // getsockname() then reads the choice back. Closing the socket releases the port for the SRT
    // listener to bind.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}


pid_t spawn(const std::vector<std::string>& arguments)
{
    // The pointers borrow the strings in arguments, which outlive the spawn call. The list must
    // end in a null pointer, and argv[0] is looked up in PATH.
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return pid;
}

void end_child(pid_t pid, int signal_number)
{
    kill(pid, signal_number);
    int status = 0;
    // Waiting reaps the child and makes sure it has ended before the caller goes on, so it takes
    // no CPU time from the next run.
    waitpid(pid, &status, 0);
}

// Without a mode in the URI, srtsrc acts as the caller, so a listener should already be up on the
// port. Both runs therefore pause 300 ms before starting it.
pid_t srt_receiver(int port)
{
    return spawn(
        {"gst-launch-1.0", "-q", "srtsrc", "uri=srt://127.0.0.1:" + std::to_string(port), "!", "fakesink"});
}

std::vector<std::string> test_pattern_frames()
{
    return keldo::test::gst_buffers("videotestsrc num-buffers=30 ! " + caps_720 + " ! appsink name=out sync=false");
}

// Wraps one raw frame as a message. The width, height and pixel format set here describe the bytes
// produced under caps_720 and must change together with it: 1280 * 720 * 3 / 2 = 1,382,400 bytes
// per frame.
std::shared_ptr<const keldo::cmp::Message> raw_message(const std::string& frame)
{
    auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
    auto& item = *message->add_data();
    item.set_buffer(frame);
    auto& metadata = *item.mutable_metadata();
    metadata.mutable_codec()->set_majortype(data::Codec::MEDIA);
    auto& media = *metadata.mutable_codec()->mutable_properties()->MutableExtension(
        data::MediaCodecProperties::MediaProperties);
    media.set_codecid(data::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    auto& video = *media.MutableExtension(data::VideoCodecProperties::VideoProperties);
    video.set_pixelformat(data::VideoCodecProperties::PIX_FMT_YUV420P);
    video.set_width(1280);
    video.set_height(720);
    // One tick is 1/1000000 s, so times in this message count in microseconds.
    metadata.mutable_timebase()->set_numerator(1);
    metadata.mutable_timebase()->set_denominator(1000000);
    metadata.set_framerate(30);
    return std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
        std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(message)));
}

Sample streamer_run(int port)
{
    // The pattern is generated and wrapped up front, one second of it, so that making the input
    // costs nothing in the measured loop.
    const auto frames = test_pattern_frames();
    std::vector<std::shared_ptr<const keldo::cmp::Message>> messages;
    for (const auto& frame : frames)
        messages.push_back(raw_message(frame));
    auto component =
        keldo::cmp::man::pimpl::Create_plugin_component(keldo::cmp::man::load_plugin_shared_library(
            std::string(KELDO_BENCH_PLUGIN_DIR) + "/keldo_cmp_plg_streamer_srt.so"))(nullptr);
    component->properties().get_property("instance_id")->set_value(std::string("bench"));
    component->properties().get_property("host_override")->set_value(std::string("127.0.0.1"));
    component->properties().get_property("port")->set_value(static_cast<std::uint32_t>(port));
    component->initialize_component(keldo::cmp::Component_context());
    component->start_component();
    // The first message goes in ahead of the receiver and of the first usage reading, so the work
    // it sets off in the pause that follows is not charged to the measured frames.
    component->receive("input", messages.front(), keldo::cmp::Delivery_record{});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t receiver = srt_receiver(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The streamer runs inside this process, so the process's own usage is taken; the receiver is
    // a separate process.
    const auto before = keldo::bench::self_usage();
    const auto start = Clock::now();
    std::size_t sent = 0;
    // Starts at 1 because message 0 has been sent already. The index also sets the deadline:
    // message 1 goes out at once, message 2 at 33.333 ms, message 3 at 66.666 ms. Deadlines count
    // from start, so a slow iteration does not shift the later ones, and six seconds take about
    // 180 messages.
    for (std::size_t i = 1; Clock::now() - start < cpu_run_time; ++i)
    {
        component->receive("input", messages[i % messages.size()], keldo::cmp::Delivery_record{});
        ++sent;
        std::this_thread::sleep_until(start + i * std::chrono::microseconds(33333));
    }
    const auto after = keldo::bench::self_usage();
    component->stop_component();
    end_child(receiver, SIGKILL);
    return keldo::bench::between(before, after, static_cast<double>(sent));
}

Sample gst_launch_run(int port)
{
    const std::string sink_uri = "uri=srt://127.0.0.1:" + std::to_string(port) + "?mode=listener";
    // is-live=true holds videotestsrc to the 30 frames a second of the caps, which the frame count
    // below relies on. wait-for-connection=false lets the sink run before the receiver has called
    // in.
    const pid_t sender = spawn({"gst-launch-1.0",
                                "-q",
                                "videotestsrc",
                                "is-live=true",
                                "!",
                                caps_720,
                                "!",
                                "queue",
                                "!",
                                "video/x-raw,interlace-mode=progressive",
                                "!",
                                "videoconvert",
                                "!",
                                "x264enc",
                                "tune=zerolatency",
                                "!",
                                "video/x-h264,profile=baseline",
                                "!",
                                "h264parse",
                                "config-interval=-1",
                                "!",
                                "queue",
                                "!",
                                "mpegtsmux",
                                "alignment=7",
                                "!",
                                "srtserversink",
                                sink_uri,
                                "latency=0",
                                "wait-for-connection=false"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t receiver = srt_receiver(port);
    // Measured over the same stretch as the streamer, once the receiver
    // has connected; its live source makes 30 frames a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto before = keldo::bench::process_usage(sender);
    std::this_thread::sleep_for(cpu_run_time);
    const auto after = keldo::bench::process_usage(sender);
    end_child(sender, SIGKILL);
    end_child(receiver, SIGKILL);
    // The child reports no frame count, so it is worked out from the measured time: 6.0 s * 30 =
    // 180 frames.
    return keldo::bench::between(before, after, (after.wall - before.wall) * 30.0);
}

} // namespace

int main(int argc, char** argv)
{
    gst_init(nullptr, nullptr);
    // atoi() gives 0 for text that is not a number, and max() raises that and negative values to
    // one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Eight frames, each filled with its own index, take about 25 MB and are shared by both push
    // runs, so neither pays for allocating or filling them.
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(
            std::make_shared<std::vector<std::uint8_t>>(frame_size, static_cast<std::uint8_t>(i)));
    keldo::bench::Side bare{"bare appsrc", "frame", 1e6, "us", {}};
    keldo::bench::Side ours{"Gst_pipeline push path", "frame", 1e6, "us", {}};
    keldo::bench::Side launch{"gst-launch-1.0 videotestsrc, x264enc, mpegtsmux, srtserversink", "frame", 1e3,
                              "ms", {}};
    keldo::bench::Side streamer{"SRT Streamer on raw 720p30 messages", "frame", 1e3, "ms", {}};
    // The two sides alternate within each round, so a slow change in the machine's load touches
    // both.
    for (int round = 0; round < rounds; ++round)
    {
        bare.rounds.push_back(bare_appsrc(frames));
        ours.rounds.push_back(streaming_pipeline(frames));
    }
    keldo::bench::print_cpu_figure("1080p I420 push path", ours, bare, 0);
    keldo::bench::print_throughput_figure(ours, bare, 0.8);
    for (int round = 0; round < rounds; ++round)
    {
        // Every run gets a newly picked port, so it does not depend on the port of the run before.
        launch.rounds.push_back(gst_launch_run(free_udp_port()));
        streamer.rounds.push_back(streamer_run(free_udp_port()));
        std::printf("round %d: CPU per frame, streamer / gst-launch-1.0: %.2f\n", round + 1,
                    streamer.rounds.back().cpu_per_unit() / launch.rounds.back().cpu_per_unit());
        std::fflush(stdout);
    }
    keldo::bench::print_cpu_figure("SRT Streamer, raw 720p30 in, one receiver", streamer, launch, 1.15);
    return 0;
}
