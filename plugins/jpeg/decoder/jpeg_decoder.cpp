// The JPEG Decoder: decompresses JPEG images into raw images on the CPU, from
// "jpeg" messages into "decoded_jpeg" messages, and the Motion-JPEG items of
// containers in place, appended, or into a new container.
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/cmp/component_icon.h"
#include "keldo/cmp/jpeg/container_images.h"
#include "keldo/cmp/jpeg/jpeg_message.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/data_processing_policy.h"
#include "keldo/cmp/msg/metadata_copy.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/media_name_tables.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::plg::jpeg::decoder
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using keldo::cmp::jpeg::Decoded_jpeg_message;
using keldo::cmp::jpeg::Jpeg_message;

const std::string identifier = "1bd32484-f24c-4e55-9e4b-35404f6a8186";
// Shared by registration and initialize, which must use the same key.
const std::string color_space_key = "color_space";

// Takes the numbers from the shared name table, so a format added there is offered here without
// further change.
std::vector<std::int32_t> all_pixel_formats()
{
    std::vector<std::int32_t> values;
    for (const auto& row : keldo::pb::container::pixel_format_names().rows())
        values.push_back(row.first);
    return values;
}

} // namespace

// Takes two kinds of message. A "jpeg" message is decoded as one image and sent on as a new
// message. A container goes to the data processing policy, which works through Coder: decode_item
// produces the pixels, and label writes them and their description into an item. The settings are
// copied from the properties in initialize, which has to run before a container arrives.
class Jpeg_decoder final : public Plugin_component_implementation
{
  public:
    Jpeg_decoder(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        // Stored values are checked before any property is registered, so a refusal that throws
        // leaves nothing half set up.
        refuse_stored_values(values, static_component_info(), identifier);
        add_properties();
    }

