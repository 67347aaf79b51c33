// Video frames as the presentation layer hands them to a video item: one
// container message per frame (codec, pixel format, size, stream "0"), made
// from raw pictures drawn here or from the access units of elementary
// streams that gst-launch-1.0 or ffmpeg write at test time; and the check of
// the seven upper bars of the SMPTE test pattern in a decoded picture.
// Header only: its users link keldo::ffmpeg and Qt5::Gui.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <QColor>
#include <QImage>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test::video
{

namespace pbd = keldo::pb::container::v1::data;
using Message = std::shared_ptr<keldo::cmp::msg::Base_type_safe>;

struct Frame_format
{
    pbd::MediaCodecProperties::MediaCodecId codec = pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO;
    std::optional<pbd::VideoCodecProperties::PixelFormatType> pixel;
    int width = 0;
    int height = 0;
};

// One message with one data entry of the bytes; the key-frame flag only when given.
inline Message video_message(const Frame_format& format, std::string bytes,
                             std::optional<bool> key = std::nullopt, const std::string& stream = "0")
{
    auto base_type = std::make_shared<keldo::pb::container::v1::BaseType>();
    base_type->set_sourceid("test");
    auto* data = base_type->add_data();
    data->set_buffer(std::move(bytes));
    data->add_streamindices(stream);
    auto* codec = data->mutable_metadata()->mutable_codec();
    codec->set_majortype(pbd::Codec::MEDIA);
    codec->set_mediacodec(pbd::Codec::VIDEO);
    auto* media = codec->mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
    media->set_codecid(format.codec);
    auto* video = media->MutableExtension(pbd::VideoCodecProperties::VideoProperties);
    if (format.pixel)
        video->set_pixelformat(*format.pixel);
    if (format.width > 0)
        video->set_width(static_cast<unsigned>(format.width));
    if (format.height > 0)
        video->set_height(static_cast<unsigned>(format.height));
    if (key)
        video->set_iskeyframe(*key);
    return std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(base_type));
}

// The seven upper bars of the SMPTE pattern, left to right, at the level:
// ffmpeg's smptebars has 75 % bars (191), GStreamer's videotestsrc 100 % (255).
inline std::array<QColor, 7> smpte_bar_colours(int level = 191)
{
    const int l = level;
    return {QColor(l, l, l), QColor(l, l, 0), QColor(0, l, l), QColor(0, l, 0),
            QColor(l, 0, l), QColor(l, 0, 0), QColor(0, 0, l)};
}
constexpr int gstreamer_bar_level = 255;

// Packed RGB24 of the seven bars over the whole picture.
inline std::string rgb24_bars(int width, int height)
{
    std::string bytes(static_cast<std::size_t>(width) * height * 3, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const QColor c = smpte_bar_colours()[static_cast<std::size_t>(x * 7 / width)];
            char* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<char>(c.red());
            p[1] = static_cast<char>(c.green());
            p[2] = static_cast<char>(c.blue());
        }
    return bytes;
}

// Gray8 of seven bars from light to dark (the levels of gray_bar_levels).
inline const std::array<int, 7>& gray_bar_levels()
{
    static const std::array<int, 7> levels = {235, 200, 165, 130, 95, 60, 25};
    return levels;
}
inline std::string gray8_bars(int width, int height)
{
    std::string bytes(static_cast<std::size_t>(width) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[static_cast<std::size_t>(y) * width + x] =
                static_cast<char>(gray_bar_levels()[static_cast<std::size_t>(x * 7 / width)]);
    return bytes;
}

// "" when each bar's middle (at a third of the height) is within the
// tolerance of its colour in every channel, else what differs.
inline std::string bar_differences(const QImage& image, const std::array<QColor, 7>& colours,
                                   int tolerance = 40)
{
    if (image.isNull())
        return "no picture";
    std::ostringstream out;
    const int y = image.height() / 3;
    for (int bar = 0; bar < 7; ++bar)
    {
        const int x = (2 * bar + 1) * image.width() / 14;
        const QColor seen = image.pixelColor(x, y);
        const QColor& want = colours[static_cast<std::size_t>(bar)];
        if (std::abs(seen.red() - want.red()) > tolerance ||
            std::abs(seen.green() - want.green()) > tolerance ||
            std::abs(seen.blue() - want.blue()) > tolerance)
            out << "bar " << bar << ": " << seen.name().toStdString() << " instead of "
                << want.name().toStdString() << "; ";
    }
    return out.str();
}

inline std::array<QColor, 7> gray_bar_colours()
{
    std::array<QColor, 7> colours;
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = QColor(gray_bar_levels()[i], gray_bar_levels()[i], gray_bar_levels()[i]);
    return colours;
}

struct Access_unit
{
    std::string bytes;
    bool key = false;
};

// The access units of an elementary stream file as FFmpeg's demuxer of the
// name ("h264", "hevc", "mjpeg") splits them.
inline std::vector<Access_unit> access_units(const std::filesystem::path& path, const char* demuxer)
{
    std::vector<Access_unit> units;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), av_find_input_format(demuxer), nullptr) < 0)
        return units;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0)
    {
        units.push_back(
            {std::string(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size)),
             (packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return units;
}

// An H.264 elementary stream of the SMPTE pattern as GStreamer encodes it
// (one access unit per buffer, a key frame every key_interval frames). The
// raw format is the encoder's choice unless one is named ("I420"): x264enc
// then takes 10-bit 4:4:4.
inline bool write_gst_smpte_h264(const std::filesystem::path& path, int frames, int width, int height,
                                 int key_interval, const std::string& raw_format = "")
{
    std::ostringstream command;
    command << "gst-launch-1.0 -q videotestsrc pattern=smpte num-buffers=" << frames << " ! video/x-raw"
            << (raw_format.empty() ? "" : ",format=" + raw_format) << ",width=" << width
            << ",height=" << height << ",framerate=30/1 ! x264enc key-int-max=" << key_interval
            << " ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! filesink location='"
            << path.string() << "' >/dev/null 2>&1";
    return std::system(command.str().c_str()) == 0 && std::filesystem::file_size(path) > 0;
}

// An elementary stream that ffmpeg encodes from its SMPTE bars ("-c:v mjpeg -f mjpeg", ...).
inline bool write_ffmpeg_smpte(const std::filesystem::path& path, int frames, int width, int height,
                               const std::string& codec_arguments)
{
    std::ostringstream command;
    command << "ffmpeg -nostdin -y -loglevel error -f lavfi -i smptebars=size=" << width << "x" << height
            << ":rate=25 -frames:v " << frames << " " << codec_arguments << " '" << path.string() << "'";
    return std::system(command.str().c_str()) == 0 && std::filesystem::file_size(path) > 0;
}

} // namespace keldo::test::video
