// Decoding 1080p H.264 container frames through the GUI's source element,
//   gstkeldobasetypesrc ! decodebin ! fakesink sync=false
// fed frame by frame as the presentation layer feeds it, next to GStreamer
// decoding the same stream from its file,
//   gst-launch-1.0 filesrc ! h264parse ! avdec_h264 ! fakesink sync=false
// in the same run. Target: at least 0.8 of the reference, that is at most
// 1.25 times its CPU per frame.
#include "cpu_cost.h"

#include "keldo/gui/qml/gst_base_type_source.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace pbd = keldo::pb::container::v1::data;
namespace fs = std::filesystem;

// Makes one H.264 file with gst-launch-1.0, splits it into access units in memory, then for three
// rounds decodes those units through the GUI's element inside this process and the file through a
// gst-launch-1.0 child. The first side is measured by this process's own usage, the second by its
// children's, so neither counts the other's work. The folder with the file must outlast the last
// round. The exit code is 0 when the CPU target is met, 1 when the stream could not be prepared
// and 2 when the target is missed.
constexpr int frame_count = 300;

// The access units of the stream, one per frame.
std::vector<std::string> access_units(const fs::path& stream)
{
    const std::string line = "filesrc location=" + stream.string() +
                             " ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! appsink "
                             "name=out sync=false";
    GstElement* pipeline = gst_parse_launch(line.c_str(), nullptr);
    std::vector<std::string> units;
    // An empty result is how failure is reported; main's count check then ends the run.
    if (!pipeline)
        return units;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // pull-sample blocks until an access unit is ready and gives null at the end of the stream,
    // which ends the loop.
    for (GstSample* sample = nullptr; (g_signal_emit_by_name(sink, "pull-sample", &sample), sample);)
    {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        // Copies the bytes, since the mapping ends just below and the buffer belongs to the
        // sample.
        units.emplace_back(reinterpret_cast<const char*>(map.data), map.size);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return units;
}

std::shared_ptr<keldo::tsf::Data> frame_message(const std::string& bytes)
{
    auto container = std::make_shared<keldo::tsf::Data_container>();
    {
        // The write handle lives only in this inner scope, so it is gone before the container is
        // wrapped and returned.
        auto message = container->write();
        auto& item = *message->add_data();
        auto* codec = item.mutable_metadata()->mutable_codec();
        codec->set_majortype(pbd::Codec::MEDIA);
        codec->set_mediacodec(pbd::Codec::VIDEO);
        auto* media = codec->mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
        media->set_codecid(pbd::MediaCodecProperties::CODEC_ID_H264);
        auto* video = media->MutableExtension(pbd::VideoCodecProperties::VideoProperties);
        // Format, size and rate repeat the caps main encodes with (I420, 1920x1080, 30/1); change
        // them together.
        video->set_pixelformat(pbd::VideoCodecProperties::PIX_FMT_YUV420P);
        video->set_width(1920);
        video->set_height(1080);
        item.mutable_metadata()->set_framerate(30);
        item.add_streamindices("0");
        item.set_buffer(bytes);
    }
    return keldo::tsf::make_message_item(container);
}

// One run of our side: every frame handed to the element as soon as it took
// the one before, until fakesink has seen them all (or no more come).
keldo::bench::Sample run_ours(const std::vector<std::string>& units)
{
    auto source = std::make_shared<keldo::gui::qml::Gst_base_type_source>(
        keldo::lyr::Source_address{"bench", {}}, std::vector<keldo::tsf::Description>{{}});
    // Read before the first message is built, so building messages and setting up the pipeline
    // count as our cost, just as the reference pays for its process start.
    const auto before = keldo::bench::self_usage();
    // Needs at least one unit, which main's count check ensures. Unit 0 goes in here, so the
    // feeding loop starts at 1.
    source->push(frame_message(units.front()));
    GstElement* element = source->element().get();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Without signal-handoffs fakesink emits no handoff and nothing would be counted; sync off
    // lets frames through as fast as they decode.
    g_object_set(sink, "sync", FALSE, "signal-handoffs", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), GST_ELEMENT(gst_object_ref(element)), decodebin, sink, nullptr);
    gst_element_link(element, decodebin);
    // decodebin has no source pad until it has recognised the stream, so the link to fakesink is
    // made when the pad appears.
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer target) {
                         GstPad* sink_pad = gst_element_get_static_pad(GST_ELEMENT(target), "sink");
                         gst_pad_link(pad, sink_pad);
                         gst_object_unref(sink_pad);
                     }),
                     sink);
    // The feeding thread sleeps until the element has pushed the frame before.
    struct Pushed
    {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    } pushed;
    std::atomic<int> decoded{0};
    GstPad* pad = gst_element_get_static_pad(element, "src");
    // Runs on the streaming thread for each buffer leaving the element. It is installed before the
    // pipeline plays, so that the first buffer is counted too.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                      +[](GstPad*, GstPadProbeInfo*, gpointer data) {
                          auto* p = static_cast<Pushed*>(data);
                          {
                              const std::lock_guard<std::mutex> lock(p->mutex);
                              ++p->count;
                          }
                          p->changed.notify_one();
                          return GST_PAD_PROBE_OK;
                      },
                      &pushed, nullptr);
    gst_object_unref(pad);
    g_signal_connect(sink, "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         ++*static_cast<std::atomic<int>*>(count);
                     }),
                     &decoded);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (std::size_t i = 1; i < units.size(); ++i)
    {
        {
            std::unique_lock<std::mutex> lock(pushed.mutex);
            // Unit i waits until i buffers have left: unit 1 goes in once unit 0 is out. The
            // predicate also covers a notification that came before the wait began.
            pushed.changed.wait(lock, [&] { return pushed.count >= static_cast<int>(i); });
        }
        source->push(frame_message(units[i]));
    }
    // The decoder's last pictures: until all came, or none for 2 s.
    int seen = -1;
    auto quiet_since = std::chrono::steady_clock::now();
    while (decoded.load() < static_cast<int>(units.size()))
    {
        if (decoded.load() != seen)
        {
            seen = decoded.load();
            quiet_since = std::chrono::steady_clock::now();
        }
        else if (std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(2))
        {
            // The sample then holds what did arrive: if the count stops at 298 of 300, the cost is
            // spread over 298 frames.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto after = keldo::bench::self_usage();
    // Stops the streaming threads before pushed and decoded, which the callbacks reach by raw
    // pointer, go out of scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return keldo::bench::between(before, after, decoded.load());
}

keldo::bench::Sample run_reference(const fs::path& stream, int frames)
{
    const std::string command = "gst-launch-1.0 -q filesrc location=" + stream.string() +
                                " ! h264parse ! avdec_h264 ! fakesink sync=false > /dev/null 2>&1";
    const auto before = keldo::bench::children_usage();
    // Returns only after the child has ended and been waited for, so its whole CPU time is in the
    // second reading. Taking the difference leaves out the encoder run and earlier rounds.
    const int status = std::system(command.c_str());
    const auto after = keldo::bench::children_usage();
    // A failed run counts as zero frames, not as a full decode.
    return keldo::bench::between(before, after, status == 0 ? frames : 0);
}

} // namespace

