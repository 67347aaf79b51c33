// The GPU Jpeg Encoder: the first image of each container uploaded to the
// GPU, converted to RGB24 there, then JPEG-encoded, rotated, resized or kept
// as RGB24 by its quality setting; the result replaces the image in the
// forwarded message.
#include "keldo/cmp/component_icon.h"
#include "keldo/cmp/cuda/gpu_image_converter.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/ext/cuda/gpu/image_primitives.h"
#include "keldo/ext/gpujpeg/gpujpeg.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>
#include <memory>
#include <string>

KELDO_CUDA_OPTIMUS_ENABLEMENT

namespace keldo::cmp::plg::cuda
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = keldo::pb::container::v1::data;
namespace gpu = keldo::ext::cuda::gpu;
using keldo::cmp::cuda::Conversion_plan;
using keldo::cmp::cuda::Gpu_image_converter;
using keldo::cmp::cuda::Image_conversion_kind;

const std::string identifier = "8179633a-2464-4a36-88a3-52a0b6bab93e";
const std::string quality_key = "quality_id";

// The restart interval for a picture of this many pixels.
int restart_interval(std::int64_t pixels)
{
    // Counted in millions of pixels, each limit belonging to the step above it: 640 x 480 is 0.31
    // and gives 4, 1920 x 1080 is 2.07 and gives 8, 3840 x 2160 is 8.29 and gives 10. Exactly one
    // million gives 8.
    const double megapixels = double(pixels) / 1000000.0;
    if (megapixels < 1)
        return 4;
    if (megapixels < 3)
        return 8;
    if (megapixels < 9)
        return 10;
    return 12;
}

// Describes the result for both the JPEG and the RGB24 outputs. The sizes are written too, because
// a rotated or resized picture no longer has those of its source. Each picture stands on its own,
// hence the key frame mark.
void set_video_labels(pbd::Data& item, pbd::MediaCodecProperties::MediaCodecId codec,
                      pbd::VideoCodecProperties::PixelFormatType format, std::int32_t width,
                      std::int32_t height)
{
    auto* codec_record = item.mutable_metadata()->mutable_codec();
    codec_record->set_majortype(pbd::Codec::MEDIA);
    codec_record->set_mediacodec(pbd::Codec::VIDEO);
    auto* media =
        codec_record->mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
    media->set_codecid(codec);
    auto* video = media->MutableExtension(pbd::VideoCodecProperties::VideoProperties);
    video->set_pixelformat(format);
    video->set_width(std::uint32_t(width));
    video->set_height(std::uint32_t(height));
    video->set_iskeyframe(true);
}

} // namespace

