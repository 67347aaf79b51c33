#include "keldo/cmp/jpeg/container_images.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <limits>

namespace keldo::cmp::jpeg
{
namespace
{

namespace pbd = keldo::pb::container::v1::data;

const pbd::MediaCodecProperties* media_of(const Data& item)
{
    const pbd::Codec& codec = item.metadata().codec();
    if (codec.mediacodec() != pbd::Codec::VIDEO || !codec.has_properties() ||
        !codec.properties().HasExtension(pbd::MediaCodecProperties::MediaProperties))
        return nullptr;
    return &codec.properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
}

const pbd::VideoCodecProperties* raw_video_of(const Data& item)
{
    const pbd::MediaCodecProperties* media = media_of(item);
    if (!media || media->codecid() != pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO ||
        !media->HasExtension(pbd::VideoCodecProperties::VideoProperties))
        return nullptr;
    return &media->GetExtension(pbd::VideoCodecProperties::VideoProperties);
}

pbd::MediaCodecProperties& mutable_media_of(Data& item)
{
    return *item.mutable_metadata()->mutable_codec()->mutable_properties()->MutableExtension(
        pbd::MediaCodecProperties::MediaProperties);
}

} // namespace

bool is_jpeg_data(const Data& item)
{
    const pbd::MediaCodecProperties* media = media_of(item);
    return media && media->codecid() == pbd::MediaCodecProperties::CODEC_ID_MJPEG;
}

bool is_encodable_raw_data(const Data& item)
{
    const pbd::VideoCodecProperties* video = raw_video_of(item);
    return video && (video->pixelformat() == pbd::VideoCodecProperties::PIX_FMT_RGB24 ||
                     video->pixelformat() == pbd::VideoCodecProperties::PIX_FMT_GRAY8);
}

std::optional<ext::jpeg::Image_format> raw_format_of(const Data& item)
{
    using ext::jpeg::Color_space;
    const pbd::VideoCodecProperties* video = raw_video_of(item);
    if (!video)
        return std::nullopt;
    const Color_space color_space =
        video->pixelformat() == pbd::VideoCodecProperties::PIX_FMT_RGB24   ? Color_space::Rgb
        : video->pixelformat() == pbd::VideoCodecProperties::PIX_FMT_GRAY8 ? Color_space::Grayscale
                                                                           : Color_space::Unknown;
    const ext::jpeg::Image_format format{video->width(), video->height(), color_space};
    if (format.width == 0 || format.height == 0 || format.components() == 0 ||
        item.buffer().size() < format.byte_size())
        return std::nullopt;
    return format;
}

void set_jpeg_labels(Data& item)
{
    pbd::MediaCodecProperties& media = mutable_media_of(item);
    media.set_codecid(pbd::MediaCodecProperties::CODEC_ID_MJPEG);
    media.MutableExtension(pbd::VideoCodecProperties::VideoProperties)
        ->set_pixelformat(pbd::VideoCodecProperties::PIX_FMT_NONE);
}

void set_raw_labels(Data& item, std::int32_t pixel_format, const ext::jpeg::Image_format& format)
{
    if (format.row_size() > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    pbd::MediaCodecProperties& media = mutable_media_of(item);
    media.set_codecid(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    auto& video = *media.MutableExtension(pbd::VideoCodecProperties::VideoProperties);
    video.set_pixelformat(static_cast<pbd::VideoCodecProperties::PixelFormatType>(pixel_format));
    video.set_codedwidth(format.width);
    video.set_codedheight(format.height);
    video.set_linestride(static_cast<std::uint32_t>(format.row_size()));
}

void set_stream_index(Data& item, const std::string& stream_index)
{
    item.clear_streamindices();
    item.add_streamindices(stream_index);
}

} // namespace keldo::cmp::jpeg
