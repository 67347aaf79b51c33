// The CPU Renderer: raw RGB24/BGR24 frames of several cameras, each tagged
// with a stream index, composed on the processor into one frame through a
// projection set-up (a stitched panorama, or one fisheye straightened).
#include "cpu_renderer.h"

#include "keldo/cmp/msg/metadata_copy.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/prj/setup_reader.h"
#include "keldo/util/resource_uri.h"

#include <boost/filesystem/path.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cmath>

namespace keldo::cmp::plg::renderer::cpu
{
namespace
{
namespace pbc = keldo::pb::container::v1;
namespace pbd = keldo::pb::container::v1::data;

const char* const description =
    "The CPU Renderer takes multiple images with overlapping field of views and stitches them together to create "
    "one seamless \"panoramic\" image.\n\nThis can be used to create wide angle and/or 360 degree images.\nThe "
    "CPU Renderer can also take a stretched image taken by a fisheye lens and straighten it back to a normal "
    "field of view.\n\nThis component uses the CPU of your computer to calculate how to put the images "
    "together.\n\nSet the desired output resolution and URL for the setup file in the properties.\nThe CPU "
    "Renderer requires uncompressed raw footage as its input, and will output the stitched together image also "
    "in a raw format.";

// The video properties of a raw RGB24 or BGR24 frame, or none.
const pbd::VideoCodecProperties* raw_video(const pbd::Data& item)
{
    // Each level of the nested metadata is tested before it is read, and a missing one means the
    // item is no raw video. The returned pointer points into the item, so it must not outlive it.
    if (!item.has_metadata() || !item.metadata().has_codec())
        return nullptr;
    const auto& codec = item.metadata().codec();
    if (!codec.has_mediacodec() || codec.mediacodec() != pbd::Codec::VIDEO || !codec.has_properties())
        return nullptr;
    if (!codec.properties().HasExtension(pbd::MediaCodecProperties::MediaProperties))
        return nullptr;
    const auto& media = codec.properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
    if (!media.has_codecid() || media.codecid() != pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO)
        return nullptr;
    if (!media.HasExtension(pbd::VideoCodecProperties::VideoProperties))
        return nullptr;
    const auto& video = media.GetExtension(pbd::VideoCodecProperties::VideoProperties);
    // Both byte orders pass, and neither render nor the blending converts between them: the three
    // bytes of a pixel go through in the order they arrive.
    if (video.pixelformat() != pbd::VideoCodecProperties::PIX_FMT_RGB24 &&
        video.pixelformat() != pbd::VideoCodecProperties::PIX_FMT_BGR24)
        return nullptr;
    return &video;
}

std::uint64_t required_bytes(const pbd::VideoCodecProperties& video)
{
    // Widened before multiplying, since width times height can exceed 32 bits. A 1920 x 1080 frame
    // needs 1920 * 1080 * 3 = 6220800 bytes.
    return static_cast<std::uint64_t>(video.width()) * static_cast<std::uint64_t>(video.height()) * 3u;
}

// A scene size truncated toward zero; a negative, NaN or too large size of a
// set-up file gives an empty output rather than an unbounded allocation.
std::int32_t size_of(double value)
{
    // Written as a negated range because NaN fails both comparisons and so ends up here too.
    // 1920.9 gives 1920, and 65536.0 gives 0.
    if (!(value >= 0.0 && value < 65536.0))
        return 0;
    return static_cast<std::int32_t>(value);
}

} // namespace

Cpu_renderer::Cpu_renderer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
    : Plugin_component_implementation(callbacks)
{
    // The stored values go only to this call; the properties below start from the defaults given
    // here, and initialize reads them later by the same ids.
    refuse_stored_values(values, static_component_info());
    add_shared(prop::stream_index_property_definition(std::string("1")), "keldo::cmp::prop::Stream_index");
    add_shared(prop::branch_property_definition(0), "keldo::cmp::prop::Branch");
    add_property("file", prop::make_text_property(Message_text("Setup File"),
                                                  Message_text("The setup file's URL."), std::string()));
}

template <typename Record> void Cpu_renderer::add_shared(const Record& record, const char* group)
{
    // An exception is logged and goes no further, so one property that cannot be created does not
    // keep the constructor from adding the rest. The group serves only the log text.
    try
    {
        add_property(record.id(), record.create_property());
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format_string("Could not create properties for '%s'", group) + ": " + e.what());
    }
}

