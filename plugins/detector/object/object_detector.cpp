// The Object detector: runs a YOLO network (Darknet) on the first frame of
// every container and appends its detections as one regions-of-interest
// sensor; without a model it takes the detections already in the message
// and appends them again. Frames of any layout the GPU image converter knows
// become RGB on the device, are resized and normalised there into the
// network input; with drawing on, the frame becomes raw RGB24 with a box and
// a label per detection.
//
// The frame inside the received message is changed (drawing), so other
// receivers of the same upstream output see it: the detector belongs on a
// branch of its own.
#include "darknet_detector.h"
#include "model_check.h"
#include "object_detections.h"
#include "object_detector_info.h"

#include "keldo/cmp/cuda/gpu_image_converter.h"
#include "keldo/cmp/detection/detection.h"
#include "keldo/cmp/detection/drawing/detection_drawing.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/plg/plugin_backend_export.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/ext/cuda/gpu/image_primitives.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/regular_file.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

KELDO_CUDA_OPTIMUS_ENABLEMENT

namespace keldo::cmp::plg::detector::object
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
namespace gpu = keldo::ext::cuda::gpu;
namespace det = keldo::cmp::detection;
using keldo::cmp::cuda::Conversion_plan;
using keldo::cmp::cuda::Gpu_image_converter;
using keldo::cmp::cuda::Image_conversion_kind;

const std::string identifier = "8cdd0f3c-aea4-4c08-afd5-b4b35a7c1f49";
const char* const draw_detections_key = "draw_detections";
const char* const threshold_key = "threshold";
const char* const nms_key = "nms";
const char* const dir_key = "dir";

const pbd::MediaCodecProperties& media_of(const pbd::Data& item)
{
    // Reading an extension that is not set gives protobuf's default instance, so an item without
    // media properties yields default values. The reference lives as long as the item.
    return item.metadata().codec().properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
}

const pbd::VideoCodecProperties& video_of(const pbd::Data& item)
{
    return media_of(item).GetExtension(pbd::VideoCodecProperties::VideoProperties);
}

// What a set-up was made for.
struct Frame_layout
{
    std::int32_t codec = 0;
    std::int32_t pixel_format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Reads the item's metadata only, not its buffer. It must see the item as received, because
    // rewrite_as_rgb later replaces these values.
    static Frame_layout of(const pbd::Data& item)
    {
        const auto& video = video_of(item);
        return {media_of(item).codecid(), video.pixelformat(), video.width(), video.height()};
    }
    bool operator==(const Frame_layout& o) const
    {
        return codec == o.codec && pixel_format == o.pixel_format && width == o.width && height == o.height;
    }
};

} // namespace

struct Detection_model
{
    float threshold = 0.24f;
    // Null means that no model is in use; detect then takes the detections the message already
    // carries.
    std::unique_ptr<Detector> detector;
    std::vector<std::string> names;
};

// Takes each message through detect, which makes or reuses a set-up for the frame's layout, brings
// the frame to the device as packed RGB, optionally writes that back into the message, and then
// runs the network. Two device buffers of equal size serve all these steps in turn, so the order
// of the steps decides what each buffer holds. The set-up, the model and the track history last
// from one message to the next.
class Object_detector_plugin final : public Plugin_component_implementation
{
  public:
    Object_detector_plugin(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        add_property(draw_detections_key, make_property("Draw detections", "Draw detections to the output.",
                                                        Property_value(false)));
        // Whole percent: initialize divides by 100, so 24 becomes 0.24.
        add_property(threshold_key,
                     make_property("Threshold", "Sets the minimum detection certainty in percentage.",
                                   Property_value(std::int32_t{24})));
        // Whole percent as well: 2 becomes 0.02 and replaces the Detector's initial 0.4.
        add_property(nms_key, make_property("NMS Threshold", "Sets the non maximum suppression threshold.",
                                            Property_value(std::int32_t{2})));
        add_property(dir_key,
                     make_property("Directory",
                                   "Enter the directory where .cfg, .weights and .names are located.", ""));
    }

