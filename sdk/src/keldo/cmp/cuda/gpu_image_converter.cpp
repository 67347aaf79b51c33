/*
 * Turns a frame message into a conversion plan and then carries the plan out, leaving packed
 * three-channel pixels in the plan's destination. make_plan reads size, codec and pixel format,
 * records pitches, plane sizes and the primitives to call, and opens a decoder where the codec
 * needs one. convert then decodes, converts colours, swaps channels or drops the fourth channel as
 * the plan asks. The decoders belong to the converter and not to the plan, so a compressed frame
 * needs make_plan on the same converter first, and a later H.264 or H.265 plan replaces the video
 * decoder.
 */
#include "keldo/cmp/cuda/gpu_image_converter.h"

#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/pb/container/v1/data/Data.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <string_view>

namespace keldo::cmp::cuda
{
namespace
{

namespace pbd = keldo::pb::container::v1::data;
using Pixel = pbd::VideoCodecProperties;
using Codec = pbd::MediaCodecProperties;

// Divides by 2^shift and rounds up, so that odd sizes keep their last chroma sample: up(5, 1) is 6
// >> 1 = 3 and up(5, 2) is 8 >> 2 = 2.
std::int64_t up(std::int64_t value, int shift)
{
    return (value + (1 << shift) - 1) >> shift;
}

// Three planes with chroma subsampled by 2^h across and 2^v down.
void set_planar(Conversion_plan& plan, int h, int v, Planar_function function)
{
    // The 64-bit copies keep the size products out of 32-bit arithmetic. A 5 x 3 frame with h = 1
    // and v = 1 gets pitches 5, 3, 3 and sizes 15, 6, 6.
    const std::int64_t w = plan.width, hgt = plan.height;
    plan.planes = 3;
    plan.plane_pitches = {plan.width, std::int32_t(up(w, h)), std::int32_t(up(w, h))};
    plan.plane_sizes = {w * hgt, up(w, h) * up(hgt, v), up(w, h) * up(hgt, v)};
    plan.planar_function = function;
}

// For layouts with all samples in one plane; the unused entries are zero so that raw_frame_size
// can add up all three.
void set_packed_size(Conversion_plan& plan, std::int32_t pitch)
{
    plan.plane_pitches = {pitch, 0, 0};
    plan.plane_sizes = {std::int64_t(pitch) * plan.height, 0, 0};
}

void choose_layout(Conversion_plan& plan, std::int32_t codec_id, std::int32_t pixel_format)
{
    using K = Image_conversion_kind;
    const std::int32_t w = plan.width;
    // The codec decides before the pixel format is looked at, so a compressed frame is accepted
    // whatever pixel format it declares. Any other codec id is treated as raw pixels.
    if (codec_id == Codec::CODEC_ID_MJPEG || codec_id == Codec::CODEC_ID_H264 ||
        codec_id == Codec::CODEC_ID_HEVC)
    {
        plan.kind = codec_id == Codec::CODEC_ID_MJPEG  ? K::jpeg
                    : codec_id == Codec::CODEC_ID_H264 ? K::h264
                                                       : K::h265;
        plan.plane_pitches = {w, 0, 0};
        return;
    }
    switch (pixel_format)
    {
    case Pixel::PIX_FMT_YUV420P:
        plan.kind = K::yuv;
        set_planar(plan, 1, 1, gpu::yuv420_to_rgb);
        return;
    case Pixel::PIX_FMT_YUV422P:
        plan.kind = K::yuv;
        set_planar(plan, 1, 0, gpu::yuv422_to_rgb);
        return;
    case Pixel::PIX_FMT_YUV411P:
        plan.kind = K::yuv;
        set_planar(plan, 2, 0, gpu::ycbcr411_to_rgb);
        return;
    case Pixel::PIX_FMT_YUVJ420P:
        // The full-range primitives write BGR, hence the additional in-place swap that the plain
        // YUV formats do without.
        plan.kind = K::yuv_full_range;
        set_planar(plan, 1, 1, gpu::ycbcr420_to_bgr_full);
        plan.swap_in_place_function = gpu::swap_channels_c3_in_place;
        return;
    case Pixel::PIX_FMT_YUVJ422P:
        plan.kind = K::yuv_full_range;
        set_planar(plan, 1, 0, gpu::ycbcr422_to_bgr_full);
        plan.swap_in_place_function = gpu::swap_channels_c3_in_place;
        return;
    case Pixel::PIX_FMT_YUVJ411P:
        plan.kind = K::yuv_full_range;
        set_planar(plan, 2, 0, gpu::ycbcr411_to_bgr_full);
        plan.swap_in_place_function = gpu::swap_channels_c3_in_place;
        return;
    case Pixel::PIX_FMT_YUYV422:
    case Pixel::PIX_FMT_UYVY422:
        plan.kind = K::yuv;
        // Two neighbouring pixels share four bytes, so an odd width is rounded up to a whole pair:
        // width 5 gives 4 * 3 = 12 bytes a row.
        set_packed_size(plan, std::int32_t(4 * up(w, 1)));
        plan.packed_function = pixel_format == Pixel::PIX_FMT_YUYV422 ? gpu::ycbcr422_packed_to_rgb
                                                                      : gpu::cbycr422_packed_to_rgb;
        return;
    case Pixel::PIX_FMT_NV12:
    {
        plan.kind = K::yuv;
        plan.planes = 2;
        // The chroma plane interleaves two samples per pair of columns. For 5 x 3 the pitch is 2 *
        // 3 = 6 and the plane has 6 * 2 = 12 bytes, after 15 bytes of luma.
        const std::int64_t chroma_pitch = 2 * up(w, 1);
        plan.plane_pitches = {w, std::int32_t(chroma_pitch), 0};
        plan.plane_sizes = {std::int64_t(w) * plan.height, chroma_pitch * up(plan.height, 1), 0};
        plan.semi_planar_function = gpu::nv12_to_rgb;
        return;
    }
    case Pixel::PIX_FMT_RGB24:
        plan.kind = K::rgb;
        set_packed_size(plan, 3 * w);
        return;
    case Pixel::PIX_FMT_BGR24:
        plan.kind = K::bgr;
        set_packed_size(plan, 3 * w);
        plan.swap_in_place_function = gpu::swap_channels_c3_in_place;
        return;
    case Pixel::PIX_FMT_ARGB:
    case Pixel::PIX_FMT_0RGB:
    case Pixel::PIX_FMT_BGRA:
    case Pixel::PIX_FMT_BGR0:
        plan.kind = K::bgr;
        plan.channels = 4;
        // Marks the layouts whose fourth channel comes first; convert_steps reverses these in
        // memory before dropping that channel.
        plan.alpha_first = pixel_format == Pixel::PIX_FMT_ARGB || pixel_format == Pixel::PIX_FMT_0RGB;
        set_packed_size(plan, 4 * w);
        plan.swap_in_place_function = gpu::swap_channels_c4_in_place;
        return;
    case Pixel::PIX_FMT_RGBA:
    case Pixel::PIX_FMT_RGB0:
    case Pixel::PIX_FMT_ABGR:
    case Pixel::PIX_FMT_0BGR:
        plan.kind = K::rgb;
        plan.channels = 4;
        plan.alpha_first = pixel_format == Pixel::PIX_FMT_ABGR || pixel_format == Pixel::PIX_FMT_0BGR;
        // After the reversal, if one is needed, the colours are already in the order wanted, so
        // the first three channels are taken as they are.
        plan.channel_order = {0, 1, 2};
        set_packed_size(plan, 4 * w);
        plan.swap_in_place_function = gpu::swap_channels_c4_in_place;
        return;
    case Pixel::PIX_FMT_BAYER_BGGR8:
    case Pixel::PIX_FMT_BAYER_RGGB8:
    case Pixel::PIX_FMT_BAYER_GBRG8:
    case Pixel::PIX_FMT_BAYER_GRBG8:
        plan.kind = K::bayer;
        // The grid is the distance from BGGR, which itself gives 0; this relies on the four format
        // values being consecutive and in the order that the Bayer primitive expects.
        plan.bayer_grid = pixel_format - Pixel::PIX_FMT_BAYER_BGGR8;
        set_packed_size(plan, w);
        return;
    default:
        plan.kind = K::unsupported;
        return;
    }
}

} // namespace

bool is_compressed(const Conversion_plan& plan)
{
    return plan.kind == Image_conversion_kind::jpeg || plan.kind == Image_conversion_kind::h264 ||
           plan.kind == Image_conversion_kind::h265;
}

// Tells where the raw input is expected: these kinds are read from the source buffer, while
// three-channel RGB and BGR are handled directly in the destination. Compressed kinds are not
// covered by this answer, although the video decoder writes into the source buffer too.
bool needs_source_buffer(const Conversion_plan& plan)
{
    return plan.kind == Image_conversion_kind::yuv || plan.kind == Image_conversion_kind::yuv_full_range ||
           plan.kind == Image_conversion_kind::bayer || plan.channels == 4;
}

// Sums the planes, for example 2073600 + 518400 + 518400 = 3110400 bytes for YUV420P at 1920 x
// 1080. Zero means that no fixed size exists, since plane_sizes of a compressed plan holds the
// payload length instead.
std::size_t raw_frame_size(const Conversion_plan& plan)
{
    if (plan.kind == Image_conversion_kind::unsupported || is_compressed(plan))
        return 0;
    return std::size_t(plan.plane_sizes[0] + plan.plane_sizes[1] + plan.plane_sizes[2]);
}

std::size_t device_buffer_size(const Conversion_plan& plan)
{
    // Four bytes per pixel is the most that any raw layout above takes, and what a decoded RGBA
    // picture needs: 8294400 bytes at 1920 x 1080.
    return std::size_t(plan.width) * std::size_t(plan.height) * 4;
}

Gpu_image_converter::Gpu_image_converter() : extra_handle_(nullptr, [](void*) {}) {}

Gpu_image_converter::~Gpu_image_converter() = default;

// Sets no input, source or destination; convert refuses a plan without a destination. A frame that
// cannot be handled is reported through the plan's kind, not by an exception of its own.
Conversion_plan Gpu_image_converter::make_plan(const pbd::Data& item)
{
    Conversion_plan plan;
    const auto& media = item.metadata().codec().properties().GetExtension(Codec::MediaProperties);
    const auto& video = media.GetExtension(Pixel::VideoProperties);
    // Sizes beyond 16383 pixels are not video frames of this converter.
    if (video.width() == 0 || video.height() == 0 || video.width() > 16383 || video.height() > 16383)
        return plan;
    plan.width = std::int32_t(video.width());
    plan.height = std::int32_t(video.height());
    plan.region = {plan.width, plan.height};
    choose_layout(plan, media.codecid(), video.pixelformat());
    if (is_compressed(plan))
        plan.plane_sizes = {std::int64_t(item.buffer().size()), 0, 0};
    // A decoder that does not open makes the plan unsupported here, so the caller learns of it
    // before converting.
    if (plan.kind != Image_conversion_kind::unsupported && !open_decoders(plan))
        plan.kind = Image_conversion_kind::unsupported;
    return plan;
}

bool Gpu_image_converter::open_decoders(const Conversion_plan& plan)
{
    switch (plan.kind)
    {
    case Image_conversion_kind::jpeg:
    {
        if (ext::gpujpeg::init_device(0, 0) != ext::gpujpeg::gpujpeg_success)
            return false;
        auto decoder = ext::gpujpeg::Decoder::create(0);
        if (!decoder)
            return false;
        // Moved in only after creation succeeded, so a failed attempt leaves the previous decoder
        // in place. The video decoder below is handled the same way.
        jpeg_decoder_ = std::move(decoder);
        return true;
    }
    case Image_conversion_kind::h264:
    case Image_conversion_kind::h265:
    {
        auto decoder = ext::nvpipe::Decoder::create(
            ext::nvpipe::Format::rgba32,
            plan.kind == Image_conversion_kind::h264 ? ext::nvpipe::Codec::h264 : ext::nvpipe::Codec::hevc,
            std::uint32_t(plan.width), std::uint32_t(plan.height));
        if (!decoder)
            return false;
        video_decoder_ = std::move(decoder);
        return true;
    }
    // Raw layouts need no decoder, so there is nothing that could fail.
    default:
        return true;
    }
}

std::int32_t Gpu_image_converter::convert(const Conversion_plan& plan)
{
    // Cleared first so that a text from an earlier frame is not reported for this one.
    failure_.clear();
    const std::int32_t status = convert_steps(plan);
    // A more exact text set by convert_steps, such as the refusal of a JPEG header, is kept; only
    // a bare status is put into words here.
    if (status != 0 && failure_.empty())
        failure_ = status == decoder_failure             ? std::string("decoding failed")
                   : status == gpu::primitive_size_error ? std::string("the frame does not fit its layout")
                                                         : "status " + std::to_string(status);
    return status;
}

// Returns the reason for refusing the frame, or an empty optional when decoding may go on. An
// exception from the header reader becomes such a reason as well. The view refers to the input
// bytes without copying them.
std::optional<std::string> Gpu_image_converter::refuse_jpeg_frame(const Conversion_plan& plan)
{
    ext::jpeg::Image_format header;
    try
    {
        header = header_reader_.read_header(
            std::string_view(reinterpret_cast<const char*>(plan.input), std::size_t(plan.input_size)));
    }
    catch (const std::exception& e)
    {
        return std::string("JPEG header not read: ") + e.what();
    }
    // The decoder sizes its picture from the header: it must be the frame
    // that the message declares, and a picture that may be allocated.
    return ext::jpeg::header_refusal(header, std::uint32_t(plan.width), std::uint32_t(plan.height), "frame");
}

std::int32_t Gpu_image_converter::convert_steps(const Conversion_plan& plan)
{
    using K = Image_conversion_kind;
    const int w = plan.width;
    const gpu::Image_size region = plan.region;
    // The result takes three bytes per pixel whatever the input layout, 6220800 bytes at 1920 x
    // 1080; a smaller destination is refused before anything is written.
    const std::size_t rgb_size = std::size_t(w) * std::size_t(plan.height) * 3;
    if (plan.kind == K::unsupported || !plan.destination || plan.destination_capacity < rgb_size)
        return gpu::primitive_size_error;
    if (!is_compressed(plan))
    {
        // The raw input has to fit the buffer it is expected in, which differs by layout.
        const std::size_t capacity =
            needs_source_buffer(plan) ? plan.source_capacity : plan.destination_capacity;
        // The sign is tested before the casts, as a negative size would turn into a huge unsigned
        // one. Input longer than the frame is accepted while it fits the capacity; the bytes after
        // the last plane are not read.
        if (plan.input_size < 0 || std::size_t(plan.input_size) < raw_frame_size(plan) ||
            std::size_t(plan.input_size) > capacity || (needs_source_buffer(plan) && !plan.source))
            return gpu::primitive_size_error;
    }
    if (plan.kind == K::h264 || plan.kind == K::h265)
    {
        // This decoder reports failure by returning 0, unlike the primitives, where 0 is success.
        // It writes RGBA into the source buffer, so that buffer must hold four bytes per pixel.
        if (!video_decoder_ || !plan.source || plan.source_capacity < std::size_t(w) * plan.height * 4 ||
            video_decoder_->decode(plan.input, std::uint64_t(plan.input_size), plan.source, std::uint32_t(w),
                                   std::uint32_t(plan.height)) == 0)
            return decoder_failure;
        const int order[3] = {0, 1, 2};
        // The source rows are 4 * w bytes and the destination rows 3 * w; the order 0, 1, 2 keeps
        // red, green and blue and leaves out alpha.
        if (plan.swap_4_to_3_function(plan.source, 4 * w, plan.destination, 3 * w, region, order) != 0)
            return decoder_failure;
        return 0;
    }
    if (plan.kind == K::jpeg)
    {
        if (!jpeg_decoder_ || !plan.input || plan.input_size < 0)
            return decoder_failure;
        // Must precede decoding, because the decoder takes its picture size from the header.
        if (auto refusal = refuse_jpeg_frame(plan))
        {
            failure_ = std::move(*refusal);
            return decoder_failure;
        }
        // Set before decoding so that the picture is written straight into the destination, with
        // no copy afterwards.
        jpeg_decoder_->set_custom_output(plan.destination, plan.destination_capacity);
        if (jpeg_decoder_->decode(plan.input, std::size_t(plan.input_size)) != 0 ||
            jpeg_decoder_->width() != w || jpeg_decoder_->height() != plan.height)
            return decoder_failure;
        return 0;
    }
    // The input check above used the destination's capacity for this layout: the pixels are
    // already there in their final order.
    if (plan.kind == K::rgb && plan.channels == 3)
        return 0;
    const std::uint8_t* p0 = plan.source;
    // The planes follow one another without gaps. For 640 x 480 YUV420P the second starts at byte
    // 307200 and the third at 384000. With a single plane these pointers go unused.
    const std::uint8_t* p1 = p0 + plan.plane_sizes[0];
    const std::uint8_t* p2 = p1 + plan.plane_sizes[1];
    std::int32_t status = 0;
    // Returns directly, as the Bayer primitive writes the finished picture and no channel step
    // follows.
    if (plan.kind == K::bayer)
        return plan.bayer_function(p0, plan.plane_pitches[0], {w, plan.height}, plan.destination, 3 * w,
                                   plan.bayer_grid);
    if (plan.kind == K::yuv || plan.kind == K::yuv_full_range)
    {
        if (plan.planes == 1)
            status = plan.packed_function(p0, plan.plane_pitches[0], plan.destination, 3 * w, region);
        else if (plan.planes == 2)
        {
            const std::uint8_t* const planes[2] = {p0, p1};
            const int steps[2] = {plan.plane_pitches[0], plan.plane_pitches[1]};
            status = plan.semi_planar_function(planes, steps, plan.destination, 3 * w, region);
        }
        else
        {
            const std::uint8_t* const planes[3] = {p0, p1, p2};
            const int steps[3] = {plan.plane_pitches[0], plan.plane_pitches[1], plan.plane_pitches[2]};
            status = plan.planar_function(planes, steps, plan.destination, 3 * w, region);
        }
        if (status != 0)
            return status;
    }
    // Both cases have three-channel BGR in the destination by now, either converted just above or
    // placed there as input, so the swap works in place on rows of 3 * w bytes.
    if (plan.kind == K::yuv_full_range || (plan.kind == K::bgr && plan.channels == 3))
    {
        status = plan.swap_in_place_function(plan.destination, 3 * w, region, plan.channel_order.data());
        if (status != 0)
            return status;
    }
    // Three-channel results are finished here; only the four-channel layouts go on.
    if (plan.channels != 4)
        return status;
    if (plan.alpha_first)
    {
        // Reversing each pixel turns ARGB into BGRA and ABGR into RGBA, which brings alpha to the
        // end where the next step can drop it. This rewrites the source buffer, so the frame must
        // be loaded again before the same plan is converted a second time.
        const int reverse[4] = {3, 2, 1, 0};
        status = plan.swap_in_place_function(plan.source, 4 * w, region, reverse);
        if (status != 0)
            return status;
    }
    return plan.swap_4_to_3_function(plan.source, 4 * w, plan.destination, 3 * w, region,
                                     plan.channel_order.data());
}

} // namespace keldo::cmp::cuda