// The pipe name "output" must stay the one render sends to. The Exclusive policy matters as well:
// process_message_exclusive and render change pending_messages_ and the chains' tables without a
// lock, so their calls must not overlap.
const Component_info& Cpu_renderer::static_component_info()
{
    static const Component_info info(
        "keldo::cmp::plg::renderer::cpu::Cpu_renderer",
        {{"input", Component_pipe(Message_type_set({"base_type_safe"}), "Input", "Raw video messages.")}},
        {{"output", Component_pipe(Message_type_set({"base_type_safe"}), "Output", "Raw video messages")}},
        message_processing_policy::Exclusive, "CPU Renderer", description, {Component_keyword::video()}, "");
    return info;
}

// Reads the properties, loads the set-up file and builds one camera chain per stream key. The
// chains are collected in a local map and put in place only at the end, so when loading fails, the
// result is false and the former chains and pending messages remain.
bool Cpu_renderer::initialize(const Component_context&)
{
    Property_access& properties = property_access();
    output_stream_index_ =
        std::get<std::string>(properties.get_property(prop::stream_index_property_id())->get_value());
    branch_ = prop::value_as_unsigned(*properties.get_property(prop::branch_property_id()));
    // at(0) throws on an empty list. This stands before the try block, so such an exception leaves
    // initialize instead of becoming a false result.
    const auto file_values = properties.get_property("file")->get_values();
    setup_file_ = std::get<std::string>(file_values.at(0));
    try
    {
        setup_ = prj::Setup_reader::read(boost::filesystem::path(setup_file_));
        // A new set-up replaces every chain: cameras it no longer has are
        // neither waited for nor drawn with their old geometry.
        std::map<std::string, Camera_chain> chains;
        for (const auto& scene : setup_->scenes)
        {
            // All scenes share one output, and the last one with a size decides: 1920 x 1080
            // followed by 1280 x 720 gives 1280 x 720. A scene without a size changes nothing.
            if (scene.size)
            {
                output_width_ = size_of(scene.size->width);
                output_height_ = size_of(scene.size->height);
            }
            for (const auto& view : scene.views)
            {
                if (!view)
                    continue;
                const auto& camera = view->camera;
                // Without both parts the chain would map to a world direction instead of a point
                // in the camera image, and evaluate could not pick a pixel from it.
                if (!camera || !camera->intrinsic || !camera->extrinsic)
                {
                    KELDO_LOG(Info, make_log_message("View '" + boost::uuids::to_string(view->uid) +
                                                     "' has no camera with intrinsic and extrinsic; skipped."));
                    continue;
                }
                if (!camera->imagery)
                    continue;
                // Only an external source has a URI that can name a stream; a view with another
                // source gets no chain and is not waited for.
                const auto* source = std::get_if<prj::model::Extern>(&camera->imagery->source);
                if (!source)
                    continue;
                const auto uri = util::parse_resource_uri(source->uri);
                const auto streams = util::resource_query_value(uri, "streams");
                // An empty key would make a chain that holds up every output until a frame with an
                // empty stream index came in.
                if (!streams || streams->empty())
                    continue;
                // The whole value is the key and is compared with a frame's first stream index:
                // "streams=2" takes the frames tagged "2". If two views name the same stream, the
                // later one replaces the earlier.
                chains.insert_or_assign(*streams, make_camera_chain(*view));
            }
        }
        // Chains and pending messages change together. A pending key left from the former set-up
        // would upset the count in process_message_exclusive and make camera_chains_.at throw in
        // render.
        camera_chains_ = std::move(chains);
        pending_messages_.clear();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Log_record_header(log::Severity::Info), e);
        return false;
    }
    KELDO_LOG(Info, format_string("Setup file '%s' has been loaded", setup_file_));
    return true;
}

// Keeps the newest message for each stream key and renders once every chain has one. Until then it
// returns true with nothing sent. A refused item gives false at once, but items before it in the
// same message stay pending.
bool Cpu_renderer::process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                             const Delivery_record& record)
{
    const auto container = message_cast<msg::Base_type_safe_message>(message);
    {
        // The block ends this read access before render opens its own on the same message.
        const auto input = container->get_base_type_safe()->read();
        for (const auto& item : input->data())
        {
            // Only a buffer that is present is measured. A raw video item without one still counts
            // as pending, and render then draws nothing for it.
            const auto* video = raw_video(item);
            // A frame without stream index or shorter than its size says is
            // refused like an unsupported one: it is never read outside.
            if (!video || item.streamindices_size() == 0 ||
                (item.has_buffer() && item.buffer().size() < required_bytes(*video)))
            {
                KELDO_LOG(Warning, "Component \"" + instance_id() + "\", input pipe '" + input_pipe_id +
                                       "': Received unsupported codec or format from '" + record.source_id + "'.");
                return false;
            }
            // A newer frame replaces an older one of the same key. With chains "1" and "2", frames
            // arriving as 1, 1, 2 give one output, made from the second "1" and the "2".
            const std::string& key = item.streamindices(0);
            // Keys that name no chain are not kept: a frame is composed
            // exactly when every chain's key is pending.
            if (camera_chains_.count(key))
                pending_messages_[key] = message;
        }
    }
    // Comparing counts is enough because pending keys are always chain keys. With no chains both
    // counts are 0, so each accepted message reaches render, which finds nothing pending and
    // returns false.
    if (pending_messages_.size() == camera_chains_.size())
        return render(input_pipe_id, message);
    return true;
}

