// The GPU JPEG Decoder: the JPEG items of containers decoded by the GPU's
// video decoder into NV12, in a new container, in place, or appended; one
// decoder per picture size and colour kind.
#include "keldo/cmp/jpeg/container_images.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/data_processing_policy.h"
#include "keldo/cmp/msg/metadata_copy.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/ext/cuda/nv/decoder/jpeg_decoder.h"
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

KELDO_CUDA_OPTIMUS_ENABLEMENT

namespace keldo::cmp::plg::cuda
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = keldo::pb::container::v1::data;
using keldo::ext::cuda::nv::decoder::Jpeg_decoder;
using keldo::ext::cuda::nv::decoder::Output_mode;

const std::string identifier = "fa149ff4770d432f95d28b38de2710d7";

const char* const icon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 49.6344 47.901\">"
    "<rect x=\"2\" y=\"8\" width=\"45.6\" height=\"31.9\" rx=\"3\" fill=\"none\" stroke=\"#76b900\" "
    "stroke-width=\"3\"/><path d=\"M10 32 L20 20 L28 28 L34 22 L40 32 Z\" fill=\"#76b900\"/>"
    "<circle cx=\"15\" cy=\"16\" r=\"3\" fill=\"#76b900\"/></svg>";

// The buffer is checked first, so an item without one is turned down before its data is examined.
bool is_jpeg_item(const pbd::Data& item)
{
    return item.has_buffer() && cmp::jpeg::is_jpeg_data(item);
}

} // namespace