    static const Component_info& static_component_info() { return object_detector_component_info(); }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        auto& properties = property_access();
        draw_detections_ = prop::value_as_bool(*properties.get_property(draw_detections_key));
        threshold_ = prop::value_as_int(*properties.get_property(threshold_key));
        nms_ = prop::value_as_int(*properties.get_property(nms_key));
        dir_ = prop::value_as_string(*properties.get_property(dir_key));
        // The set-up holds the network's size and a copy of the class names, so it must be made
        // anew when the model may have changed.
        set_up_ = false;
        if (dir_.empty())
        {
            // An empty directory drops the model of an earlier initialization and is a success,
            // not an error.
            model_.detector.reset();
            model_.names.clear();
            return true;
        }
        return load_model(dir_, float(threshold_) / 100.0f, float(nms_) / 100.0f, 0);
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        const msg::Own_container own(message);
        {
            // The inner scope ends the write access before the message is forwarded. When detect
            // fails, the function returns early and nothing is forwarded.
            auto base = own.write();
            // Nothing to look at: the message goes on as it came.
            if (base->data_size() > 0 && !detect(*base))
                return false;
        }
        return forward("input", message, own.message(), "output");
    }

  private:
    void log_error(const std::string& text) const { KELDO_LOG(Error, text); }
    std::string prefixed(const char* text) const
    {
        return format_string("Object detector '%s': ", instance_id()) + text;
    }

    // Goes from the cheap checks to the costly one: the names file, the readability of the other
    // two, then the probe. The Detector is built in this process only after the probe has passed,
    // since Darknet would end the service on a bad model. The call can block for as long as the
    // probe's time limit.
    bool load_model(const std::string& directory, float threshold, float nms, int gpu_id)
    {
        model_.threshold = threshold;
        const Model_files files = find_model_files(directory);
        if (files.cfg.empty() || files.weights.empty() || files.names.empty())
        {
            log_error("Object detector: Files not found.");
            return false;
        }
        const auto read = util::read_file(files.names);
        // Missing and unreadable files get the short message further down; other refusals, which
        // have more to tell, are reported here with their own text.
        if (read.failure && read.failure->kind != util::File_read_failure::Kind::Missing &&
            read.failure->kind != util::File_read_failure::Kind::Unreadable)
        {
            log_error("Object detector: The names file " + util::refusal_text(files.names, *read.failure));
            return false;
        }
        if (read.failure)
        {
            log_error("Object detector: Could not open names file.");
            return false;
        }
        std::istringstream names(read.bytes);
        std::vector<std::string> words;
        // Splits at white space, so a class name is a single word. A word's position, counted from
        // 0, is the class number that to_detections looks up.
        for (std::string word; names >> word;)
            words.push_back(word);
        for (const auto& file : {files.cfg, files.weights})
            if (const auto problem = unreadable_file(file))
            {
                log_error("Object detector: The model file " + *problem + ".");
                return false;
            }
        if (const auto reason = probe_model(probe_program(), files.cfg, files.weights))
        {
            log_error("Object detector: The model '" + files.cfg + "' with '" + files.weights +
                      "' cannot be loaded: " + *reason);
            return false;
        }
        // Names and detector are replaced together once the checks are over, so that class numbers
        // and names belong to the same model.
        model_.names = std::move(words);
        model_.detector = std::make_unique<Detector>(files.cfg, files.weights, gpu_id);
        model_.detector->nms = nms;
        return true;
    }

    // The plan and the device buffers for the item's layout.
    bool set_up(const pbd::Data& item)
    {
        // The new plan has no network size or buffers of ours yet; the steps below fill them in.
        plan_ = converter_.make_plan(item);
        if (plan_.kind == Image_conversion_kind::unsupported)
        {
            log_error(
                format_string("Object detector '%s': codec or pixel format not supported.", instance_id()));
            return false;
        }
        std::size_t network_bytes = 0;
        if (model_.detector)
        {
            names_ = model_.names;
            plan_.network_width = model_.detector->get_net_width();
            plan_.network_height = model_.detector->get_net_height();
            // prepare_network_input writes three floats, 12 bytes, per network pixel into either
            // buffer, and 16 covers that: 416 x 416 reserves 2768896 bytes, of which 2076672 are
            // used.
            network_bytes = std::size_t(plan_.network_width) * std::size_t(plan_.network_height) * 16;
        }
        // The largest need decides, and both buffers get it because they swap roles as input and
        // output. For a 1920 x 1080 frame the second term is 8294400 bytes, more than a 416 x 416
        // network asks for.
        const std::size_t size =
            std::max({network_bytes, std::size_t(plan_.width) * std::size_t(plan_.height) * 4,
                      keldo::cmp::cuda::device_buffer_size(plan_)});
        // The old buffers are given up first, so a change of layout does not need old and new
        // device memory at once.
        destination_.reset();
        source_.reset();
        gpu::Gpu_error error = destination_.allocate(size);
        if (error == gpu::gpu_success)
            error = source_.allocate(size);
        // set_up_ is still false here, so the next frame tries again.
        if (error != gpu::gpu_success)
        {
            destination_.reset();
            log_error(prefixed("could not allocate buffers:\n") + gpu::gpu_error_text(error));
            return false;
        }
        // The plan borrows these pointers; they hold until the next set-up replaces the buffers.
        plan_.destination = destination_.get();
        plan_.source = source_.get();
        plan_.destination_capacity = plan_.source_capacity = size;
        // Recorded last, so a set-up that failed part way is not taken for a finished one.
        layout_ = Frame_layout::of(item);
        set_up_ = true;
        return true;
    }

    // Works on the container's first item only. False means the message is not sent on; true also
    // covers a frame in which nothing was found.
    bool detect(pbc::BaseType& base)
    {
        pbd::Data& item = *base.mutable_data(0);
        // A frame of another layout than the set-up's gets a set-up of its own.
        if (set_up_ && !(Frame_layout::of(item) == layout_))
            set_up_ = false;
        if (!set_up_ && !set_up(item))
            return false;

        const std::string& buffer = item.buffer();
        // Points into the message's own buffer, so convert must run before rewrite_as_rgb replaces
        // that buffer.
        plan_.input = reinterpret_cast<const std::uint8_t*>(buffer.data());
        plan_.input_size = std::int64_t(buffer.size());
        if (!keldo::cmp::cuda::is_compressed(plan_))
        {
            // The lower bound keeps the conversion from working on a partly filled frame, the
            // upper one keeps the copy inside the device buffer. Extra bytes after the frame are
            // accepted as long as they fit.
            const std::size_t least = keldo::cmp::cuda::raw_frame_size(plan_);
            if (buffer.size() < least || buffer.size() > plan_.source_capacity)
            {
                log_error(prefixed("could not copy buffers:\n") + "a frame buffer of " +
                          std::to_string(buffer.size()) + " bytes does not fit its layout of " +
                          std::to_string(least) + " bytes.");
                return false;
            }
            // A conversion that needs separate input reads from source_; otherwise the frame goes
            // straight to destination_, where the later steps expect the RGB picture.
            unsigned char* target =
                keldo::cmp::cuda::needs_source_buffer(plan_) ? source_.get() : destination_.get();
            const gpu::Gpu_error error =
                gpu::device_copy(target, buffer.data(), buffer.size(), gpu::Copy_kind::host_to_device);
            if (error != gpu::gpu_success)
            {
                log_error(prefixed("could not copy buffers:\n") + gpu::gpu_error_text(error));
                return false;
            }
        }
        if (converter_.convert(plan_) != 0)
        {
            log_error(prefixed("could not transcode image:\n") + converter_.failure());
            return false;
        }
        const auto w = std::uint32_t(plan_.width), h = std::uint32_t(plan_.height);
        // Must come before prepare_network_input, which overwrites the RGB picture in
        // destination_. It runs before the detections are known, so with drawing on the output is
        // RGB24 even when nothing is found.
        if (draw_detections_ && !rewrite_as_rgb(item, w, h))
            return false;

        std::vector<det::Detection> detections;
        if (model_.detector)
        {
            if (const auto status = prepare_network_input(plan_); status != 0)
            {
                log_error(prefixed("could not transcode to net input:\n") + std::to_string(status));
                return false;
            }
            // destination_ now holds planar floats instead of the frame.
            auto boxes = detect_boxes(reinterpret_cast<float*>(destination_.get()));
            // Each axis has its own factor because the resize does not keep the aspect ratio. With
            // a 640 x 640 network and a 1920 x 1080 frame, x = 100 becomes 300 and y = 100 becomes
            // 168 (168.75 truncated).
            scale_to_frame(boxes, w, h, plan_.network_width, plan_.network_height);
            detections = to_detections(boxes, names_);
        }
        else
            detections = det::detections_from_message(base);

        // The message still goes on, but without a new regions-of-interest sensor.
        if (detections.empty())
            return true;
        if (draw_detections_)
        {
            // Read again after the rewrite, so these are the sizes of the RGB24 buffer. The test
            // below divides instead of multiplying, which cannot overflow, and checks the width
            // first to avoid a division by zero: 6220800 / 3 / 1920 = 1080 rows.
            const auto& video = video_of(item);
            std::string& frame = *item.mutable_buffer();
            // Only a buffer that holds the whole frame is drawn into.
            if (video.width() > 0 && video.height() > 0 && frame.size() / 3 / video.width() >= video.height())
            {
                // The Mat uses the string's bytes without copying them, so drawing changes the
                // message itself; the string must not be resized while the Mat is in use.
                cv::Mat image(int(video.height()), int(video.width()), CV_8UC3, frame.data());
                det::drawing::draw_detections(image, detections, det::drawing::line_thickness(w));
            }
        }
        det::add_regions_of_interest(base, detections);
        return true;
    }

    bool rewrite_as_rgb(pbd::Data& item, std::uint32_t w, std::uint32_t h)
    {
        // Three bytes per pixel with no row padding; the cast comes first so that the product is
        // formed in 64 bits on 64-bit platforms. The item stays untouched until the device copy
        // has succeeded.
        std::string raw(std::size_t(w) * h * 3, '\0');
        const gpu::Gpu_error error =
            gpu::device_copy(raw.data(), destination_.get(), raw.size(), gpu::Copy_kind::device_to_host);
        if (error != gpu::gpu_success)
        {
            log_error(prefixed("could not copy buffers:\n") + gpu::gpu_error_text(error));
            return false;
        }
        item.set_buffer(std::move(raw));
        // The drawn frame is a new picture; nothing names it yet.
        item.set_dataid(std::string());
        auto* codec = item.mutable_metadata()->mutable_codec();
        // The metadata must describe the new bytes, because receivers, and the drawing step in
        // detect, take the layout from it.
        codec->set_majortype(pbd::Codec::MEDIA);
        codec->set_mediacodec(pbd::Codec::VIDEO);
        auto* media =
            codec->mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
        media->set_codecid(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
        auto* video = media->MutableExtension(pbd::VideoCodecProperties::VideoProperties);
        video->set_pixelformat(pbd::VideoCodecProperties::PIX_FMT_RGB24);
        video->set_width(w);
        video->set_height(h);
        video->set_iskeyframe(true);
        return true;
    }

    // Turns the packed RGB frame in destination into planar floats from 0 to 1 in the same buffer.
    // The data moves four times between the two buffers: resized into source, split into planes in
    // destination, widened to floats in source, divided back into destination. The frame is lost
    // with the second step. A status other than 0 ends the chain at once.
    gpu::Primitive_status prepare_network_input(const Conversion_plan& plan)
    {
        const int w = plan.width, h = plan.height, nw = plan.network_width, nh = plan.network_height;
        std::uint8_t* destination = plan.destination;
        std::uint8_t* source = plan.source;
        if (auto s = gpu::resize_c3(destination, 3 * w, {w, h}, source, 3 * nw, {nw, nh}, 1); s != 0)
            return s;
        // The planes lie back to back: for 416 x 416 they start at bytes 0, 173056 and 346112.
        std::uint8_t* const planes[3] = {destination, destination + std::size_t(nw) * nh,
                                         destination + 2 * std::size_t(nw) * nh};
        if (auto s = gpu::copy_c3_to_planes(source, 3 * nw, planes, nw, {nw, nh}); s != 0)
            return s;
        // The planes are passed as if they were packed three-channel rows. That works because each
        // value is converted on its own and the rows have no padding, so the planar order is kept.
        if (auto s = gpu::convert_8u_to_32f_c3(destination, 3 * nw, reinterpret_cast<float*>(source), 12 * nw,
                                               {nw, nh});
            s != 0)
            return s;
        // Three neighbouring values belong to one colour plane here, so the constants must be
        // equal; a different one per colour would not reach the right values. A byte of 51 becomes
        // 0.2.
        const float constants[3] = {255.0f, 255.0f, 255.0f};
        return gpu::divide_by_constant_32f_c3(reinterpret_cast<const float*>(source), 12 * nw, constants,
                                              reinterpret_cast<float*>(destination), 12 * nw, {nw, nh});
    }

    std::vector<Bounding_box> detect_boxes(float* input)
    {
        Detector& detector = *model_.detector;
        const Image_descriptor image{detector.get_net_height(), detector.get_net_width(), 3, input};
        // Tracking runs before the boxes are scaled, so the 40 pixels are network pixels: 120
        // across in a 1920 wide frame with a 640 wide network. The history belongs to the
        // detector, so track ids carry on over a change of layout and start afresh with a new
        // model.
        return detector.tracking_id(detector.detect(image, model_.threshold, false), true, 5, 40);
    }

    bool draw_detections_ = false;
    std::int32_t threshold_ = 24;
    std::int32_t nms_ = 2;
    std::string dir_;
    Detection_model model_;
    Gpu_image_converter converter_;
    // Keeps borrowed pointers: to the two buffers below and, renewed for each frame, to the
    // message's bytes.
    Conversion_plan plan_;
    gpu::Device_buffer destination_;
    gpu::Device_buffer source_;
    // True only while plan_, the buffers and layout_ belong together.
    bool set_up_ = false;
    Frame_layout layout_;
    std::vector<std::string> names_;
};

} // namespace keldo::cmp::plg::detector::object

KELDO_COMPONENT_BACKEND(keldo::cmp::plg::detector::object::Object_detector_plugin)
