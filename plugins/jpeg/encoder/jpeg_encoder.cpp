// The JPEG Encoder: compresses raw RGB24 and GRAY8 images into JPEG on the
// CPU, from "decoded_jpeg" messages into "jpeg" messages, and the raw-video
// items of containers in place, appended, or into a new container.
#include "keldo/ext/jpeg/jpeg_encoder.h"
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
#include "keldo/log/log_throttle.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg::jpeg::encoder
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using keldo::cmp::jpeg::Decoded_jpeg_message;
using keldo::cmp::jpeg::Jpeg_message;

const std::string identifier = "607948d4-0d55-40fc-babe-ef60b6450e75";
const std::string quality_key = "quality";
// These names are used both to register the pipes and to send on them, so the constants keep the
// two in step.
const std::string safe_input = "Safe input";
const std::string safe_output = "Safe output";
// Also logged for an item that has no buffer at all.
const char* const unsupported_text = "Unsupported pixel format, only rgb24 and gray8 are supported.";
const char* const short_text = "Raw image data shorter than its stated size.";

} // namespace

// Handles single raw images and containers on separate pipes. A "decoded_jpeg" message is encoded
// whole and sent to "output". A container goes through the data processing policy, which calls
// Coder to encode items and to label the results, and leaves by the safe output. As the settings
// are copied in initialize, a container needs that call to have been made first.
class Jpeg_encoder final : public Plugin_component_implementation
{
  public:
    Jpeg_encoder(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        add_properties();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::jpg::encoder::Jpeg_encoder",
            {{"input",
              Component_pipe(Message_type_set({"decoded_jpeg"}), "Input", "Messages containing raw images.")},
             {safe_input, Component_pipe(Message_type_set({"base_type_safe"}), "Base_type_safe Input", "")}},
            {{"output", Component_pipe(Message_type_set({"jpeg"}), "Output",
                                       "Messages containing JPEG encoded images.")},
             {safe_output,
              Component_pipe(Message_type_set({"base_type_safe"}), "Base_type_safe Output", "")}},
            message_processing_policy::Exclusive, "JPEG Encoder",
            "The JPEG Encoder converts raw images into a JPEG image format.\n\nThis component uses the CPU "
            "to "
            "encode the images.\n\nNote that the types of input and output messages of the JPEG Encoder are "
            "not "
            "compatible with most other components.",
            {Component_keyword("video", "Video")}, generate_component_icon("JPEG Encoder"));
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        Property_access& properties = property_access();
        // The property's range is 0 to 100, so the later casts to unsigned keep the value
        // unchanged.
        quality_ = prop::value_as_int(*properties.get_property(quality_key));
        policy_ = std::get<std::string>(
            properties.get_property(prop::data_processing_policy_property_id())->get_value());
        branch_ = prop::value_as_unsigned(*properties.get_property(prop::branch_property_id()));
        stream_index_ =
            std::get<std::string>(properties.get_property(prop::stream_index_property_id())->get_value());
        return true;
    }

    // The message type decides the path; the pipe name is ignored. Both an unknown type and a
    // failed encoding are logged through the throttle.
    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        const std::string& type = message->get_type();
        if (type == Decoded_jpeg_message::type_name())
            return encode_raw_message(message);
        if (type == message_type::base_type_safe())
        {
            Coder coder(*this);
            return msg::apply_data_processing_policy(policy_.value(), message, coder);
        }
        log_error("Unknown message type.");
        return false;
    }

  private:
    void add_properties()
    {
        try
        {
            // Built by hand because quality has no shared definition. The default of 75 matches
            // the initial value of quality_, and the range bounds it at 0 and 100.
            add_property(
                quality_key,
                std::make_unique<Property>(
                    "Quality",
                    "The encoding quality on a scale from 0 to 100.\n\nA higher value will results in "
                    "better image quality, but also higher image sizes and encoding times.",
                    Property_value(std::int32_t{75}),
                    Property_value_range(Property_value(std::int32_t{0}), Property_value(std::int32_t{100}),
                                         std::nullopt),
                    Property_dependencies(), default_property_attributes(), Property_attributes(),
                    Property::single));
        }
        catch (const std::exception& e)
        {
            log_error(format_string("Could not create properties for '%s'", "quality") + ": " + e.what());
        }
        add_shared(prop::data_processing_policy_property_definition(
                       static_cast<std::int32_t>(Data_processing_policy::clone)),
                   "keldo::cmp::prop::Data_processing_policy");
        add_shared(prop::branch_property_definition(0), "keldo::cmp::prop::Branch");
        add_shared(prop::stream_index_property_definition(std::string("1")),
                   "keldo::cmp::prop::Stream_index");
    }

    // Works for any definition that offers id and create_property. An exception from creating or
    // adding the property is logged, and the constructor goes on with the next one. The record
    // itself is built by the caller, before the try block.
    template <typename Record> void add_shared(const Record& record, const char* group)
    {
        try
        {
            add_property(record.id(), record.create_property());
        }
        catch (const std::exception& e)
        {
            log_error(format_string("Could not create properties for '%s'", group) + ": " + e.what());
        }
    }

    // Every line of the component shares one throttle.
    void log_error(const std::string& text)
    {
        log::Log_record_header header(log::Severity::Error);
        // The throttle works on the header, so it has to be applied before the message is logged
        // with it.
        log::apply_log_throttle(header, throttle_);
        log::log_message(header, make_log_message(text));
    }

    bool encode_raw_message(const Input_message& message)
    {
        const auto raw = message_cast<Decoded_jpeg_message>(message);
        // The image pointer may be null, so it is tested before being dereferenced below.
        if (!raw->image())
        {
            log_error("Raw image absent.");
            return false;
        }
        const auto quality = static_cast<std::uint32_t>(quality_);
        // Quality is passed by address, so it needs a named local that lives through the call.
        auto image = std::make_shared<ext::jpeg::Image>(ext::jpeg::encode(*raw->image(), &quality));
        return send_output_message(
            std::make_unique<Jpeg_message>(std::move(image), raw->path(), nullptr, nullptr), "output");
    }

    // The JPEG stream of the item, or none after its error line.
    std::optional<std::string> encode_item(const pbc::data::Data& item)
    {
        // Both conditions come first because the size check that follows relies on a known raw
        // format.
        if (!item.has_buffer() || !cmp::jpeg::is_encodable_raw_data(item))
        {
            log_error(unsupported_text);
            return std::nullopt;
        }
        // Empty when the buffer holds less than the stated picture needs. The encoder below is
        // given a bare pointer without a length, so this check is what keeps it from reading past
        // the buffer. A 640x480 rgb24 picture without row padding, for example, needs 640 * 480 *
        // 3 = 921600 bytes.
        const auto format = cmp::jpeg::raw_format_of(item);
        if (!format)
        {
            log_error(short_text);
            return std::nullopt;
        }
        const auto quality = static_cast<std::uint32_t>(quality_);
        // A protobuf buffer is a string of char while the encoder reads unsigned char, hence the
        // cast; the bytes are not copied for it.
        const ext::jpeg::Image image =
            encoder_.encode(*format, reinterpret_cast<const unsigned char*>(item.buffer().data()), &quality);
        // The length is given explicitly because JPEG data contains zero bytes, at which a plain C
        // string would end.
        return std::string(reinterpret_cast<const char*>(image.data()), image.size());
    }

    // The labels, the stream index and the stream on an item.
    void label(pbc::data::Data& item, std::string stream, bool keep_empty_index) const
    {
        cmp::jpeg::set_jpeg_labels(item);
        // Decides what an empty setting means. With "" and keep_empty_index true, the empty index
        // is written; with "" and false, the item's own index stays. A setting such as "1" is
        // written in both cases.
        if (keep_empty_index || !stream_index_->empty())
            cmp::jpeg::set_stream_index(item, *stream_index_);
        // Moved, as the stream is not needed by the caller any more.
        item.set_buffer(std::move(stream));
    }

    // Every item is encoded, or the message fails.
    struct Coder : msg::Item_codec<std::string>
    {
        // Holds a reference, so the component must outlive the coder; it does, since the coder is
        // a local of one call.
        explicit Coder(Jpeg_encoder& owner) : encoder(owner) {}
        // An empty result from code therefore counts as a failure of the message, not as an item
        // to pass over.
        static constexpr bool failure_fails_message = true;

        std::optional<std::string> code(const Data& item) { return encoder.encode_item(item); }
        // Copies the metadata first and labels afterwards, so that the JPEG labels replace the raw
        // ones. Under the clone policy an empty stream index is written too; under other policies
        // it leaves the copied item's index alone.
        void add(const Data& item, std::string& stream, Data& added, Data_processing_policy policy)
        {
            msg::copy_data_item_without_buffer(item, added);
            encoder.label(added, std::move(stream), policy == Data_processing_policy::clone);
        }
        // The item is changed in place, so an empty setting keeps the index it already has.
        void change(Data& item, std::string& stream) { encoder.label(item, std::move(stream), false); }
        std::string source_id() const { return encoder.instance_id(); }
        // Containers leave by the safe output, since the pipe "output" is registered for "jpeg"
        // messages alone.
        bool send_new(std::shared_ptr<msg::Base_type_safe> copy)
        {
            return encoder.send_output_message(std::make_unique<msg::Base_type_safe_message>(std::move(copy)),
                                               safe_output);
        }
        bool pass_on(const Input_message& message, const Input_message& changed)
        {
            return encoder.forward(safe_input, message, changed, safe_output);
        }

        Jpeg_encoder& encoder;
    };

    // Used for container items; single raw images go through the free function encode instead.
    ext::jpeg::Memory_encoder encoder_;
    std::int32_t quality_ = 75;
    // Empty until initialize; label dereferences stream_index_ without a test.
    std::optional<std::string> policy_;
    std::optional<std::uint32_t> branch_;
    std::optional<std::string> stream_index_;
    // Constructed with four seconds and kept as a member, so that it spans messages.
    log::Log_throttle throttle_{boost::posix_time::seconds(4)};
};

} // namespace keldo::cmp::plg::jpeg::encoder

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::jpeg::encoder::Jpeg_encoder)
