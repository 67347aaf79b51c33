// GStreamer in tests: one initialisation per process, and the lines that one
// debug category writes to GStreamer's debug log while a capture exists.
// Header-only, for the tests that link keldo::gst.
#pragma once

#include <gst/gst.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::test
{

inline void gst_init_once()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// The bytes of every buffer that the launch line's appsink named "out" takes,
// in order, until the end of stream (the line must end by itself, for example
// with num-buffers).
inline std::vector<std::string> gst_buffers(const std::string& launch)
{
    gst_init_once();
    GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
    std::vector<std::string> buffers;
    if (!pipeline)
        return buffers;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (GstSample* sample = nullptr; sink && (g_signal_emit_by_name(sink, "pull-sample", &sample), sample);)
    {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        buffers.emplace_back(reinterpret_cast<const char*>(map.data), map.size);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (sink)
        gst_object_unref(sink);
    gst_object_unref(pipeline);
    return buffers;
}

// A first base class for fixtures whose members use GStreamer.
struct Gst_initialised
{
    Gst_initialised() { gst_init_once(); }
};

class Captured_gst_debug
{
  public:
    struct Line
    {
        GstDebugLevel level;
        std::string text;
        GThread* thread;
    };

    explicit Captured_gst_debug(std::string category, GstDebugLevel level = GST_LEVEL_DEBUG)
        : category_(std::move(category))
    {
        gst_init_once();
        gst_debug_set_active(TRUE);
        gst_debug_set_threshold_for_name(category_.c_str(), level);
        gst_debug_add_log_function(&Captured_gst_debug::log, this, nullptr);
    }
    ~Captured_gst_debug()
    {
        gst_debug_remove_log_function_by_data(this);
        gst_debug_unset_threshold_for_name(category_.c_str());
    }
    Captured_gst_debug(const Captured_gst_debug&) = delete;
    Captured_gst_debug& operator=(const Captured_gst_debug&) = delete;

    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const Line& line : lines())
            result.push_back(line.text);
        return result;
    }
    std::size_t count(const std::string& text) const
    {
        const auto all = texts();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
    }
    bool contains(const std::string& text) const { return count(text) != 0; }

  private:
    static void log(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint,
                    GObject*, GstDebugMessage* message, gpointer self)
    {
        auto* capture = static_cast<Captured_gst_debug*>(self);
        if (capture->category_ != gst_debug_category_get_name(category))
            return;
        const gchar* text = gst_debug_message_get(message);
        std::lock_guard<std::mutex> lock(capture->mutex_);
        capture->lines_.push_back({level, text ? text : "", g_thread_self()});
    }

    std::string category_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

} // namespace keldo::test