// Draws the pending frames into one image and sends it as a message derived from the one that
// completed the set. The first pending message supplies the base of the output: its coordinates,
// metadata and other copied fields.
bool Cpu_renderer::render(const std::string& input_pipe_id, const Input_message& message)
{
    // Starts all black for every output. blend_pixel takes black as not yet drawn, so the first
    // camera to reach a pixel is copied there unweighted and later ones are blended in.
    Output_image image(output_width_, output_height_);
    std::shared_ptr<msg::Base_type_safe> output;
    // compose calls this from its parallel loop, once per affected pixel and possibly on several
    // threads, so it must not change anything render works on.
    const Out_of_bounds_log log_out_of_bounds = [this] {
        KELDO_LOG(Error, "Component \"" + instance_id() + "\": Input image out of bounds.");
    };
    for (const auto& [key, pending] : pending_messages_)
    {
        const auto container = message_cast<msg::Base_type_safe_message>(pending);
        const auto input = container->get_base_type_safe()->read();
        if (!output)
        {
            output = msg::make_shared_base_type_copy(*input);
            auto base = output->write();
            base->set_sourceid(instance_id());
            // The image bytes are stored in data item 0 at the end, so this has to be the first
            // item of the output.
            pbd::Data* output_data = base->add_data();
            output_data->add_streamindices(output_stream_index_);
            if (input->data_size() > 0)
            {
                *output_data->mutable_coordinates() = input->data(0).coordinates();
                output_data->mutable_metadata()->MergeFrom(input->data(0).metadata());
            }
            // The size must be set after the metadata is merged, or the camera's size would
            // overwrite it: a 1280 x 720 camera in a 3840 x 1080 output has to be announced as
            // 3840 x 1080.
            auto* media = output_data->mutable_metadata()->mutable_codec()->mutable_properties()->MutableExtension(
                pbd::MediaCodecProperties::MediaProperties);
            auto* video = media->MutableExtension(pbd::VideoCodecProperties::VideoProperties);
            video->set_width(static_cast<std::uint32_t>(output_width_));
            video->set_height(static_cast<std::uint32_t>(output_height_));
        }
        // The key is sure to be found: only chain keys become pending, and initialize clears the
        // pending messages when it replaces the chains.
        Camera_chain& chain = camera_chains_.at(key);
        for (const auto& item : input->data())
        {
            // One message may carry several streams and is then pending under each of their keys.
            // Each turn draws only the items of its own key, so no frame is blended twice.
            if (item.streamindices_size() == 0 || item.streamindices(0) != key || !item.has_buffer())
                continue;
            const auto* video = raw_video(item);
            // Checked again because a message can be pending although a later item in it was
            // refused.
            if (!video || item.buffer().size() < required_bytes(*video))
                continue;
            // The view borrows the buffer's bytes without copying them, so input has to stay alive
            // until compose returns.
            const Image_view camera{reinterpret_cast<const std::uint8_t*>(item.buffer().data()),
                                    static_cast<std::int32_t>(video->width()),
                                    static_cast<std::int32_t>(video->height())};
            // A frame of zero width or height needs zero bytes and therefore gets past the length
            // check.
            if (camera.width <= 0 || camera.height <= 0)
                continue;
            chain.compose(camera, image, log_out_of_bounds);
        }
    }
    // Every camera must deliver a new frame before the next output, and the input messages held
    // here are let go.
    pending_messages_.clear();
    if (!output)
        return false;
    output->write()->mutable_data(0)->set_buffer(std::string(image.bytes.begin(), image.bytes.end()));
    return send_derived(input_pipe_id, message, std::make_unique<msg::Base_type_safe_message>(std::move(output)),
                        "output");
}

} // namespace keldo::cmp::plg::renderer::cpu

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::renderer::cpu::Cpu_renderer)