    // Static, so that it can be read without an instance; the constructor passes it on as well.
    // The info is built on the first call and shared by all instances.
    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::jpeg::decoder::Jpeg_decoder",
            {{"input", Component_pipe(Message_type_set({"jpeg", "base_type_safe"}), "Input",
                                      "Message containing JPEG images.")}},
            {{"output", Component_pipe(Message_type_set({"decoded_jpeg", "base_type_safe"}), "Output",
                                       "Message containing raw images.")}},
            message_processing_policy::Exclusive, "JPEG Decoder",
            "The JPEG Decoder converts JPEG images into a raw image format.\n\nThis component uses the CPU "
            "to "
            "decode the image.",
            {Component_keyword("video", "Video")}, generate_component_icon("JPEG Decoder"));
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        Property_access& properties = property_access();
        // Reads a property that must hold a string; std::get throws when it holds another type.
        const auto text = [&properties](const std::string& id)
        { return std::get<std::string>(properties.get_property(id)->get_value()); };
        policy_ = text(prop::data_processing_policy_property_id());
        stream_index_ = text(prop::stream_index_property_id());
        // The property stores a string; the enum table turns it into the number that is cast to
        // Color_space.
        color_space_ = static_cast<ext::jpeg::Color_space>(
            ext::jpeg::color_space_enum_info().value_from_storage_string(text(color_space_key)));
        // The default -1 stands for no forced format; label then derives the format from the
        // decoded image.
        pixel_format_ = prop::value_as_int(*properties.get_property(prop::pixel_format_property_id()));
        branch_ = prop::value_as_unsigned(*properties.get_property(prop::branch_property_id()));
        return true;
    }

    // Dispatches on the message's type, not on the pipe name. An unknown type is logged and
    // reported as not processed.
    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        const std::string& type = message->get_type();
        if (type == Jpeg_message::type_name())
            return decode_jpeg_message(message);
        if (type == message_type::base_type_safe())
        {
            // The coder lives for one message and holds just a reference to the component. State
            // that must last longer, such as failure_logged_, therefore belongs to the component.
            Coder coder(*this);
            // value() throws if initialize has not set the policy, so a container is not processed
            // under an undefined one.
            return msg::apply_data_processing_policy(policy_.value(), message, coder);
        }
        KELDO_LOG(Error, make_log_message("Unknown message type."));
        return false;
    }

  private:
    void add_properties()
    {
        // The definition is passed as a lambda so that it is built inside add_shared's try block,
        // where an exception can be caught.
        add_shared([] { return prop::data_processing_policy_property_definition(0).create_property(); },
                   prop::data_processing_policy_property_id(), "keldo::cmp::prop::Data_processing_policy");
        add_shared([] { return prop::stream_index_property_definition(std::string("1")).create_property(); },
                   prop::stream_index_property_id(), "keldo::cmp::prop::Stream_index");
        add_shared(
            []
            {
                return prop::make_enum_choice_property(
                    "Color Space", "The color space used for the decoded image.",
                    ext::jpeg::color_space_enum_info(),
                    static_cast<std::int32_t>(ext::jpeg::Color_space::Rgb));
            },
            color_space_key, "keldo::ext::jpeg::Color_space");
        add_shared(
            []
            {
                return prop::pixel_format_property_definition("Force Pixel Format",
                                                              "Enforce a pixel format for the video stream.",
                                                              -1, all_pixel_formats())
                    .create_property();
            },
            prop::pixel_format_property_id(), "keldo::cmp::prop::Pixel_format");
        add_shared([] { return prop::branch_property_definition(0).create_property(); },
                   prop::branch_property_id(), "keldo::cmp::prop::Branch");
    }

    // Creates and registers one property. A std::exception is logged with the group's name and
    // goes no further, so one failing property does not keep the following ones from being added.
    template <typename Make> void add_shared(const Make& make, const std::string& id, const char* group)
    {
        try
        {
            add_property(id, make());
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format_string("Could not create properties for '%s'", group) + ": " + e.what());
        }
    }

    // Decodes a single image, with scale and region taken from the message itself. The component's
    // color space, pixel format and stream index settings apply to container items, not here.
    bool decode_jpeg_message(const Input_message& message)
    {
        const auto jpeg = message_cast<Jpeg_message>(message);
        // The image pointer may be null, so it is tested before the data is touched.
        if (!jpeg->image())
        {
            KELDO_LOG(Error, make_log_message("JPEG image absent."));
            return false;
        }
        ext::jpeg::Decode_options options;
        // Without a scale in the message, the default of Decode_options stands.
        if (jpeg->scale())
            options.scale = *jpeg->scale();
        auto raw = std::make_shared<ext::jpeg::Raw_image>(
            decoder_.decode(jpeg->image()->data(), jpeg->image()->size(), options));
        // The region is applied to the picture as decoded, that is after scaling. The new image is
        // fully built from the old one before raw lets go of it, so the source stays valid during
        // the copy.
        if (jpeg->region())
            raw = std::make_shared<ext::jpeg::Raw_image>(*raw, *jpeg->region());
        // The path travels along, so that a receiver can still tell where the picture came from.
        return send_output_message(std::make_unique<Decoded_jpeg_message>(std::move(raw), jpeg->path()),
                                   "output");
    }

    // The item's pixels and their format, or none (the first failure in the
    // component's life is logged).
    struct Decoded
    {
        std::string pixels;
        ext::jpeg::Image_format format;
    };
    std::optional<Decoded> decode_item(const pbc::data::Data& item)
    {
        // Not being a JPEG item is no failure: the result is empty and nothing is logged.
        if (!item.has_buffer() || !cmp::jpeg::is_jpeg_data(item))
            return std::nullopt;
        Decoded decoded;
        ext::jpeg::Decode_options options;
        options.color_space = color_space_;
        try
        {
            // The picture is sized from the header: it must be the one the
            // item declares (when it declares one).
            const auto& video = item.metadata()
                                    .codec()
                                    .properties()
                                    .GetExtension(pbc::data::MediaCodecProperties::MediaProperties)
                                    .GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
            // Runs before decode, so a picture whose size contradicts the item is turned away
            // after reading the header, before its pixels are written. If an item declares
            // 1920x1080 and the header says 640x480, the reason is logged and the item has no
            // result.
            if (const auto refusal = ext::jpeg::header_refusal(decoder_.read_header(item.buffer()),
                                                               video.width(), video.height(), "item"))
            {
                log_failure_once(*refusal);
                return std::nullopt;
            }
            // The pixels go straight into decoded.pixels; the returned format describes their
            // layout and is needed later for the labels.
            decoded.format = decoder_.decode(item.buffer(), decoded.pixels, options);
            return decoded;
        }
        catch (const Exception& e)
        {
            // All three handlers log and fall through to the empty result, so a broken image does
            // not end the processing of its container. The library's own exception is caught first
            // because its text is read differently.
            log_failure_once(e.message().str());
        }
        catch (const std::exception& e)
        {
            log_failure_once(e.what());
        }
        catch (...)
        {
            log_failure_once("Video buffer could not be decoded");
        }
        return std::nullopt;
    }

    // The flag is not reset, not even by initialize. A stream of broken images thus gives one line
    // instead of one per frame, and later failures with another cause stay out of the log too.
    void log_failure_once(const std::string& text)
    {
        if (failure_logged_)
            return;
        failure_logged_ = true;
        KELDO_LOG(Error, make_log_message(text));
    }

    void label(pbc::data::Data& item, Decoded decoded) const
    {
        // A forced format replaces the number in the label; the pixels are not converted here,
        // since their layout was settled by the color space during decoding. With -1, the number
        // follows from the color space the decoder reported.
        const std::int32_t pixel_format = pixel_format_.value() != -1
                                              ? *pixel_format_
                                              : ext::jpeg::container_pixel_format(decoded.format.color_space);
        cmp::jpeg::set_raw_labels(item, pixel_format, decoded.format);
        // Moves the pixels to avoid copying a whole raw picture. The format was read before this,
        // and decoded is not used afterwards.
        item.set_buffer(std::move(decoded.pixels));
        // An empty setting leaves the item's stream index as it is; the default "1" overwrites it.
        if (!stream_index_->empty())
            cmp::jpeg::set_stream_index(item, *stream_index_);
    }

    // The JPEG items are decoded; one that does not decode is passed over.
    struct Coder : msg::Item_codec<Decoded>
    {
        explicit Coder(Jpeg_decoder& owner) : decoder(owner) {}
        static constexpr bool replace_marks_source = true;

        // The same test as in decode_item, which repeats it so that it also holds when called
        // directly.
        bool takes(const Data& item) const { return item.has_buffer() && cmp::jpeg::is_jpeg_data(item); }
        std::optional<Decoded> code(const Data& item) { return decoder.decode_item(item); }
        // Fills a new item from its source. The metadata is copied without the buffer, as the
        // compressed bytes would be replaced at once. It has to come before label, or the copied
        // values would overwrite the new labels.
        void add(const Data& item, Decoded& decoded, Data& added, Data_processing_policy)
        {
            msg::copy_data_item_without_buffer(item, added);
            decoder.label(added, std::move(decoded));
        }
        // Works in place: the raw labels and pixels replace those of the JPEG, and other metadata
        // stays on the item.
        void change(Data& item, Decoded& decoded) { decoder.label(item, std::move(decoded)); }
        std::string source_id() const { return decoder.instance_id(); }
        bool send_new(std::shared_ptr<msg::Base_type_safe> copy)
        {
            return decoder.send_output_message(std::make_unique<msg::Base_type_safe_message>(std::move(copy)),
                                               "output");
        }
        // Hands over the received message together with the changed one, under the pipe names
        // registered in static_component_info.
        bool pass_on(const Input_message& message, const Input_message& changed)
        {
            return decoder.forward("input", message, changed, "output");
        }

        Jpeg_decoder& decoder;
    };

    ext::jpeg::Memory_decoder decoder_;
    // Empty until initialize has run. label dereferences stream_index_ and pixel_format_ without
    // asking, so they depend on that order.
    std::optional<std::string> policy_;
    std::optional<std::string> stream_index_;
    ext::jpeg::Color_space color_space_ = ext::jpeg::Color_space::Rgb;
    std::optional<std::int32_t> pixel_format_;
    std::optional<std::uint32_t> branch_;
    bool failure_logged_ = false;
};

} // namespace keldo::cmp::plg::jpeg::decoder

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::jpeg::decoder::Jpeg_decoder)