// process_message_exclusive hands the first item to encode, which calls configure when the format
// or size differs from the last set-up, uploads the frame, converts it to RGB24 in destination_
// and then finishes it according to quality_. Buffers, plan and encoder are reused from frame to
// frame while configured_ holds, so a steady stream pays for the set-up once. The quality alone
// chooses the mode, so its number ranges must not overlap.
class Cuda_jpeg_encoder final : public Plugin_component_implementation
{
  public:
    Cuda_jpeg_encoder(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        // No value range is set on the property, so initialize itself turns negative numbers away.
        add_property(quality_key,
                     std::make_unique<Property>("Quality", "Sets the image quality.",
                                                Property_value(std::int32_t{80}), Property_value_range(),
                                                Property_dependencies(), default_property_attributes(),
                                                Property_attributes(), Property::single));
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::cuda::Cuda_jpeg_encoder",
            {{"input", Component_pipe(Message_type_set({"base_type_safe"}), "input", "input")}},
            {{"output", Component_pipe(Message_type_set({"base_type_safe"}), "output", "output")}},
            message_processing_policy::Exclusive, "GPU Jpeg Encoder", "GPU Jpeg Encoder.",
            {Component_keyword("video", "Video")}, generate_component_icon("GPU Jpeg Encoder"));
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        const std::int32_t quality = prop::value_as_int(*property_access().get_property(quality_key));
        // Buffer sizes and encoder parameters depend on the quality, so the first frame after an
        // initialize is always set up anew.
        configured_ = false;
        if (quality < 0)
        {
            KELDO_LOG(Error,
                      make_log_message("quality " + std::to_string(quality) +
                                       " is not valid: 0 to 3 (raw, rotations), 4 to 100 (JPEG) or above "
                                       "100 (resize in percent)."));
            return false;
        }
        // One number, four modes: 0 keeps RGB24, 1 to 3 turn by 90, 180 or 270 degrees, 4 to 100
        // is the JPEG quality, and 150 enlarges to one and a half times the size.
        quality_ = quality;
        return true;
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        const msg::Own_container own(message);
        {
            // The inner block ends the write access before the message is taken for forwarding. If
            // encode fails, nothing is forwarded.
            auto base = own.write();
            // Nothing to encode: the message goes on as it came.
            if (base->data_size() > 0 && !encode(*base->mutable_data(0)))
                return false;
        }
        return forward("input", message, own.message(), "output");
    }

  private:
    void log_failure(const std::string& text, const std::string& cuda_text = {}) const
    {
        KELDO_LOG(Error, make_log_message(cuda_text.empty() ? text : text + "\n" + cuda_text));
    }

    bool rotates() const { return quality_ >= 1 && quality_ <= 3; }
    bool encodes() const { return quality_ >= 4 && quality_ <= 100; }

    // The plan, buffers and encoder for the item's format and size.
    bool configure(const pbd::Data& item)
    {
        // Stays false until the last step has succeeded, so a set-up that fails halfway is begun
        // again with the next frame.
        configured_ = false;
        plan_ = converter_.make_plan(item);
        if (plan_.kind == Image_conversion_kind::unsupported)
        {
            log_failure("pixel format not supported.");
            return false;
        }
        output_width_ = plan_.width;
        output_height_ = plan_.height;
        if (quality_ > 100)
        {
            // Clearing the low three bits rounds down to a multiple of 8. At quality 150, 1920 x
            // 1080 becomes 2880 x 1620 and then 2880 x 1616.
            output_width_ = int(plan_.width * quality_ / 100.0) & ~7;
            output_height_ = int(plan_.height * quality_ / 100.0) & ~7;
        }
        // Large enough for the uploaded frame and for the result.
        const std::size_t size = std::max(std::size_t(output_width_) * std::size_t(output_height_) * 4,
                                          keldo::cmp::cuda::device_buffer_size(plan_));
        // Both old buffers go before the new ones are allocated, so the GPU need not hold two sets
        // at once.
        destination_.reset();
        source_.reset();
        gpu::Gpu_error error = destination_.allocate(size);
        if (error == gpu::gpu_success)
            error = source_.allocate(size);
        if (error != gpu::gpu_success)
        {
            destination_.reset();
            log_failure("could not allocate buffers:", gpu::gpu_error_text(error));
            return false;
        }
        // The plan only borrows these pointers; they hold until the next configure resets the
        // buffers.
        plan_.destination = destination_.get();
        plan_.source = source_.get();
        plan_.destination_capacity = plan_.source_capacity = size;
        encoder_.reset();
        parameters_ = ext::gpujpeg::Parameters{};
        parameters_.quality = quality_;
        // Taken from the source size, since JPEG output is never resized.
        parameters_.restart_interval = restart_interval(std::int64_t(plan_.width) * plan_.height);
        image_ = ext::gpujpeg::Image_parameters{plan_.width, plan_.height, 3};
        // Made in every mode, so raw, rotated and resized output also depend on an encoder being
        // available.
        if (ext::gpujpeg::init_device(0, 0) == ext::gpujpeg::gpujpeg_success)
            encoder_ = ext::gpujpeg::Encoder::create(0);
        if (!encoder_)
        {
            log_failure("could not initiate encoder:", gpu::gpu_error_text(gpu::gpu_success));
            return false;
        }
        const auto& media =
            item.metadata().codec().properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
        // Remembered for same_kind, which compares later frames with this set-up.
        codec_id_of_setup_ = media.codecid();
        pixel_format_of_setup_ = media.GetExtension(pbd::VideoCodecProperties::VideoProperties).pixelformat();
        configured_ = true;
        return true;
    }

    // The item is changed only at the end of a successful path: after a failure in any step it
    // still has its old buffer and labels.
    bool encode(pbd::Data& item)
    {
        const auto& video = item.metadata()
                                .codec()
                                .properties()
                                .GetExtension(pbd::MediaCodecProperties::MediaProperties)
                                .GetExtension(pbd::VideoCodecProperties::VideoProperties);
        // A frame of another kind or size than the set-up gets its own.
        if (configured_)
        {
            // The plan's sizes are those of the source frame, so this compares input with input,
            // whatever size the output has.
            const bool same = std::int32_t(video.width()) == plan_.width &&
                              std::int32_t(video.height()) == plan_.height && same_kind(item);
            if (!same)
                configured_ = false;
        }
        if (!configured_ && !configure(item))
            return false;

        const std::string& buffer = item.buffer();
        // Points into the item's own buffer, so it must be set for each frame and is stale once
        // set_buffer has replaced the content.
        plan_.input = reinterpret_cast<const std::uint8_t*>(buffer.data());
        plan_.input_size = std::int64_t(buffer.size());
        // A compressed frame has no fixed size to check and is not uploaded here; the converter
        // gets it through plan_.input.
        if (!keldo::cmp::cuda::is_compressed(plan_))
        {
            const std::size_t least = keldo::cmp::cuda::raw_frame_size(plan_);
            // A shorter buffer would leave part of the layout filled with an earlier frame's bytes
            // or none; a longer one would run past the end of the device buffer.
            if (buffer.size() < least || buffer.size() > plan_.source_capacity)
            {
                log_failure("frame buffer of " + std::to_string(buffer.size()) + " bytes does not fit its " +
                            std::to_string(plan_.width) + " x " + std::to_string(plan_.height) +
                            " layout (at least " + std::to_string(least) + " bytes, at most " +
                            std::to_string(plan_.source_capacity) + ").");
                return false;
            }
            // When the conversion needs a separate source, the frame goes to source_; otherwise it
            // goes straight to destination_, where the RGB24 picture is expected.
            unsigned char* target =
                keldo::cmp::cuda::needs_source_buffer(plan_) ? source_.get() : destination_.get();
            const gpu::Gpu_error error =
                gpu::device_copy(target, buffer.data(), buffer.size(), gpu::Copy_kind::host_to_device);
            if (error != gpu::gpu_success)
            {
                log_failure("could not copy buffers:", gpu::gpu_error_text(error));
                return false;
            }
        }
        // From here on destination_ holds the RGB24 picture, and source_ is free to take the
        // resized or rotated result.
        if (converter_.convert(plan_) != 0)
        {
            log_failure("could not transcode image:", converter_.failure());
            return false;
        }
        const int w = plan_.width, h = plan_.height;
        if (encodes())
        {
            const std::uint8_t* stream = nullptr;
            std::size_t size = 0;
            if (encoder_->encode(parameters_, image_, destination_.get(), &stream, &size) !=
                ext::gpujpeg::gpujpeg_success)
            {
                log_failure("could not encode image:");
                return false;
            }
            // The setter copies the bytes, so the item does not depend on the encoder's memory
            // after this.
            item.set_buffer(reinterpret_cast<const char*>(stream), size);
            set_video_labels(item, pbd::MediaCodecProperties::CODEC_ID_MJPEG,
                             pbd::VideoCodecProperties::PIX_FMT_YUVJ420P, w, h);
            return true;
        }
        int out_width = w, out_height = h;
        gpu::Primitive_status status = gpu::primitive_success;
        if (quality_ > 100)
        {
            out_width = output_width_;
            out_height = output_height_;
            // Rows are packed at three bytes per pixel, without padding, on both sides.
            status = gpu::resize_c3(destination_.get(), 3 * w, {w, h}, source_.get(), 3 * out_width,
                                    {out_width, out_height}, 1);
        }
        else if (rotates())
        {
            // Quality 1, 2 and 3 give 90, 180 and 270 degrees. All but 180 swap width and height.
            const int angle = quality_ * 90;
            if (angle != 180)
                std::swap(out_width, out_height);
            // Turning about the origin moves the picture out of the visible area, and the shift
            // brings it back. For 640 x 480 it is (0, 640) at 90 degrees, (640, 480) at 180 and
            // (480, 0) at 270.
            const double shift_x = angle == 90 ? 0 : angle == 270 ? h : w;
            const double shift_y = angle == 90 ? w : angle == 270 ? 0 : h;
            status = gpu::rotate_c3(destination_.get(), {w, h}, 3 * w, source_.get(), {out_width, out_height},
                                    3 * out_width, angle, shift_x, shift_y, 1);
        }
        if (status != gpu::primitive_success)
        {
            log_failure("could not rotate or resize image:");
            return false;
        }
        // Exactly the packed picture: 640 x 480 takes 921600 bytes. The device buffers are larger,
        // so the length copied comes from this string.
        std::string raw(std::size_t(out_width) * out_height * 3, '\0');
        // Only quality 0 leaves its result in destination_; the resize and the rotations have
        // written theirs to source_.
        const gpu::Gpu_error error =
            gpu::device_copy(raw.data(), quality_ == 0 ? destination_.get() : source_.get(), raw.size(),
                             gpu::Copy_kind::device_to_host);
        if (error != gpu::gpu_success)
        {
            log_failure("could not retrieve buffer:", gpu::gpu_error_text(error));
            return false;
        }
        item.set_buffer(std::move(raw));
        set_video_labels(item, pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                         pbd::VideoCodecProperties::PIX_FMT_RGB24, out_width, out_height);
        return true;
    }

    // The item's layout is the set-up's: the same codec, and for raw frames
    // the same pixel format (two formats of one kind differ in layout).
    bool same_kind(const pbd::Data& item) const
    {
        const auto& media =
            item.metadata().codec().properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
        // The codec is compared first, because the test below asks plan_, which describes this
        // item only if the codec is the same.
        if (media.codecid() != codec_id_of_setup_)
            return false;
        // For compressed frames the pixel format is ignored, so a change of it alone does not
        // cause a new set-up.
        return keldo::cmp::cuda::is_compressed(plan_) ||
               media.GetExtension(pbd::VideoCodecProperties::VideoProperties).pixelformat() ==
                   pixel_format_of_setup_;
    }

    std::int32_t quality_ = 80;
    // True only while plan_, both buffers and encoder_ belong to the same format, size and
    // quality.
    bool configured_ = false;
    Conversion_plan plan_;
    // Used only when resizing; the other modes work out their size from the plan.
    int output_width_ = 0;
    int output_height_ = 0;
    Gpu_image_converter converter_;
    // Owns the memory that plan_.destination points to, as source_ does for plan_.source;
    // resetting either leaves the plan's pointer stale until configure sets it again.
    gpu::Device_buffer destination_;
    gpu::Device_buffer source_;
    std::unique_ptr<ext::gpujpeg::Encoder> encoder_;
    ext::gpujpeg::Parameters parameters_;
    ext::gpujpeg::Image_parameters image_;
    // The -1 here and below is never compared with a frame: same_kind is asked only when
    // configured_ is true, and by then configure has set both.
    std::int32_t codec_id_of_setup_ = -1;
    std::int32_t pixel_format_of_setup_ = -1;
};

} // namespace keldo::cmp::plg::cuda

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::cuda::Cuda_jpeg_encoder)
