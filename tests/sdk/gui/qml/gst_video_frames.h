// Video frames for the GUI's GStreamer path: container messages of raw and
// H.264 frames as the presentation layer hands them to a source, the
// access units of an H.264 stream made by gst-launch-1.0, and what ffmpeg
// decodes of that stream.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data.h"

#include "support/command_output.h"
#include "support/component/gst_test_support.h"
#include "support/data/raw_video.h"

#include <gst/app/gstappsink.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

namespace pbd = keldo::pb::container::v1::data;

struct Video_frame
{
    pbd::MediaCodecProperties::MediaCodecId codec = pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO;
    pbd::VideoCodecProperties::PixelFormatType pixel = pbd::VideoCodecProperties::PIX_FMT_RGB24;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string bytes;
    // The stream indices of its Data entry (none: no StreamIndices).
    std::vector<std::string> streams{"0"};
};

inline void add_frame(keldo::pb::container::v1::BaseType& message, const Video_frame& frame)
{
    auto& item = *message.add_data();
    set_video(item, frame.codec, frame.pixel, frame.width, frame.height);
    item.mutable_metadata()->set_framerate(30);
    item.set_buffer(frame.bytes);
    for (const auto& stream : frame.streams)
        item.add_streamindices(stream);
}

// A whole message with one Data entry per frame.
inline std::shared_ptr<keldo::tsf::Data> frame_message(const std::vector<Video_frame>& frames)
{
    auto container = std::make_shared<keldo::tsf::Data_container>();
    {
        auto message = container->write();
        message->set_sourceid("cam");
        for (const auto& frame : frames)
            add_frame(*message, frame);
    }
    return keldo::tsf::make_message_item(container);
}

inline Video_frame rgb_frame(std::uint32_t width, std::uint32_t height, unsigned char value)
{
    Video_frame frame;
    frame.width = width;
    frame.height = height;
    frame.bytes.assign(static_cast<std::size_t>(width) * height * 3, static_cast<char>(value));
    return frame;
}

// An H.264 byte stream of the SMPTE bars (no B-frames, a key frame every 10).
inline std::filesystem::path h264_stream(const std::filesystem::path& folder, int width, int height, int frames)
{
    const auto file = folder / ("bars-" + std::to_string(width) + "x" + std::to_string(height) + ".h264");
    if (std::filesystem::exists(file))
        return file;
    const std::string command = "gst-launch-1.0 -q videotestsrc pattern=smpte num-buffers=" + std::to_string(frames) +
                                " ! video/x-raw,format=I420,width=" + std::to_string(width) +
                                ",height=" + std::to_string(height) +
                                ",framerate=30/1 ! x264enc tune=zerolatency key-int-max=10 bitrate=4000 "
                                "! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! filesink "
                                "location=" +
                                file.string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    return file;
}

// The stream's access units, one per frame, as h264parse cuts them.
inline std::vector<std::string> access_units(const std::filesystem::path& stream)
{
    return gst_buffers("filesrc location=" + stream.string() +
                       " ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=out sync=false");
}

// ffmpeg's I420 pictures of the stream, one string per frame.
inline std::vector<std::string> ffmpeg_pictures(const std::filesystem::path& stream, int width, int height)
{
    const std::string all = command_bytes("ffmpeg -v error -i " + stream.string() + " -f rawvideo -pix_fmt yuv420p -");
    const std::size_t size = static_cast<std::size_t>(width) * height * 3 / 2;
    std::vector<std::string> pictures;
    for (std::size_t at = 0; at + size <= all.size(); at += size)
        pictures.push_back(all.substr(at, size));
    return pictures;
}

// Peak signal-to-noise ratio of two pictures of equal size, in dB (99 when equal).
inline double psnr(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const double d = static_cast<double>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

} // namespace keldo::test
