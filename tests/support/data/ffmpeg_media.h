// Media clips that the ffmpeg program makes at test time (none is kept in
// the repository), their packets as container messages (read with
// libavformat and turned into messages by the media model), and what
// ffmpeg itself makes of them, which the tests take as the reference.
// Header only: the tests that use it link keldo::ffmpeg.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/temporary_folder.h"

extern "C"
{
#include <libavutil/md5.h>
}

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test::ffmpeg
{

using Messages = std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>>;

namespace pbd = keldo::pb::container::v1::data;
using keldo::test::command_bytes;
using Coordinates = google::protobuf::RepeatedPtrField<keldo::pb::container::v1::coordinates::Coordinate>;
using keldo::pb::container::v1::coordinates::Time;

// The media, video and audio properties of a data item (created on demand by
// the first, read by the others).
inline pbd::MediaCodecProperties& media_of(pbd::Data& item)
{
    return *item.mutable_metadata()->mutable_codec()->mutable_properties()->MutableExtension(
        pbd::MediaCodecProperties::MediaProperties);
}
inline const pbd::MediaCodecProperties& media_of(const pbd::Data& item)
{
    return item.metadata().codec().properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
}
inline const pbd::VideoCodecProperties& video_of(const pbd::Data& item)
{
    return media_of(item).GetExtension(pbd::VideoCodecProperties::VideoProperties);
}
inline const pbd::AudioCodecProperties& audio_of(const pbd::Data& item)
{
    return media_of(item).GetExtension(pbd::AudioCodecProperties::AudioProperties);
}

// The stamps of the time coordinates of the format and source, in order.
inline std::vector<std::uint64_t> stamps(const Coordinates& coordinates, Time::TimeFormat format,
                                         Time::TimeSource source = Time::Grabber)
{
    std::vector<std::uint64_t> found;
    for (const auto& coordinate : coordinates)
        if (coordinate.HasExtension(Time::coordinate))
        {
            const auto& time = coordinate.GetExtension(Time::coordinate);
            if (time.format() == format && time.source() == source)
                found.push_back(time.stamp());
        }
    return found;
}

// The text as one of FFmpeg's tokens (av_get_token).
using keldo::ext::ffmpeg::escaped_token;

// The clips of one test program, each made once on first use into a folder
// of the program's own: name to the arguments of ffmpeg between its input
// options and the output file.
inline const std::map<std::string, std::string>& clip_recipes()
{
    static const std::map<std::string, std::string> recipes = {
        // Inter-frame video with B-frames and a key frame every 6 frames.
        {"h264.mp4", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 12 -c:v libx264 -pix_fmt yuv420p "
                     "-g 6 -bf 2"},
        {"hevc.mp4", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 8 -c:v libx265 -x265-params "
                     "log-level=error -pix_fmt yuv420p"},
        {"mjpeg.avi", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 4 -c:v mjpeg -pix_fmt yuvj420p"},
        // ADTS holds no edit list: ffmpeg and the decoder both keep every sample.
        {"stereo.aac",
         "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2 -c:a aac -f adts"},
        {"h264_1080p.mp4",
         "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 3 -c:v libx264 -pix_fmt yuv420p"},
        {"h264_720p.mp4",
         "-f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 3 -c:v libx264 -pix_fmt yuv420p"},
        // The same kind of video as h264.mp4 as an Annex B elementary stream.
        {"h264.h264", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 12 -c:v libx264 -pix_fmt yuv420p "
                      "-g 6 -bf 2 -f h264"},
        // Video (25 fps, a key frame every 25 frames) and stereo audio, 2 s.
        {"av.mp4",
         "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
         "-t 2 -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -ac 2"},
        // Video and two audio streams, 1 s.
        {"three.mkv", "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440 -f lavfi -i "
                      "sine=frequency=880 -map 0 -map 1 -map 2 -t 1 -c:v libx264 -pix_fmt yuv420p -c:a aac"},
        // 40 s of small frames at 25 fps without B-frames, a key frame every 5:
        // long enough for a recording whose requests a busy machine stretches.
        {"long.mp4", "-f lavfi -i testsrc=size=160x120:rate=25 -t 40 -c:v libx264 -pix_fmt yuv420p -g 5 "
                     "-bf 0"},
        // The same of a second camera: other pictures of another size.
        {"long_b.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25 -t 40 -c:v libx264 -pix_fmt yuv420p -g 5 "
                       "-bf 0"},
        // 100 and twice 50 small frames with B-frames, a key frame every 25:
        // a decoder holds the last ones until it is drained.
        {"bframes100.mp4", "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 100 -c:v libx264 "
                           "-pix_fmt yuv420p -g 25 -bf 2"},
        {"bframes50a.mp4", "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 50 -c:v libx264 "
                           "-pix_fmt yuv420p -g 25 -bf 2"},
        {"bframes50b.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 50 -c:v libx264 "
                           "-pix_fmt yuv420p -g 25 -bf 2"},
        // Frames and sounds of the shapes that encoders with fixed sizes and
        // rates take (CIF, PAL, 48 x 48, 8 and 22.05 kHz mono, 44.1 kHz stereo).
        {"cif.mp4",
         "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 4 -c:v libx264 -pix_fmt yuv420p -bf 0"},
        {"pal.mp4",
         "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 4 -c:v libx264 -pix_fmt yuv420p -bf 0"},
        {"tiny48.mp4",
         "-f lavfi -i testsrc=size=48x48:rate=25 -frames:v 4 -c:v libx264 -pix_fmt yuv420p -bf 0"},
        {"mono8k.wav", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5 -c:a pcm_s16le"},
        {"mono22k.wav", "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.5 -c:a pcm_s16le"},
        {"stereo44k.wav",
         "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 -ac 2 -c:a pcm_s16le"},
        // 110 small frames at 25 fps, for pacing.
        {"paced.mp4", "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 110 -c:v libx264 -pix_fmt yuv420p "
                      "-g 25"},
    };
    return recipes;
}

// The clip of the name, made when first asked for.
inline std::filesystem::path clip(const std::string& name)
{
    static Temporary_folder folder;
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto path = folder.path() / name;
    if (!std::filesystem::exists(path))
    {
        const std::string command =
            "ffmpeg -nostdin -y -loglevel error " + clip_recipes().at(name) + " '" + path.string() + "'";
        if (std::system(command.c_str()) != 0)
            return {};
    }
    return path;
}

// The input opened with libavformat, its stream information read.
inline std::shared_ptr<AVFormatContext> open_input(const std::filesystem::path& path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    auto input = keldo::ext::ffmpeg::make_shared_format_context(context);
    if (avformat_find_stream_info(context, nullptr) < 0)
        return nullptr;
    return input;
}

// Every packet of the input's first stream as a container message (source
// "src", stream "0", counted from 1), as the Media Grabber sends them.
inline Messages packet_messages(const std::filesystem::path& path, int limit = 1 << 30)
{
    Messages messages;
    const auto input = open_input(path);
    if (!input)
        return messages;
    keldo::ext::ffmpeg::Packet_pointer packet(av_packet_alloc());
    std::uint64_t count = 0;
    while (static_cast<int>(messages.size()) < limit && av_read_frame(input.get(), packet.get()) >= 0)
    {
        if (packet->stream_index == 0)
            messages.push_back(keldo::ext::ffmpeg::packet_to_message("src", "0", input, *packet, ++count));
        av_packet_unref(packet.get());
    }
    return messages;
}

// The MD5 of every decoded frame of the file as ffmpeg's framemd5 muxer
// prints it (each frame once, in presentation order).
inline std::vector<std::string> framemd5(const std::filesystem::path& path)
{
    std::vector<std::string> sums;
    std::istringstream lines(command_bytes("ffmpeg -nostdin -loglevel error -i '" + path.string() +
                                           "' -fps_mode passthrough -f framemd5 -"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            sums.push_back(line.substr(line.rfind(' ') + 1));
    return sums;
}

// FFmpeg's log level while it exists.
class Ffmpeg_log_level
{
  public:
    explicit Ffmpeg_log_level(int level) : saved_(av_log_get_level()) { av_log_set_level(level); }
    ~Ffmpeg_log_level() { av_log_set_level(saved_); }
    Ffmpeg_log_level(const Ffmpeg_log_level&) = delete;
    Ffmpeg_log_level& operator=(const Ffmpeg_log_level&) = delete;

  private:
    int saved_;
};

// The captured lines, each ending in its line feed: a record whose text
// ends in one (as FFmpeg's lines do) is followed by an empty line.
inline std::string log_text(const Captured_log& log)
{
    std::string text;
    for (const auto& line : log.lines())
        text += line + "\n";
    return text;
}

inline std::string md5_text(const std::string& bytes)
{
    std::uint8_t sum[16];
    av_md5_sum(sum, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : sum)
    {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace keldo::test::ffmpeg
