#include "keldo/cmp/builtin/fourcc_setter.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/fourcc.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/prop/property_makers.h"

#include <limits>

namespace keldo::cmp::builtin
{

namespace
{

// Four letters: pipelines connect to it under this id.
const std::string input_key = "inpu";
const std::string output_key = "output";

const char* const fourcc_setter_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400" viewBox="0, -175, 400, 400">)svg"
    R"svg(<rect x="0" y="-175" width="400" height="400" fill="#1f5fa8"/>)svg"
    R"svg(<path fill="#a0602a" d="M60 150 C60 90 110 40 170 40 L230 40 C290 40 340 90 340 150 L340 190 L60 190 Z"/>)svg"
    R"svg(<path fill="#29c4e6" d="M95 -120 L305 -120 C320 -120 330 -110 330 -95 L330 20 C330 35 320 45 305 45 L95 45 C80 45 70 35 70 20 L70 -95 C70 -110 80 -120 95 -120 Z"/>)svg"
    R"svg(<path fill="#ffffff" d="M110 -90 L290 -90 L290 15 L110 15 Z"/>)svg"
    R"svg(<path fill="#bff0fb" d="M130 -70 L175 -70 L175 -5 L130 -5 Z M190 -70 L270 -70 L270 -50 L190 -50 Z M190 -35 L270 -35 L270 -15 L190 -15 Z"/>)svg"
    R"svg(<path fill="#e8c99a" d="M150 95 L250 95 C258 95 265 102 265 110 L265 135 C265 143 258 150 250 150 L150 150 C142 150 135 143 135 135 L135 110 C135 102 142 95 150 95 Z"/>)svg"
    R"svg(</svg>)svg";

} // namespace

const std::string Fourcc_setter::data_index_key = "data_index_id";
const std::string Fourcc_setter::fourcc_key = "fourcc_string";

Fourcc_setter::Fourcc_setter(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(data_index_key, prop::make_unsigned_property(
                                     "Data Index", "Data index on which the fourcc will be set.", 0));
    add_property(fourcc_key,
                 prop::make_text_property("FourCC", "The fourcc code to set on the messages", ""));
}

Fourcc_setter::~Fourcc_setter() = default;

const Component_info& Fourcc_setter::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Fourcc_setter", make_pipes({{input_key, {"any"}, "Input", "The input message"}}),
        make_pipes({{output_key, {"any"}, "Output", "The message with the fourcc code set on it"}}), 1,
        "FourCC setter",
        "Sets the configure fourcc code on the message as extra meta data. This is usefull when streaming to "
        "a V4L "
        "output device.",
        {Component_keyword::video(), Component_keyword::fourcc()}, fourcc_setter_icon);
    return info;
}

bool Fourcc_setter::initialize(const Component_context&)
{
    const std::uint32_t index = prop::read_unsigned(properties(), data_index_key);
    // An index beyond the signed range addresses no entry.
    data_index_ = index > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                      ? -1
                      : static_cast<std::int32_t>(index);
    fourcc_text_ = prop::read_string(properties(), fourcc_key);
    if (fourcc_text_.size() != 4)
        return false;
    fourcc_code_ = static_cast<std::int32_t>(fourcc_from_text(fourcc_text_));
    return true;
}

bool Fourcc_setter::process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                              const Delivery_record&)
{
    if (message->get_type() != message_type::base_type_safe())
        return true;
    const msg::Own_container own(message);
    {
        const auto container = own.write();
        set_media_codec_tag(*container, fourcc_code_, data_index_);
    }
    return forward(input_pipe_id, message, own.message(), output_key);
}

} // namespace keldo::cmp::builtin