// Each message goes to msg::apply_data_processing_policy together with a Coder, which hands the
// work back to this class: decode makes the NV12 picture, and copy_context and label write it into
// an item. The decoders outlive the message and are kept by geometry. None of this state is
// locked, so the code relies on the Exclusive processing policy given in the component info.
class Cuda_jpeg_decoder final : public Plugin_component_implementation
{
  public:
    Cuda_jpeg_decoder(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        add_shared(prop::data_processing_policy_property_definition(
                       static_cast<std::int32_t>(Data_processing_policy::clone)),
                   "keldo::cmp::prop::Data_processing_policy");
        add_shared(prop::stream_index_property_definition(std::string("1")),
                   "keldo::cmp::prop::Stream_index");
        add_shared(prop::branch_property_definition(0), "keldo::cmp::prop::Branch");
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::cuda::Cuda_jpeg_decoder",
            {{"input", Component_pipe(Message_type_set({"base_type_safe"}), "Input",
                                      "Message containing JPEG images.")}},
            {{"output", Component_pipe(Message_type_set({"base_type_safe"}), "Output",
                                       "Message containing raw images.")}},
            message_processing_policy::Exclusive, "GPU JPEG Decoder",
            "The GPU JPEG Decoder converts JPEG images into a raw image format.\n\nThis component uses the "
            "graphics card to decode the image.",
            {Component_keyword("video", "Video")}, icon);
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        Property_access& properties = property_access();
        // Read once here and kept, so a property changed later takes effect at the next
        // initialize.
        policy_ = std::get<std::string>(
            properties.get_property(prop::data_processing_policy_property_id())->get_value());
        stream_index_ =
            std::get<std::string>(properties.get_property(prop::stream_index_property_id())->get_value());
        branch_ = prop::value_as_unsigned(*properties.get_property(prop::branch_property_id()));
        return true;
    }

    bool start() override
    {
        // Each start allows one more error line, so a fault that lasts is told again in every run.
        error_logged_ = false;
        return true;
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        // The Coder lives for this message only and holds just a reference; whatever must last is
        // kept in the component.
        Coder coder(*this);
        // value() throws std::bad_optional_access if no initialize has filled the policy.
        return msg::apply_data_processing_policy(policy_.value(), message, coder);
    }

  private:
    // Works for any record with id() and create_property(). A property that cannot be made is
    // logged under its group name, and the constructor goes on with the next one.
    template <typename Record> void add_shared(const Record& record, const char* group)
    {
        try
        {
            add_property(record.id(), record.create_property());
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format_string("Could not create properties for '%s'", group) + ": " + e.what());
        }
    }

    // One flag serves all kinds of failure: after the first line, different errors stay silent too
    // until start clears it.
    void log_once(const std::string& text)
    {
        if (error_logged_)
            return;
        error_logged_ = true;
        KELDO_LOG(Error, text);
    }

    // The decoded picture with its sizes, or none (its line logged once).
    struct Decoded
    {
        // The NV12 picture as the decoder wrote it; label moves it out, so a Decoded can fill one
        // item only.
        std::string bytes;
        // width and height come from the JPEG header, line_stride from the decoder's aligned
        // width, so the stride can be larger than the width.
        std::uint32_t width, height, line_stride;
    };

    // Reads the header, checks it against the item, finds or makes the decoder for that geometry,
    // then decodes. The check stands before the cache, so a refused picture cannot push out a
    // decoder in use.
    std::optional<Decoded> decode(const pbd::Data& item)
    {
        // A header that cannot be read leaves as the codec's error.
        const ext::jpeg::Image_format header = header_reader_.read_header(item.buffer());
        // A grey JPEG has one component; every other count is treated as colour.
        const bool colour = ext::jpeg::color_space_components(header.color_space) != 1;
        // A decoder and its surfaces are sized from the header: it must be the
        // picture the item declares, and one that may be allocated.
        const auto& video = item.metadata()
                                .codec()
                                .properties()
                                .GetExtension(pbd::MediaCodecProperties::MediaProperties)
                                .GetExtension(pbd::VideoCodecProperties::VideoProperties);
        if (const auto refusal = ext::jpeg::header_refusal(header, video.width(), video.height(), "item"))
        {
            log_once(make_log_message(*refusal));
            return std::nullopt;
        }
        // A colour picture of 1920 x 1080 has the key "1920,1080,1", a grey one "1920,1080,0":
        // they use separate decoders.
        const std::string key =
            std::to_string(header.width) + "," + std::to_string(header.height) + "," + (colour ? "1" : "0");
        // Age counts from creation, not from last use. With eight geometries held, a ninth removes
        // the one made first, even if the previous picture used it; when that size comes back, its
        // decoder is made anew and becomes the youngest.
        if (decoders_.count(key) == 0 && decoders_.size() >= cached_decoders)
        {
            // The oldest geometry makes room: a peer that changes sizes
            // holds at most this many decoders.
            decoders_.erase(decoder_order_.front());
            decoder_order_.pop_front();
        }
        // Must come before the lookup below, since operator[] inserts the key and the test would
        // then never hold.
        if (decoders_.count(key) == 0)
            decoder_order_.push_back(key);
        // A reference into the map, so the decoder made below is stored by the assignment. If
        // making it fails, the entry stays null with its key in the queue, and the next picture of
        // this geometry tries again without queueing the key twice.
        std::shared_ptr<Jpeg_decoder>& decoder = decoders_[key];
        if (!decoder)
        {
            try
            {
                decoder =
                    std::make_shared<Jpeg_decoder>(header.width, header.height, colour, Output_mode::nv12);
                KELDO_LOG(Debug, make_log_message("decoder '" + key + "' created."));
            }
            catch (const Exception& e)
            {
                log_once(e.what());
                return std::nullopt;
            }
        }
        Decoded decoded{{}, header.width, header.height, 0};
        std::uint32_t aligned_width = 0, aligned_height = 0;
        if (!decoder->decode(item.buffer(), decoded.bytes, aligned_width, aligned_height))
        {
            log_once("Video buffer could not be decoded");
            return std::nullopt;
        }
        // Rows lie this far apart in the bytes, which can be more than the picture width.
        decoded.line_stride = aligned_width;
        return decoded;
    }

    // Changes the codec fields from JPEG to raw NV12 and moves the pixels in. Only the coded sizes
    // and the stride are written; width and height stay as the item declares them, which decode
    // has compared with the header.
    static void label(pbd::Data& item, Decoded& decoded)
    {
        auto* media = item.mutable_metadata()->mutable_codec()->mutable_properties()->MutableExtension(
            pbd::MediaCodecProperties::MediaProperties);
        media->set_codecid(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
        auto* video = media->MutableExtension(pbd::VideoCodecProperties::VideoProperties);
        video->set_pixelformat(pbd::VideoCodecProperties::PIX_FMT_NV12);
        video->set_codedwidth(decoded.width);
        video->set_codedheight(decoded.height);
        video->set_linestride(decoded.line_stride);
        item.set_buffer(std::move(decoded.bytes));
    }

    // Metadata, attributes, coordinates and the stream index of the source.
    void copy_context(const pbd::Data& source, pbd::Data& target) const
    {
        *target.mutable_metadata() = source.metadata();
        *target.mutable_attributes() = source.attributes();
        *target.mutable_coordinates() = source.coordinates();
        // An empty property keeps the source's stream indices; any other text takes their place.
        if (!stream_index_->empty())
            target.add_streamindices(*stream_index_);
        else
            *target.mutable_streamindices() = source.streamindices();
    }

    // The JPEG items are decoded; one that does not decode is passed over.
    struct Coder : msg::Item_codec<Decoded>
    {
        explicit Coder(Cuda_jpeg_decoder& owner) : decoder(owner) {}

        // Only items accepted here are meant for code, whose empty result marks an item that did
        // not decode.
        bool takes(const Data& item) const { return is_jpeg_item(item); }
        std::optional<Decoded> code(const Data& item) { return decoder.decode(item); }
        void add(const Data& item, Decoded& decoded, Data& added, Data_processing_policy)
        {
            // The context comes first because it overwrites the whole metadata; after label it
            // would bring back the JPEG codec fields.
            decoder.copy_context(item, added);
            label(added, decoded);
        }
        void change(Data& item, Decoded& decoded)
        {
            // The item keeps its own metadata, attributes and coordinates here, so only the codec
            // fields and the buffer change.
            label(item, decoded);
            if (!decoder.stream_index_->empty())
            {
                // Cleared first so the new index replaces the old ones: an item with the indices 3
                // and 4 leaves with "1" alone, not with all three.
                item.clear_streamindices();
                item.add_streamindices(*decoder.stream_index_);
            }
        }
        std::string source_id() const { return decoder.instance_id(); }
        bool send_new(std::shared_ptr<msg::Base_type_safe> copy)
        {
            return decoder.send_output_message(std::make_unique<msg::Base_type_safe_message>(std::move(copy)),
                                               "output");
        }
        bool pass_on(const Input_message& message, const Input_message& changed)
        {
            return decoder.forward("input", message, changed, "output");
        }

        Cuda_jpeg_decoder& decoder;
    };

    // Empty until initialize. The processing code reads policy_ and stream_index_ without testing
    // them, so initialize must have run before the first message.
    std::optional<std::string> policy_;
    std::optional<std::string> stream_index_;
    std::optional<std::uint32_t> branch_;
    // Decoders by geometry, with the order in which they were made.
    static constexpr std::size_t cached_decoders = 8;
    // Holds the same keys as decoder_order_ and at most cached_decoders of them; whoever adds or
    // erases in one must do so in the other. A null pointer marks a geometry whose decoder could
    // not be made.
    std::map<std::string, std::shared_ptr<Jpeg_decoder>> decoders_;
    std::deque<std::string> decoder_order_;
    // Used for headers only; the pixels are decoded by the Jpeg_decoder objects.
    ext::jpeg::Memory_decoder header_reader_;
    bool error_logged_ = false;
};

} // namespace keldo::cmp::plg::cuda

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::cuda::Cuda_jpeg_decoder)
