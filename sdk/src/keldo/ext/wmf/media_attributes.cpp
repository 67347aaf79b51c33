/*
 * Builds the attribute set that describes a video format, with each property stored under a fixed
 * GUID key. The size and the rate each travel as one packed 64-bit value, and a row stride is
 * added only when the subtype has one.
 */
#include "keldo/ext/wmf/media_attributes.h"

namespace keldo::ext::wmf
{

namespace attributes
{
const Guid major_type = subtype_guid(fourcc('m', 'a', 'j', 't'));
const Guid subtype = subtype_guid(fourcc('s', 'u', 'b', 't'));
const Guid frame_size = subtype_guid(fourcc('f', 's', 'i', 'z'));
const Guid frame_rate = subtype_guid(fourcc('f', 'r', 'a', 't'));
const Guid default_stride = subtype_guid(fourcc('s', 't', 'r', 'd'));
} // namespace attributes

// Planar formats count a row of the first plane only, so NV12 at width 1920 gives 1920 and P010,
// with two bytes per value, gives 3840. Rows are not padded: RGB24 at width 5 gives 15.
std::int32_t packed_stride(video_type subtype, std::uint32_t width)
{
    const auto w = static_cast<std::int32_t>(width);
    switch (subtype)
    {
    case video_type::RGB32:
    case video_type::ARGB32:
    case video_type::AYUV: return 4 * w;
    case video_type::RGB24: return 3 * w;
    case video_type::RGB555:
    case video_type::RGB565:
    case video_type::YUY2:
    case video_type::UYVY: return 2 * w;
    case video_type::RGB8:
    case video_type::NV12:
    case video_type::I420:
    case video_type::IYUV:
    case video_type::YV12: return w;
    case video_type::P010:
    case video_type::P016: return 2 * w;
    default: return 0;
    }
}

Media_attributes make_video_attributes(video_type subtype, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t rate_numerator, std::uint32_t rate_denominator)
{
    Media_attributes a;
    a.set_guid(attributes::major_type, major_type_guid(major_type::VIDEO));
    a.set_guid(attributes::subtype, video_type_subtype(subtype));
    a.set_uint64(attributes::frame_size, Media_attributes::pack(width, height));
    a.set_uint64(attributes::frame_rate, Media_attributes::pack(rate_numerator, rate_denominator));
    // A zero stride is left out, so the key is absent instead of present with 0.
    if (const auto stride = packed_stride(subtype, width))
        a.set_uint32(attributes::default_stride, static_cast<std::uint32_t>(stride));
    return a;
}

} // namespace keldo::ext::wmf