int main()
{
    gst_init(nullptr, nullptr);
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("keldo-bench-gst-src-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path stream = folder / "bars-1080p.h264";
    const std::string make = "gst-launch-1.0 -q videotestsrc pattern=smpte num-buffers=" + std::to_string(frame_count) +
                             " ! video/x-raw,format=I420,width=1920,height=1080,framerate=30/1 ! x264enc "
                             "speed-preset=ultrafast tune=zerolatency key-int-max=30 bitrate=8000 ! h264parse ! "
                             "video/x-h264,stream-format=byte-stream,alignment=au ! filesink location=" +
                             stream.string() + " > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
    {
        std::fprintf(stderr, "could not make the H.264 stream\n");
        return 1;
    }
    const auto units = access_units(stream);
    // Both sides must decode the same number of frames: the reference is credited with
    // frame_count, ours with what fakesink saw.
    if (units.size() != static_cast<std::size_t>(frame_count))
    {
        std::fprintf(stderr, "the stream has %zu frames, not %d\n", units.size(), frame_count);
        return 1;
    }
    keldo::bench::Side ours{"gstkeldobasetypesrc ! decodebin ! fakesink", "frame", 1e3, "ms", {}};
    keldo::bench::Side reference{"filesrc ! h264parse ! avdec_h264 ! fakesink", "frame", 1e3, "ms", {}};
    for (int round = 0; round < 3; ++round)
    {
        // The sides alternate within each round, so a slow change in machine load touches both.
        ours.rounds.push_back(run_ours(units));
        reference.rounds.push_back(run_reference(stream, frame_count));
    }
    fs::remove_all(folder);
    // 1.25 is 1 / 0.8, the throughput target turned into CPU per frame. Only this figure decides
    // the exit code.
    const bool met = keldo::bench::print_cpu_figure(
        "1080p H.264, " + std::to_string(frame_count) + " frames: the GUI's source element against GStreamer's file path",
        ours, reference, 1.25);
    keldo::bench::print_throughput_figure(ours, reference, 0);
    return met ? 0 : 2;
}
