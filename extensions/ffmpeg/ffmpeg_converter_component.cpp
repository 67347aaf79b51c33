#include "ffmpeg_converter_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/value_conversions.h"

namespace keldo::xtn::ffmpeg
{
namespace
{
namespace fx = keldo::ext::ffmpeg;

cmp::prop::Text_property_definition_record::Choices format_property_choices()
{
    cmp::prop::Text_property_definition_record::Choices choices;
    for (const auto& [text, value] : fx::format_choices())
        choices.push_back({value, Message_text(text, false), Message_text(text, false)});
    return choices;
}
} // namespace

FFmpeg_converter_component::FFmpeg_converter_component(const cmp::Property_id_to_value_map* values)
    : FFmpeg_media_component(values),
      format_("format_id", "Format", "The format to convert the input to.", std::nullopt,
              fx::common_pixel_format_names().front(), format_property_choices()),
      options_("options_id", "Options", "options (optional).", std::nullopt, std::string())
{
    cmp::builtin::add_property_group<FFmpeg_converter_component_format>(*this, format_);
    cmp::builtin::add_property_group<FFmpeg_converter_component_options>(*this, options_);
    // The caches hold the component's values only once initialize has read them.
    format_.set_value(std::nullopt);
    options_.set_value(std::nullopt);

    add_rpc_property_face([this](const cmp::msg::Rpc_request& request, const cmp::msg::Rpc_call& call)
                          { set_rpc_property_value(request, call); });
}

FFmpeg_converter_component::~FFmpeg_converter_component() = default;

bool FFmpeg_converter_component::initialize(const cmp::Component_context&)
{
    format_.read_text_and_choices(properties());
    options_.read_text_and_choices(properties());
    set_up_ = false;
    converter_.set_log_name(instance_id());
    return true;
}

bool FFmpeg_converter_component::process_message_exclusive(const std::string&, const Input_message& message,
                                                           const cmp::Delivery_record&)
{
    const auto container = read_container(message);
    // The conversion reads the message's picture where it is; the frame
    // does not outlive the read lock.
    const auto frame = fx::message_to_frame_view(*container);
    if (!frame)
        return false;
    if (!set_up_)
    {
        // Until initialize has read them the caches are empty: std::bad_optional_access.
        set_up_ = converter_.setup(*frame, format_.value().value(), options_.value().value());
        if (!set_up_)
            return false;
    }
    // A picture is converted straight into the bytes of the new message.
    std::string picture;
    const auto converted = converter_.convert(*frame, &picture);
    if (!converted)
        return false;
    send_output(fx::raw_message_from_input(*container, *converted, "none", "", &picture));
    return true;
}

void FFmpeg_converter_component::set_rpc_property_value(const cmp::msg::Rpc_request& request,
                                                        const cmp::msg::Rpc_call& call)
{
    // The converter keeps its set-up: the value takes effect at the next initialize.
    static_cast<void>(format_.set_from_rpc(properties(), request, call) ||
                      options_.set_from_rpc(properties(), request, call));
}

} // namespace keldo::xtn::ffmpeg
