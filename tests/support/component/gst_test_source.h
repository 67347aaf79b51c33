// The GStreamer test source: a shared GStreamer pipeline written as pipeline
// text (Gst context -> videotestsrc -> source pad [I420 at the size, 30/s,
// queue] -> (encoder ->) sink pad -> application sink), whose messages go to
// one component's input. Raw I420, or encoded by x264enc (H.264 byte stream,
// whole frames, parameter sets with each key frame), x265enc (H.265 the
// same) or jpegenc (JPEG frames).
#pragma once

#include "support/component/gst_pipeline_text.h"

#include <string>

namespace keldo::test
{

enum class Test_video
{
    raw_i420,
    h264,
    h265,
    mjpeg,
};

// Components 1 to 8; the application sink's output "src" goes to the input
// of the receiver. The source's and the encoder's settings (properties)
// come after their own.
inline std::string gst_test_source(Test_video video, int receiver_id,
                                   const std::string& receiver_input = "input", int width = 640,
                                   int height = 480, const std::string& source_settings = "",
                                   const std::string& encoder_settings = "")
{
    std::string text =
        component(1, "ctx", gst_context_type) +
        gst_element(2, "src", "videotestsrc/videotestsrc", property("is-live", "True") + source_settings) +
        gst_pad(3, "raw_out", gst_srcpad_type, "videotestsrc/videotestsrc/src", "gst_always_pads", "src",
                property("add_queue_id", "1") + property("Capability", "video/x-raw") +
                    property("format", "I420") + property("width", std::to_string(width)) +
                    property("height", std::to_string(height)) + property("framerate", "30/1")) +
        gst_pad(7, "frames_in", gst_sinkpad_type, "app/appsink/sink", "gst_always_pads", "sink") +
        discovered(8, "frames", gst_appsink_type, "") + connection(1, "src", 2, "sink") +
        connection(2, "src", 3, "sink") + connection(7, "src", 8, "sink") +
        connection(8, "src", receiver_id, receiver_input);
    if (video == Test_video::raw_i420)
        return text + connection(3, "src", 7, "sink");
    std::string plugin;
    std::string encoder;
    std::string settings;
    std::string caps;
    switch (video)
    {
    case Test_video::h264:
        plugin = "x264";
        encoder = "x264enc";
        settings = property("speed-preset", "ultrafast") + property("rc-lookahead", "0") +
                   property("sync-lookahead", "0") + property("key-int-max", "15");
        caps = property("Capability", "video/x-h264") + property("stream-format", "byte-stream") +
               property("alignment", "au");
        break;
    case Test_video::h265:
        plugin = "x265";
        encoder = "x265enc";
        // Parameter sets with every key frame, as x264enc writes them: a
        // receiver that joins late needs them.
        settings = property("speed-preset", "ultrafast") + property("tune", "zerolatency") +
                   property("key-int-max", "15") + property("option-string", "repeat-headers=1");
        caps = property("Capability", "video/x-h265") + property("stream-format", "byte-stream") +
               property("alignment", "au");
        break;
    default:
        plugin = "jpeg";
        encoder = "jpegenc";
        caps = property("Capability", "image/jpeg");
        break;
    }
    const std::string path = plugin + "/" + encoder;
    return text + gst_pad(4, "raw_in", gst_sinkpad_type, path + "/sink", "gst_always_pads", "sink") +
           gst_element(5, "encoder", path, settings + encoder_settings) +
           gst_pad(6, "encoded_out", gst_srcpad_type, path + "/src", "gst_always_pads", "src",
                   property("add_queue_id", "0") + caps) +
           connection(3, "src", 4, "sink") + connection(4, "src", 5, "sink") +
           connection(5, "src", 6, "sink") + connection(6, "src", 7, "sink");
}

} // namespace keldo::test
