/*
 * Converts FFmpeg's packets, frames and codec parameters to container messages and back. What
 * FFmpeg delivers becomes a new message, or one derived from the message that was encoded, decoded
 * or filtered; in the other direction an item's codec properties, found through media_properties,
 * decide how its buffer is read. Pts and Dts stamps sit on the item and count in the item's time
 * base, while the grabbing and device times sit on the message in microseconds since 1970. Two
 * things outlive a call: the count of refused items and the time origin stored in the input's
 * format context.
 */
#include "keldo/ext/ffmpeg/message_conversions.h"

#include "keldo/cmp/msg/metadata_copy.h"
#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/ext/ffmpeg/log_bridge.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/Data.pb.h"

#include <google/protobuf/arena.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace keldo::ext::ffmpeg
{
namespace
{
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
using pbc::coordinates::Coordinate;
using pbc::coordinates::Time;
using Coordinates = google::protobuf::RepeatedPtrField<Coordinate>;

void log_error(const std::string& text)
{
    proto_conversion_log_name().log(AV_LOG_ERROR, text);
}

// An item whose media properties carry both a picture and audio: a frame is
// one kind (filling it as both would lose the first fill's buffers), so the
// item is refused, told once and then counted.
void refuse_picture_with_audio()
{
    // One throttle for the whole process: items refused on different threads add to the same
    // count. The report whose total is 1 words the refusal itself, later ones give figures, and a
    // closing report writes nothing.
    static log::Counting_throttle refused(
        std::chrono::seconds(10),
        [](const log::Counting_throttle::Report& report)
        {
            const std::string text = "Item carries both video and audio properties; a frame is one kind";
            if (report.closing)
                return;
            if (report.total == 1)
                log_error(text + ": refused.");
            else
                log_error(keldo::format("%s: %s more refused (%s so far).", text, std::to_string(report.count),
                                        std::to_string(report.total))
                              .str());
        });
    refused.count();
}

void add_time(Coordinates& coordinates, Time::TimeSource source, Time::TimeFormat format, std::uint64_t stamp)
{
    add_time_coordinate(coordinates, source, format, stamp);
}

void add_time(Coordinates& coordinates, Time::TimeSource source, Time::TimeFormat format, std::uint64_t stamp,
              bool system)
{
    add_time(coordinates, source, format, stamp);
    // The coordinate just added is the last of the field, so the flag lands on it and not on an
    // earlier one.
    coordinates.rbegin()->set_systemcoordinate(system);
}

// Null for a coordinate that carries no time. The pointer leads into the coordinate and is good
// only while that stays in place.
const Time* time_of(const Coordinate& coordinate)
{
    return coordinate.HasExtension(Time::coordinate) ? &coordinate.GetExtension(Time::coordinate) : nullptr;
}

// FFmpeg's signed times travel as their unsigned 64-bit pattern.
std::uint64_t stamp_of(std::int64_t time)
{
    // AV_NOPTS_VALUE, the smallest 64-bit integer, travels as 0x8000000000000000, and the cast
    // back in message_to_packet makes it AV_NOPTS_VALUE again. A missing time therefore survives
    // the round trip without a flag of its own.
    return static_cast<std::uint64_t>(time);
}

// Negative sizes, rates and time base terms become 0: a plain cast would turn -1 into 4294967295.
std::uint32_t unsigned_of(int value)
{
    return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

// A schema size or count as FFmpeg's int; what does not fit is 0.
int int_of(std::uint32_t value)
{
    // 2147483648 gives 0 here, which the fill functions then refuse as a missing size or channel
    // count; a cast would hand them a negative number.
    return value > static_cast<std::uint32_t>(INT_MAX) ? 0 : static_cast<int>(value);
}

void set_time_base(pbd::Metadata& metadata, AVRational time_base)
{
    auto& rational = *metadata.mutable_timebase();
    rational.set_numerator(unsigned_of(time_base.num));
    rational.set_denominator(unsigned_of(time_base.den));
}

void set_frame_rate(pbd::Metadata& metadata, AVRational rate)
{
    // A rate of 0/0 is FFmpeg's way of saying unknown; the field then stays unset, since the
    // division would give no number. 30000/1001 is stored as about 29.97.
    if (rate.den != 0)
        metadata.set_framerate(av_q2d(rate));
}

// Inter-frame codecs (H.264): lossy and not intra-only.
bool is_inter_frame_codec(AVCodecID codec)
{
    // A codec id without a descriptor counts as not inter-frame. MJPEG is lossy but intra-only and
    // so gives false. The answer decides whether a picture's message is timed by stamps and time
    // base or by its frame rate.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    return descriptor && (descriptor->props & AV_CODEC_PROP_LOSSY) &&
           !(descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
}

// Microseconds since 1970 of the input's time 0: FFmpeg's real-time start,
// or for a file the modification time less the duration (so that its end
// falls on the modification time), or 0. Kept in the input once worked out.
std::int64_t device_time_origin(AVFormatContext& input)
{
    // Once an origin is stored, here or by FFmpeg, it is returned unchanged, so the device times
    // of one input share one zero point even if the file grows meanwhile.
    if (input.start_time_realtime != AV_NOPTS_VALUE)
        return input.start_time_realtime;
    std::int64_t origin = 0;
    struct stat status;
    // Only a regular file gives an origin; a url that names none leaves 0. Duration is in
    // microseconds like the result: a file modified at second 1000 that lasts 10 seconds starts at
    // 1000000000 - 10000000 = 990000000.
    if (input.url && ::stat(wide_path_of_utf8(input.url).c_str(), &status) == 0 && S_ISREG(status.st_mode))
        origin = static_cast<std::int64_t>(status.st_mtime) * 1000000 -
                 (input.duration == AV_NOPTS_VALUE ? 0 : input.duration);
    // This writes into the caller's format context, without a lock, so conversions for one input
    // have to come one at a time. An origin of 0 is stored too and ends the search for later
    // packets.
    input.start_time_realtime = origin;
    return origin;
}

// Times before 1970, and times that are no number, are 0.
std::uint64_t device_time(std::int64_t time, AVRational time_base, std::int64_t origin)
{
    // With a time base of 1/90000, a time of 90000 and an origin of 5000000, this gives 1000000 +
    // 5000000 = 6000000. Present-day microseconds since 1970 lie below 2^53, where a double still
    // tells whole numbers apart.
    const double micros = static_cast<double>(time_base.num) / static_cast<double>(time_base.den) *
                              static_cast<double>(time) * 1000000.0 +
                          static_cast<double>(origin);
    // Written as a negation so that a NaN, as from a time base of 0/0, ends here as well; "micros
    // <= 0" would let it through to the cast.
    if (!(micros > 0))
        return 0;
    // The constant rounds to 2^64 as a double, one more than the type can hold. Casting such a
    // value is undefined, hence the comparison includes equality.
    if (micros >= 18446744073709551615.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(micros);
}

const AVStream* stream_of(const std::shared_ptr<AVFormatContext>& input, int index)
{
    // The sign is tested before the cast, which would otherwise turn a negative index into a large
    // one. The stream found belongs to the input, so the pointer must not outlive it.
    if (!input || index < 0 || static_cast<unsigned>(index) >= input->nb_streams)
        return nullptr;
    return input->streams[index];
}

const pbd::MediaCodecProperties* media_properties(const pbd::Data& data)
{
    // Protobuf's getters return a default object for an absent part, so a missing codec would look
    // like one full of defaults. Testing each level lets callers tell "nothing stated" (null) from
    // real values. The pointer leads into the item.
    if (!data.has_metadata() || !data.metadata().has_codec() || !data.metadata().codec().has_properties())
        return nullptr;
    const auto& properties = data.metadata().codec().properties();
    if (!properties.HasExtension(pbd::MediaCodecProperties::MediaProperties))
        return nullptr;
    return &properties.GetExtension(pbd::MediaCodecProperties::MediaProperties);
}

// The sample format that the audio properties state, or else the one that a
// PCM codec implies.
AVSampleFormat sample_format_of(const pbd::MediaCodecProperties& media)
{
    // Reading the extension before testing for it is harmless: an absent one yields the default
    // object, which is used only after the test on the next line. The stated format goes first
    // because a PCM codec id does not tell planar from interleaved samples.
    const auto& audio = media.GetExtension(pbd::AudioCodecProperties::AudioProperties);
    if (media.HasExtension(pbd::AudioCodecProperties::AudioProperties) && audio.has_sampleformat())
        return ffmpeg_sample_format_of(audio.sampleformat());
    return ffmpeg_sample_format_of_pcm_codec(ffmpeg_codec_of(media.codecid()));
}

// The picture without row padding (alignment 1); empty for a frame without
// a picture in system memory.
void pack_picture(const AVFrame& frame, std::string& bytes)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    // Negative for a format or size that FFmpeg rejects. A frame on a hardware surface also ends
    // in the test below, and the caller gets an empty string rather than an error.
    const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
    bytes.clear();
    if (size <= 0 || !frame.data[0])
        return;
    // Row after row into reserved room: a picture of megabytes is copied
    // once, not first zeroed by a resize and then copied over.
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // Palette formats are left to the fallback, since their second plane is a colour table and not
    // rows of the picture. Planes that do not exist keep a row length of 0, which ends the loop.
    int row_bytes[4] = {};
    if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_PAL) &&
        av_image_fill_linesizes(row_bytes, format, frame.width) >= 0)
    {
        bytes.reserve(static_cast<std::size_t>(size));
        for (int plane = 0; plane < 4 && frame.data[plane] && row_bytes[plane] > 0; ++plane)
        {
            // Only planes 1 and 2 are chroma; plane 3 is alpha at full height. The shift rounds
            // up: a YUV 4:2:0 picture of 5x3 has rows of 5, 3 and 3 bytes and 3, 2 and 2 rows, so
            // 15 + 6 + 6 = 27 bytes.
            const int rows = plane == 1 || plane == 2
                                 ? AV_CEIL_RSHIFT(frame.height, descriptor->log2_chroma_h)
                                 : frame.height;
            // The source advances by linesize, which includes the padding, while only row_bytes
            // are appended. The offset is computed signed because FFmpeg allows negative line
            // sizes for pictures stored bottom up.
            for (int row = 0; row < rows; ++row)
                bytes.append(reinterpret_cast<const char*>(frame.data[plane]) +
                                 static_cast<std::ptrdiff_t>(row) * frame.linesize[plane],
                             static_cast<std::size_t>(row_bytes[plane]));
        }
        // The sum of the rows must match FFmpeg's own size. A layout that the loop does not
        // describe fully, such as one with a plane missing, is dropped and done again by FFmpeg's
        // copy below.
        if (bytes.size() == static_cast<std::size_t>(size))
            return;
        bytes.clear();
    }
    // The general way: FFmpeg writes into the string's memory, so the string needs its full length
    // first. If the copy fails, the result is empty instead of a block of zeros that would pass
    // for a picture.
    bytes.resize(static_cast<std::size_t>(size));
    if (av_image_copy_to_buffer(reinterpret_cast<std::uint8_t*>(&bytes[0]), size, frame.data, frame.linesize,
                                format, frame.width, frame.height, 1) < 0)
        bytes.clear();
}

// The samples in FFmpeg's default alignment (the count rounded up to 32),
// planes one after another. Only the frame's own samples are copied: the
// rest of each line is zero, not whatever the frame's padding held.
void pack_samples(const AVFrame& frame, std::string& bytes)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    int line = 0;
    // The last argument 0 selects the default alignment. 1000 samples of interleaved 16-bit stereo
    // count as 1024, so line and size are both 1024 * 2 * 2 = 4096; planar, line is 2048 and size
    // 4096.
    const int size = av_samples_get_buffer_size(&line, channels, frame.nb_samples, format, 0);
    bytes.clear();
    if (size <= 0 || line <= 0 || !frame.extended_data)
        return;
    bytes.assign(static_cast<std::size_t>(size), '\0');
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? channels : 1;
    const int samples_bytes = frame.nb_samples * av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    // In the interleaved case above samples_bytes is 4000, so 96 zero bytes end the line. The
    // frame's own line size bounds the read and line bounds the write. FFmpeg sets only
    // linesize[0] for audio, as its planes are equally long.
    const int held = std::max(0, std::min({line, samples_bytes, frame.linesize[0]}));
    // extended_data rather than data, which has room for eight planes only. A plane without memory
    // stays silent zeros and does not shift the ones after it.
    for (int plane = 0; plane < planes; ++plane)
        if (frame.extended_data[plane])
            std::memcpy(&bytes[static_cast<std::size_t>(plane) * static_cast<std::size_t>(line)],
                        frame.extended_data[plane], static_cast<std::size_t>(held));
}

// The YUVJ formats are the full-range forms of the plain YUV ones. fill_video_frame sets the
// frame's colour range from this test alone.
bool is_full_range(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P;
}

// The picture of the item copied into the frame's own buffers, or, for a
// view, the frame's planes pointing into the item's buffer.
bool fill_video_frame(AVFrame& frame, const pbd::VideoCodecProperties& video, const std::string& buffer,
                      bool view = false)
{
    const AVPixelFormat format = ffmpeg_pixel_format_of(video.pixelformat());
    // A width or height too large for an int arrives as 0 and is refused below together with a
    // missing one.
    const int width = int_of(video.width());
    const int height = int_of(video.height());
    if (width <= 0 || height <= 0)
    {
        log_error("Picture has no size.");
        return false;
    }
    if (format == AV_PIX_FMT_NONE)
    {
        log_error("Picture has no known pixel format.");
        return false;
    }
    // Alignment 1 is the layout that pack_picture writes, so a picture packed there is read back
    // here. 640x480 in YUV 4:2:0 needs 307200 + 2 * 76800 = 460800 bytes; a longer buffer is
    // accepted and its tail ignored.
    const int size = av_image_get_buffer_size(format, width, height, 1);
    if (size < 0)
    {
        proto_conversion_log_name().log_error(AV_LOG_ERROR, size, "Picture size is not valid.");
        return false;
    }
    if (buffer.size() < static_cast<std::size_t>(size))
    {
        log_error(keldo::format("Buffer of %s bytes is shorter than the picture of %s bytes.",
                                std::to_string(buffer.size()), std::to_string(size))
                      .str());
        return false;
    }
    frame.format = format;
    frame.width = width;
    frame.height = height;
    frame.color_range = is_full_range(format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (view)
    {
        // The planes point straight into the item's buffer and the frame holds no reference to it.
        // The message must stay alive and unchanged as long as the frame is used, and nobody may
        // write through the frame although its pointers are not const.
        av_image_fill_arrays(frame.data, frame.linesize, reinterpret_cast<const std::uint8_t*>(buffer.data()),
                             format, width, height, 1);
        return true;
    }
    // FFmpeg works out the buffers from the format, width and height, so these have to be set
    // before this call.
    if (av_frame_get_buffer(&frame, 1) < 0)
    {
        log_error("Could not get frame buffer.");
        return false;
    }
    if (av_frame_make_writable(&frame) < 0)
    {
        log_error("Could not make frame writable.");
        return false;
    }
    // These describe the item's buffer as tightly packed planes. The copy takes both sets of line
    // sizes, so the frame's rows may be longer than the buffer's.
    std::uint8_t* planes[4] = {};
    int line_sizes[4] = {};
    av_image_fill_arrays(planes, line_sizes, reinterpret_cast<const std::uint8_t*>(buffer.data()), format,
                         width, height, 1);
    av_image_copy(frame.data, frame.linesize, const_cast<const std::uint8_t**>(planes), line_sizes, format,
                  width, height);
    return true;
}

bool fill_audio_frame(AVFrame& frame, const pbd::MediaCodecProperties& media, const std::string& buffer)
{
    const auto& audio = media.GetExtension(pbd::AudioCodecProperties::AudioProperties);
    // May come from the PCM codec when the properties state none. Both this and the channel count
    // must be settled before the divisions below, since an unknown format has 0 bytes per sample.
    const AVSampleFormat format = sample_format_of(media);
    const int channels = int_of(audio.channels());
    if (channels <= 0)
    {
        log_error("Audio has no channels.");
        return false;
    }
    if (format == AV_SAMPLE_FMT_NONE)
    {
        log_error("Audio has no known sample format.");
        return false;
    }
    const auto sample_bytes = static_cast<std::size_t>(av_get_bytes_per_sample(format));
    // Samples per channel, rounded down: 4098 bytes of 16-bit stereo give 4098 / 2 / 2 = 1024, and
    // the 2 bytes left over are not used.
    const std::size_t samples = buffer.size() / sample_bytes / static_cast<std::size_t>(channels);
    frame.format = format;
    av_channel_layout_default(&frame.ch_layout, channels);
    frame.sample_rate = int_of(audio.samplerate());
    frame.nb_samples = static_cast<int>(std::min<std::size_t>(samples, INT_MAX));
    // Needs the format, layout and sample count set above. An item with an empty buffer has 0
    // samples, for which FFmpeg allocates nothing, so it fails here.
    if (av_frame_get_buffer(&frame, 0) < 0)
    {
        log_error("Could not get frame buffer.");
        return false;
    }
    if (av_frame_make_writable(&frame) < 0)
    {
        log_error("Could not make frame writable.");
        return false;
    }
    // Each channel's block of a planar Buffer is its share of the Buffer;
    // only the samples that the frame holds are copied from it.
    const std::size_t plane_bytes = static_cast<std::size_t>(frame.nb_samples) * sample_bytes;
    if (av_sample_fmt_is_planar(format))
    {
        // 4096 bytes holding two planar 16-bit channels split into blocks of 2048, so the second
        // channel is read from offset 2048. The offset follows the buffer's length, not the sample
        // count, which may have been capped.
        const std::size_t block = buffer.size() / static_cast<std::size_t>(channels);
        for (int c = 0; c < channels; ++c)
            std::memcpy(frame.extended_data[c], buffer.data() + static_cast<std::size_t>(c) * block,
                        plane_bytes);
    }
    else
        std::memcpy(frame.data[0], buffer.data(), plane_bytes * static_cast<std::size_t>(channels));
    return true;
}

// The derived message: the input without Data and Gps, and its first item
// without Buffer, with a codec of major type MEDIA.
std::shared_ptr<Base_type> derived_message(const Base_type& input, pbd::Data*& item)
{
    // The item is handed out as a plain pointer that the message owns, so it is good only as long
    // as the message. An input without data still yields one item, holding nothing but the codec
    // part made below.
    auto message = cmp::msg::make_base_type_copy(input);
    item = message->add_data();
    if (input.data_size() > 0)
        cmp::msg::copy_data_item_without_buffer(input.data(0), *item);
    auto& codec = *item->mutable_metadata()->mutable_codec();
    codec.set_majortype(pbd::Codec::MEDIA);
    // Creates the properties if the input had none, so that readers testing has_properties find
    // them. The media extension inside may still be absent, and both callers check for it.
    codec.mutable_properties();
    return message;
}
} // namespace

Time& add_time_coordinate(Coordinates& coordinates, Time::TimeSource source, Time::TimeFormat format,
                          std::uint64_t stamp)
{
    // Each call appends, even when a time of the same source and format is already there; who
    // wants to replace one has to search for it, as set_grabbing_time does. The returned reference
    // leads into the field and ends with its element.
    auto& coordinate = *coordinates.Add();
    coordinate.set_mytype(Coordinate::Time);
    auto& time = *coordinate.MutableExtension(Time::coordinate);
    time.set_source(source);
    time.set_format(format);
    time.set_stamp(stamp);
    return time;
}

std::uint64_t now_microseconds()
{
    // Wall-clock time, comparable between machines and with the other UtcEpoch stamps. It can step
    // backwards when the system clock is set, so differences of two stamps may be negative.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

namespace
{
// A message on an arena of its own, which lives exactly as long as the
// message: its parts (coordinates, extensions, metadata) come from a few
// blocks instead of one allocation each, and go with them at once.
std::shared_ptr<Base_type> arena_message()
{
    // Keeps the arena on the heap under a reference count; the message inside cannot outlive it.
    struct Held
    {
        google::protobuf::Arena arena;
    };
    auto held = std::make_shared<Held>();
    Base_type* message = google::protobuf::Arena::CreateMessage<Base_type>(&held->arena);
    // The pointer shares ownership of Held but points at the message. The last copy to go destroys
    // the arena and the message with it; a plain shared_ptr to the message would call delete on
    // memory that belongs to the arena.
    return std::shared_ptr<Base_type>(std::move(held), message);
}
} // namespace

std::shared_ptr<Base_type> packet_to_message(const std::string& source_id, const std::string& stream_name,
                                             const std::shared_ptr<AVFormatContext>& input,
                                             const AVPacket& packet, std::uint64_t count)
{
    auto message = arena_message();
    // Source Grabber with format UtcEpoch is the pair that message_grabbing_time,
    // set_grabbing_time and frame_of_message look for.
    add_time(*message->mutable_coordinates(), Time::Grabber, Time::UtcEpoch, now_microseconds());
    message->set_sourceid(source_id);
    auto& data = *message->add_data();
    // The bytes are copied, so the packet may be released afterwards. An empty packet still sets
    // the field, to an empty buffer.
    if (packet.data && packet.size > 0)
        data.set_buffer(packet.data, static_cast<std::size_t>(packet.size));
    else
        data.set_buffer(std::string());
    data.add_streamindices(stream_name);
    add_time(*data.mutable_coordinates(), Time::Grabber, Time::Count, count, false);

    // Without an input, or with an index outside its streams, the message goes out with buffer,
    // stream name and count but no metadata. message_to_packet later reports such a message as
    // having no codec.
    const AVStream* stream = stream_of(input, packet.stream_index);
    if (!stream)
        return message;
    const AVCodecParameters& parameters = *stream->codecpar;
    const Container_media_type type = container_media_type_of(parameters.codec_type);
    const Container_codec codec_id = container_codec_of(parameters.codec_id);
    auto& metadata = *data.mutable_metadata();
    auto& codec = *metadata.mutable_codec();
    codec.set_majortype(pbd::Codec::MEDIA);
    codec.set_mediacodec(type);
    auto& media = *codec.mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
    media.set_codecid(codec_id);

    if (type == pbd::Codec::VIDEO)
    {
        const Container_pixel_format format =
            container_pixel_format_of(static_cast<AVPixelFormat>(parameters.format));
        data.set_dataid(
            keldo::pb::container::media_data_id(codec_id, format, parameters.width, parameters.height));
        auto& video = *media.MutableExtension(pbd::VideoCodecProperties::VideoProperties);
        video.set_height(unsigned_of(parameters.height));
        video.set_width(unsigned_of(parameters.width));
        video.set_iskeyframe((packet.flags & AV_PKT_FLAG_KEY) != 0);
        video.set_pixelformat(format);
        // Inter-frame pictures depend on each other, so they need both stamps, the time base they
        // count in and the decoder's set-up data. Other pictures carry only the frame rate, and
        // message_to_packet gives them no time.
        if (is_inter_frame_codec(parameters.codec_id))
        {
            // Only the device time depends on a known pts, because it has to be calculated. The
            // Pts and Dts coordinates are added either way and can carry AV_NOPTS_VALUE.
            if (packet.pts != AV_NOPTS_VALUE)
                add_time(*message->mutable_coordinates(), Time::Device, Time::UtcEpoch,
                         device_time(packet.pts, stream->time_base, device_time_origin(*input)));
            add_time(*data.mutable_coordinates(), Time::Grabber, Time::Pts, stamp_of(packet.pts));
            add_time(*data.mutable_coordinates(), Time::Grabber, Time::Dts, stamp_of(packet.dts));
            set_time_base(metadata, stream->time_base);
            if (parameters.extradata && parameters.extradata_size > 0)
                media.set_extradata(parameters.extradata,
                                    static_cast<std::size_t>(parameters.extradata_size));
        }
        else
            set_frame_rate(metadata, stream->r_frame_rate);
        return message;
    }
    // Audio and the remaining kinds, such as subtitles or data, come here. They get no Dts
    // coordinate; message_to_packet then uses the pts for both.
    add_time(*data.mutable_coordinates(), Time::Grabber, Time::Pts, stamp_of(packet.pts));
    set_time_base(metadata, stream->time_base);
    if (type == pbd::Codec::AUDIO)
    {
        auto& audio = *media.MutableExtension(pbd::AudioCodecProperties::AudioProperties);
        audio.set_channels(unsigned_of(parameters.ch_layout.nb_channels));
        audio.set_samplerate(unsigned_of(parameters.sample_rate));
        // The codec's set-up (AAC's AudioSpecificConfig): without it a
        // multiplexer cannot write the stream into most containers.
        if (parameters.extradata && parameters.extradata_size > 0)
            media.set_extradata(parameters.extradata, static_cast<std::size_t>(parameters.extradata_size));
    }
    return message;
}

std::shared_ptr<Base_type> decoded_frame_to_message(const std::string& source_id,
                                                    const std::string& stream_name, int stream_number,
                                                    const std::shared_ptr<AVFormatContext>& input,
                                                    const AVFrame& frame, std::uint64_t count)
{
    auto message = std::make_shared<Base_type>();
    add_time(*message->mutable_coordinates(), Time::Grabber, Time::UtcEpoch, now_microseconds());
    message->set_sourceid(source_id);
    const AVStream* stream = stream_of(input, stream_number);
    // A decoder may leave pts unset where FFmpeg can still estimate the time from the packets. If
    // neither is known, the message has no device time, only the grabbing time.
    const std::int64_t time = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
    if (stream && time != AV_NOPTS_VALUE)
        add_time(*message->mutable_coordinates(), Time::Device, Time::UtcEpoch,
                 device_time(time, stream->time_base, device_time_origin(*input)), false);

    auto& data = *message->add_data();
    // Packed directly into the message's own buffer, which saves a copy of the picture. A frame
    // without a picture in system memory leaves it empty, while the metadata still states its
    // size.
    pack_picture(frame, *data.mutable_buffer());
    data.add_streamindices(stream_name);
    add_time(*data.mutable_coordinates(), Time::Grabber, Time::Count, count, false);
    const Container_pixel_format format = container_pixel_format_of(static_cast<AVPixelFormat>(frame.format));
    data.set_dataid(keldo::pb::container::media_data_id(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO, format,
                                                        frame.width, frame.height));
    auto& metadata = *data.mutable_metadata();
    if (stream)
        set_frame_rate(metadata, stream->r_frame_rate);
    auto& codec = *metadata.mutable_codec();
    codec.set_majortype(pbd::Codec::MEDIA);
    codec.set_mediacodec(pbd::Codec::VIDEO);
    auto& media = *codec.mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
    media.set_codecid(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    auto& video = *media.MutableExtension(pbd::VideoCodecProperties::VideoProperties);
    video.set_height(unsigned_of(frame.height));
    video.set_width(unsigned_of(frame.width));
    // A raw picture needs no other one to be shown, so each counts as a key frame.
    video.set_iskeyframe(true);
    video.set_pixelformat(format);
    return message;
}

Packet_pointer message_to_packet(const Base_type& message, int index)
{
    if (message.data_size() == 0)
        return nullptr;
    // An index outside the message falls back to the first item, but the packet keeps the index
    // asked for: with one item and index 2, the packet carries item 0 and stream_index 2.
    const auto& data = index >= 0 && index < message.data_size() ? message.data(index) : message.data(0);
    Packet_pointer packet(av_packet_alloc());
    if (!packet)
        return nullptr;
    packet->stream_index = index;
    // A message without codec or properties yields a packet without data or times rather than
    // null. Null means no item or no memory, so callers have to look at the packet's size as well.
    if (!data.has_metadata() || !data.metadata().has_codec())
    {
        log_error("Message has no codec.");
        return packet;
    }
    if (!data.metadata().codec().has_properties())
    {
        log_error("Message has no properties.");
        return packet;
    }
    if (const auto* media = media_properties(data))
    {
        // The MPEG-TS muxer takes the stream id of KLV data from this one byte of side data. The
        // first stream index is read as a decimal number: "189" gives 189, a text without leading
        // digits 0. Without memory for it the packet goes on without the id.
        if (media->codecid() == pbd::MediaCodecProperties::CODEC_ID_SMPTE_KLV &&
            data.streamindices_size() > 0)
            if (std::uint8_t* stream_id =
                    av_packet_new_side_data(packet.get(), AV_PKT_DATA_MPEGTS_STREAM_ID, 1))
                *stream_id =
                    static_cast<std::uint8_t>(std::strtol(data.streamindices(0).c_str(), nullptr, 10));
        if (media->HasExtension(pbd::VideoCodecProperties::VideoProperties) &&
            media->GetExtension(pbd::VideoCodecProperties::VideoProperties).iskeyframe())
            packet->flags |= AV_PKT_FLAG_KEY;
    }
    std::int64_t pts = AV_NOPTS_VALUE;
    std::int64_t dts = AV_NOPTS_VALUE;
    bool has_dts = false;
    // If several coordinates have the same format, the last one wins.
    for (const auto& coordinate : data.coordinates())
        if (const Time* time = time_of(coordinate))
        {
            if (time->format() == Time::Pts)
                pts = static_cast<std::int64_t>(time->stamp());
            else if (time->format() == Time::Dts)
            {
                dts = static_cast<std::int64_t>(time->stamp());
                has_dts = true;
            }
        }
    packet->pts = pts;
    // Where no Dts was sent, decoding and presentation order are taken to be the same. A Dts that
    // was sent is used even if it holds AV_NOPTS_VALUE, which is why has_dts is kept apart from
    // the value.
    packet->dts = has_dts ? dts : pts;
    const std::string& buffer = data.buffer();
    // The packet's size is an int; a larger buffer is left out whole, not cut, and the packet
    // stays empty.
    if (buffer.size() <= static_cast<std::size_t>(INT_MAX))
    {
        // No copy and no reference: the packet points into the message's buffer. The message must
        // outlive the packet and keep its buffer unchanged, and whoever receives the packet must
        // not write to its data.
        packet->data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(buffer.data()));
        packet->size = static_cast<int>(buffer.size());
    }
    packet->pos = -1;
    return packet;
}

Codec_parameters_pointer message_to_codec_parameters(const Base_type& message,
                                                     const std::string& codec_override)
{
    if (message.data_size() == 0)
        return nullptr;
    Codec_parameters_pointer parameters(avcodec_parameters_alloc());
    if (!parameters)
        return nullptr;
    const auto& data = message.data(0);
    // Set before the media properties are looked up, so parameters returned early for want of them
    // still tell the media type. Absent parts read as protobuf's defaults here.
    parameters->codec_type = ffmpeg_media_type_of(data.metadata().codec().mediacodec());
    const auto* media = media_properties(data);
    if (!media)
        return parameters;
    // The named codec replaces only the id; set-up data, size and format still come from the
    // message. A name that yields no codec leaves the message's own.
    const AVCodecID overridden = ffmpeg_codec_of_name(codec_override);
    parameters->codec_id = overridden != AV_CODEC_ID_NONE ? overridden : ffmpeg_codec_of(media->codecid());
    if (media->has_extradata() &&
        media->extradata().size() < static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
    {
        const std::string& extra = media->extradata();
        // The parameters free this memory with FFmpeg's allocator, so it must come from there too.
        // The extra zeroed bytes are the padding that FFmpeg's readers may run into past the end;
        // the limit above keeps size plus padding within an int.
        parameters->extradata =
            static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        // If the allocation fails, extradata_size stays 0 and the parameters go on without set-up
        // data.
        if (parameters->extradata)
        {
            std::memcpy(parameters->extradata, extra.data(), extra.size());
            parameters->extradata_size = static_cast<int>(extra.size());
        }
    }
    if (media->HasExtension(pbd::VideoCodecProperties::VideoProperties))
    {
        const auto& video = media->GetExtension(pbd::VideoCodecProperties::VideoProperties);
        parameters->format = ffmpeg_pixel_format_of(video.pixelformat());
        parameters->width = int_of(video.width());
        parameters->height = int_of(video.height());
        // The video rate travels in the sample rate; a rate that is no
        // number or does not fit counts as none.
        const double rate = data.metadata().framerate();
        // 29.97 becomes 29, and a missing rate becomes 1000000. The bounds are tested first
        // because casting a double that does not fit is undefined; NaN fails both comparisons and
        // takes the fallback.
        parameters->sample_rate =
            data.metadata().has_framerate() && rate > -2147483648.0 && rate < 2147483648.0
                ? static_cast<int>(rate)
                : 1000000;
    }
    // Comes after the video part and sets format and sample_rate again, so an item with both kinds
    // ends up with the audio values in them.
    if (media->HasExtension(pbd::AudioCodecProperties::AudioProperties))
    {
        const auto& audio = media->GetExtension(pbd::AudioCodecProperties::AudioProperties);
        const AVSampleFormat format = sample_format_of(*media);
        const int channels = int_of(audio.channels());
        parameters->format = format;
        av_channel_layout_uninit(&parameters->ch_layout);
        av_channel_layout_default(&parameters->ch_layout, channels);
        parameters->sample_rate = int_of(audio.samplerate());
        // Samples per channel in this item's buffer: 4096 bytes of 16-bit stereo give 4096 / 2 / 2
        // = 1024. The condition keeps both divisors from being 0.
        if (format != AV_SAMPLE_FMT_NONE && channels > 0)
            parameters->frame_size = static_cast<int>(
                data.buffer().size() / static_cast<std::size_t>(av_get_bytes_per_sample(format)) /
                static_cast<std::size_t>(channels));
    }
    return parameters;
}

namespace
{
// Declared ahead of its definition because the two public functions below call it.
Frame_pointer frame_of_message(const Base_type& message, bool view);
} // namespace

Frame_pointer message_to_frame(const Base_type& message)
{
    // The frame owns its buffers, so the message may go once this returns.
    return frame_of_message(message, false);
}

Frame_pointer message_to_frame_view(const Base_type& message)
{
    // The picture stays in the message's buffer, so the message has to outlive the frame. Audio is
    // copied here as well, since fill_audio_frame knows no view.
    return frame_of_message(message, true);
}

namespace
{
Frame_pointer frame_of_message(const Base_type& message, bool view)
{
    if (message.data_size() == 0)
    {
        log_error("Message has no data.");
        return nullptr;
    }
    Frame_pointer frame(av_frame_alloc());
    if (!frame)
    {
        log_error("Could not allocate frame.");
        return nullptr;
    }
    const auto& data = message.data(0);
    const auto* media = media_properties(data);
    // An item without media properties gives an empty frame, not null: no format, no buffers. Null
    // stands for no data, no memory or an item that was refused or could not be filled.
    if (!media)
        return frame;
    frame->pts = AV_NOPTS_VALUE;
    // Reads the message's coordinates, not the item's, so the frame's pts is the grabbing time in
    // microseconds and not the stream's Pts. With several grabbing times the last one counts.
    for (const auto& coordinate : message.coordinates())
        if (const Time* time = time_of(coordinate))
            if (time->format() == Time::UtcEpoch && time->source() == Time::Grabber)
                frame->pts = static_cast<std::int64_t>(time->stamp());
    const bool picture = media->HasExtension(pbd::VideoCodecProperties::VideoProperties);
    const bool audio = media->HasExtension(pbd::AudioCodecProperties::AudioProperties);
    if (picture && audio)
    {
        refuse_picture_with_audio();
        return nullptr;
    }
    // A frame that was filled only in part is freed on the way out; callers never see one.
    if (picture && !fill_video_frame(*frame, media->GetExtension(pbd::VideoCodecProperties::VideoProperties),
                                     data.buffer(), view))
        return nullptr;
    if (!audio)
        return frame;
    if (!fill_audio_frame(*frame, *media, data.buffer()))
        return nullptr;
    return frame;
}
} // namespace

std::shared_ptr<Base_type> encoded_message_from_input(const Base_type& input,
                                                      const std::shared_ptr<AVCodecContext>& context,
                                                      const std::shared_ptr<AVPacket>& packet, bool restamp)
{
    pbd::Data* item = nullptr;
    auto message = derived_message(input, item);
    auto& metadata = *item->mutable_metadata();
    auto& codec = *metadata.mutable_codec();
    auto& properties = *codec.mutable_properties();
    // Looked up, not created: without it the item states no codec id, size or channels and gets
    // just the packet's bytes and times.
    pbd::MediaCodecProperties* media =
        properties.HasExtension(pbd::MediaCodecProperties::MediaProperties)
            ? properties.MutableExtension(pbd::MediaCodecProperties::MediaProperties)
            : nullptr;
    if (media && media->HasExtension(pbd::VideoCodecProperties::VideoProperties))
    {
        codec.set_mediacodec(pbd::Codec::VIDEO);
        media->set_codecid(container_codec_of(context->codec_id));
        auto& video = *media->MutableExtension(pbd::VideoCodecProperties::VideoProperties);
        video.set_height(unsigned_of(context->height));
        video.set_width(unsigned_of(context->width));
        video.set_iskeyframe((packet->flags & AV_PKT_FLAG_KEY) != 0);
        // A hardware format names a surface on the device and not a layout of pixels, so NV12 is
        // stated in its place.
        video.set_pixelformat(container_pixel_format_of(
            is_hardware_pixel_format(context->pix_fmt) ? AV_PIX_FMT_NV12 : context->pix_fmt));
    }
    if (media && media->HasExtension(pbd::AudioCodecProperties::AudioProperties))
    {
        codec.set_mediacodec(pbd::Codec::AUDIO);
        media->set_codecid(container_codec_of(context->codec_id));
        auto& audio = *media->MutableExtension(pbd::AudioCodecProperties::AudioProperties);
        audio.set_channels(unsigned_of(context->ch_layout.nb_channels));
        audio.set_samplerate(unsigned_of(context->sample_rate));
    }
    if (packet->data && packet->size > 0)
        item->set_buffer(packet->data, static_cast<std::size_t>(packet->size));
    else
        item->set_buffer(std::string());

    // Sound is timed by its samples, whatever its codec: every audio packet
    // carries its time base, stamps and the codec's set-up (an AAC stream
    // cannot be written without it), the first one (pts 0) included. Only
    // pictures of intra-only codecs go by their frame rate instead.
    if (is_inter_frame_codec(context->codec_id) || packet->pts != 0 ||
        context->codec_type == AVMEDIA_TYPE_AUDIO)
    {
        // Only video gets a Dts coordinate of its own; audio packets are decoded in the order in
        // which they are presented.
        const bool video = context->codec_type == AVMEDIA_TYPE_VIDEO;
        bool has_pts = false;
        bool has_dts = false;
        // The derived item can bring along the stamps of the input. They are overwritten in place,
        // because a second Pts next to the first would leave an outdated time for readers that
        // stop at the first match.
        for (auto& coordinate : *item->mutable_coordinates())
        {
            if (!coordinate.HasExtension(Time::coordinate))
                continue;
            auto& time = *coordinate.MutableExtension(Time::coordinate);
            if (time.format() == Time::Pts)
            {
                time.set_stamp(stamp_of(packet->pts));
                has_pts = true;
            }
            else if (video && time.format() == Time::Dts)
            {
                time.set_stamp(stamp_of(packet->dts));
                has_dts = true;
            }
        }
        if (!has_pts)
            add_time(*item->mutable_coordinates(), Time::Grabber, Time::Pts, stamp_of(packet->pts));
        if (video && !has_dts)
            add_time(*item->mutable_coordinates(), Time::Grabber, Time::Dts, stamp_of(packet->dts));
        set_time_base(metadata, context->time_base);
        if (media)
        {
            // The input's set-up data describes the codec it came in, so it must not stay when the
            // encoder has none of its own.
            if (context->extradata && context->extradata_size > 0)
                media->set_extradata(context->extradata, static_cast<std::size_t>(context->extradata_size));
            else
                media->clear_extradata();
        }
        // The item is now timed by stamps and time base; the input's frame rate would be a second,
        // possibly different, statement.
        metadata.clear_framerate();
    }
    // Otherwise the message keeps the input's grabbing time, which lets a receiver measure from
    // the moment the media was taken.
    if (restamp)
        set_grabbing_time(*message, now_microseconds());
    return message;
}

void set_grabbing_time(Base_type& message, std::uint64_t microseconds)
{
    // Changes each grabbing time that is present but adds none: a message without one is left as
    // it is, and message_grabbing_time still gives 0 for it.
    for (auto& coordinate : *message.mutable_coordinates())
        if (coordinate.HasExtension(Time::coordinate))
        {
            auto& time = *coordinate.MutableExtension(Time::coordinate);
            if (time.source() == Time::Grabber && time.format() == Time::UtcEpoch)
                time.set_stamp(microseconds);
        }
}

std::shared_ptr<Base_type> raw_message_from_input(const Base_type& input, const AVFrame& frame,
                                                  const std::string& pixel_format_override,
                                                  const std::string& stream_index, std::string* packed)
{
    pbd::Data* item = nullptr;
    auto message = derived_message(input, item);
    auto& codec = *item->mutable_metadata()->mutable_codec();
    auto& properties = *codec.mutable_properties();
    if (properties.HasExtension(pbd::MediaCodecProperties::MediaProperties))
    {
        auto& media = *properties.MutableExtension(pbd::MediaCodecProperties::MediaProperties);
        // Audio frames have a sample rate and pictures do not, so the frame and not the input
        // decides the kind. A filter may have turned sound into a picture or the reverse.
        const bool audio = frame.sample_rate != 0;
        if (audio && media.HasExtension(pbd::VideoCodecProperties::VideoProperties))
        {
            // The old kind has to go before the new one is added: frame_of_message refuses an item
            // that carries both.
            media.ClearExtension(pbd::VideoCodecProperties::VideoProperties);
            media.MutableExtension(pbd::AudioCodecProperties::AudioProperties);
        }
        if (!audio && media.HasExtension(pbd::AudioCodecProperties::AudioProperties))
        {
            media.ClearExtension(pbd::AudioCodecProperties::AudioProperties);
            media.MutableExtension(pbd::VideoCodecProperties::VideoProperties);
        }
        if (!audio)
        {
            codec.set_mediacodec(pbd::Codec::VIDEO);
            media.set_codecid(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
            auto& video = *media.MutableExtension(pbd::VideoCodecProperties::VideoProperties);
            video.set_height(unsigned_of(frame.height));
            video.set_width(unsigned_of(frame.width));
            video.set_iskeyframe(true);
            video.set_pixelformat(container_pixel_format_of(static_cast<AVPixelFormat>(frame.format)));
            // Takes over bytes that the caller has already packed, emptying its string, and does
            // not compare them with the frame. They must have the frame's size and format in
            // pack_picture's layout, since the properties above are read from the frame.
            if (packed)
                item->set_buffer(std::move(*packed));
            else
                pack_picture(frame, *item->mutable_buffer());
        }
        else
        {
            const auto format = static_cast<AVSampleFormat>(frame.format);
            codec.set_mediacodec(pbd::Codec::AUDIO);
            // -1 asks for the machine's own byte order. The PCM codec is the same for planar and
            // interleaved samples, so the sample format set below is what lets sample_format_of
            // tell them apart later.
            media.set_codecid(container_codec_of(av_get_pcm_codec(format, -1)));
            auto& sound = *media.MutableExtension(pbd::AudioCodecProperties::AudioProperties);
            sound.set_channels(unsigned_of(frame.ch_layout.nb_channels));
            sound.set_samplerate(unsigned_of(frame.sample_rate));
            sound.set_sampleformat(container_sample_format_of(format));
            pack_samples(frame, *item->mutable_buffer());
        }
        // Only the label changes; the buffer is not converted. The named format must therefore lay
        // out its bytes as the packed one does. Audio items ignore the name.
        const AVPixelFormat overridden = ffmpeg_pixel_format_of_name(pixel_format_override);
        if (overridden != AV_PIX_FMT_NONE && media.HasExtension(pbd::VideoCodecProperties::VideoProperties))
            media.MutableExtension(pbd::VideoCodecProperties::VideoProperties)
                ->set_pixelformat(container_pixel_format_of(overridden));
    }
    // The given index replaces all those copied from the input; an empty one keeps them.
    if (!stream_index.empty())
    {
        item->clear_streamindices();
        item->add_streamindices(stream_index);
    }
    return message;
}

std::string message_format_name(const Base_type& message)
{
    if (message.data_size() == 0)
        return std::string();
    const auto* media = media_properties(message.data(0));
    if (!media)
        return std::string();
    std::string name;
    if (media->HasExtension(pbd::VideoCodecProperties::VideoProperties))
    {
        // FFmpeg returns null for a format it does not know, which must not reach the string.
        const char* pixel = av_get_pix_fmt_name(ffmpeg_pixel_format_of(
            media->GetExtension(pbd::VideoCodecProperties::VideoProperties).pixelformat()));
        name = pixel ? pixel : "";
    }
    // For an item with both kinds the sample format's name replaces the pixel format's.
    if (media->HasExtension(pbd::AudioCodecProperties::AudioProperties))
        name = ffmpeg_sample_format_name(sample_format_of(*media));
    return name;
}

bool is_key_frame(const Base_type& message)
{
    // A message that does not describe a codec is reported and still counts as a key frame, so a
    // caller that skips ahead to the next key frame does not drop it. Audio and other kinds
    // without video properties return true without a log line.
    if (message.data_size() == 0 || !message.data(0).has_metadata() ||
        !message.data(0).metadata().has_codec())
    {
        log_error("Message has no codec.");
        return true;
    }
    const auto& codec = message.data(0).metadata().codec();
    if (!codec.has_properties())
    {
        log_error("Message has no properties.");
        return true;
    }
    const auto* media = media_properties(message.data(0));
    if (media && media->HasExtension(pbd::VideoCodecProperties::VideoProperties))
        return media->GetExtension(pbd::VideoCodecProperties::VideoProperties).iskeyframe();
    return true;
}

std::pair<std::uint32_t, std::uint32_t> message_time_base(const Base_type& message)
{
    if (message.data_size() > 0 && message.data(0).has_metadata() &&
        message.data(0).metadata().has_timebase())
    {
        // Returned as stated, without a check: set_time_base stores negative terms as 0, so
        // callers that divide have to test the denominator.
        const auto& time_base = message.data(0).metadata().timebase();
        return {time_base.numerator(), time_base.denominator()};
    }
    // One microsecond, the unit of the UtcEpoch stamps that frame_of_message uses as pts.
    return {1, 1000000};
}

std::uint64_t message_grabbing_time(const Base_type& message)
{
    // The first match is returned, and 0 stands for none. After set_grabbing_time all matches hold
    // the same stamp, so the order no longer matters.
    for (const auto& coordinate : message.coordinates())
        if (const Time* time = time_of(coordinate))
            if (time->format() == Time::UtcEpoch && time->source() == Time::Grabber)
                return time->stamp();
    return 0;
}

} // namespace keldo::ext::ffmpeg
