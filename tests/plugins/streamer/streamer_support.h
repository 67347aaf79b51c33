// Video messages for the streamer plugins (raw I420 frames and H.264 access
// units made by GStreamer here), and receivers run as separate programs.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/command_output.h"
#include "support/component/gst_test_support.h"
#include "support/component/plugin_components.h"
#include "support/data/video_metadata.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

namespace data = keldo::pb::container::v1::data;
using Base_type = keldo::pb::container::v1::BaseType;

inline const std::string srt_plugin = "streamer_srt";
inline const std::string udp_plugin = "streamer_udp";
inline const std::string rtmp_plugin = "streamer_rtmp";

// A data item whose metadata describes the video completely.
inline void describe(data::Data& item, std::int32_t codec_id, std::uint32_t width, std::uint32_t height)
{
    describe_video(item, codec_id, width, height);
}

inline std::shared_ptr<Base_type> video_message(const std::string& frame, std::int32_t codec_id,
                                                std::uint32_t width = 640, std::uint32_t height = 480)
{
    auto message = std::make_shared<Base_type>();
    auto& item = *message->add_data();
    item.set_buffer(frame);
    describe(item, codec_id, width, height);
    return message;
}

// Frames of a moving test pattern: raw I420 or H.264 access units (byte
// stream, each key frame with its parameter sets).
inline std::vector<std::string>
test_frames(int count, bool h264, int width = 640, int height = 480,
            const std::string& encoder = "x264enc tune=zerolatency key-int-max=15")
{
    const std::string caps = "video/x-raw,format=I420,width=" + std::to_string(width) +
                             ",height=" + std::to_string(height) + ",framerate=30/1";
    const std::string launch =
        "videotestsrc pattern=ball num-buffers=" + std::to_string(count) + " ! " + caps +
        (h264 ? " ! " + encoder + " ! video/x-h264,stream-format=byte-stream,alignment=au" : "") +
        " ! appsink name=out sync=false";
    return gst_buffers(launch);
}

// A streamer of the plugin with the property texts set, initialized and started.
inline std::shared_ptr<cmp::Component>
running_streamer(const std::string& plugin,
                 const std::vector<std::pair<std::string, cmp::Property_value>>& values)
{
    auto component = create_plugin(plugin, plugin);
    for (const auto& [key, value] : values)
        set_value(*component, key, value);
    EXPECT_TRUE(component->initialize_component(cmp::Component_context()));
    EXPECT_TRUE(component->start_component());
    return component;
}

// Hands the frames over at the frame rate; the first message only builds.
inline void feed(cmp::Component& component, const std::vector<std::shared_ptr<Base_type>>& messages,
                 std::chrono::milliseconds period = std::chrono::milliseconds(33))
{
    for (const auto& message : messages)
    {
        EXPECT_TRUE(component.receive("input", base_type_message(message), cmp::Delivery_record{}));
        std::this_thread::sleep_for(period);
    }
}

inline std::vector<std::shared_ptr<Base_type>> messages_of(const std::vector<std::string>& frames,
                                                           std::int32_t codec_id)
{
    std::vector<std::shared_ptr<Base_type>> messages;
    for (const auto& frame : frames)
        messages.push_back(video_message(frame, codec_id));
    return messages;
}

// "codec_name|width|height" of each stream that ffprobe finds, and the
// container's format name last.
inline std::vector<std::string> probe(const std::string& input, const std::string& options = "")
{
    const auto lines =
        command_output_lines("timeout 30 ffprobe -v error " + options +
                             " -show_entries stream=codec_name,width,height,sample_rate:format=format_name "
                             "-of compact=p=0:nk=1 '" +
                             input + "' 2>/dev/null");
    // A transport stream lists its streams once more under its program.
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (!line.empty() && std::find(found.begin(), found.end(), line) == found.end())
            found.push_back(line);
    return found;
}

// The number of frames of the stream in the file.
inline int frame_count(const std::string& file)
{
    const auto lines =
        command_output_lines("timeout 30 ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=nb_read_frames -of csv=p=0 '" +
                             file + "' 2>/dev/null");
    return lines.empty() ? 0 : std::atoi(lines.front().c_str());
}

// gst-launch-1.0 running the description until the test ends it.
inline std::unique_ptr<Service_process> gst_receiver(const Temporary_folder& folder,
                                                     const std::string& launch)
{
    std::vector<std::string> arguments{"-q", "-e"};
    std::string word;
    for (const char c : launch + " ")
        if (c == ' ')
        {
            if (!word.empty())
                arguments.push_back(word);
            word.clear();
        }
        else
            word += c;
    return std::make_unique<Service_process>("/usr/bin/gst-launch-1.0", arguments, folder.path());
}

// Ends a gst-launch-1.0 receiver with an end of stream so that its file is complete.
inline void finish(Service_process& receiver)
{
    receiver.send(SIGINT);
    receiver.wait_for_exit(std::chrono::seconds(10));
}

} // namespace keldo::test
