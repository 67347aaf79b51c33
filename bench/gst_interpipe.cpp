// The interpipe stand-in's throughput: 1080p I420 frames of videotestsrc go
// for a fixed time through interpipesink -> interpipesrc between two
// pipelines, and, as the reference, through a queue inside one pipeline,
// each into "fakesink sync=false". Prints the frames per second of both and
// their ratio (target at least 0.8).
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

const std::string source =
    "videotestsrc pattern=solid-color ! video/x-raw,format=I420,width=1920,height=1080";
const auto run_time = std::chrono::seconds(4);

std::atomic<long> rendered{0};

void count_handoff(GstElement*, GstBuffer*, GstPad*, gpointer)
{
    ++rendered;
}

GstElement* launch(const std::string& line)
{
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(line.c_str(), &error);
    if (error)
    {
        std::fprintf(stderr, "%s: %s\n", line.c_str(), error->message);
        g_error_free(error);
    }
    return pipeline;
}

// Frames per second that reach the fakesink "sink" of the last pipeline.
double frames_per_second(const std::vector<std::string>& lines)
{
    std::vector<GstElement*> pipelines;
    for (const auto& line : lines)
        pipelines.push_back(launch(line));
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipelines.back()), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(count_handoff), nullptr);
    gst_object_unref(sink);
    // The receiving pipeline first, so that it listens before frames flow.
    for (auto it = pipelines.rbegin(); it != pipelines.rend(); ++it)
        gst_element_set_state(*it, GST_STATE_PLAYING);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long first = rendered.load();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(run_time);
    const long frames = rendered.load() - first;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (GstElement* pipeline : pipelines)
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    return frames / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    gst_registry_scan_path(gst_registry_get(), KELDO_BENCH_GST_PLUGIN_DIR);
    const std::string sink = " ! fakesink name=sink sync=false signal-handoffs=true";
    const double reference = frames_per_second({source + " ! queue" + sink});
    const double interpipe = frames_per_second(
        {source + " ! interpipesink name=bench_node", "interpipesrc listen-to=bench_node ! queue" + sink});
    std::printf("queue inside one pipeline (reference): %.1f frames/s\n", reference);
    std::printf("interpipesink -> interpipesrc:         %.1f frames/s\n", interpipe);
    std::printf("ratio: %.2f (target at least 0.8)\n", reference > 0 ? interpipe / reference : 0.0);
    return 0;
}
