#include "ffmpeg_media_component.h"

#include "ffmpeg_component_icon.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"

namespace keldo::xtn::ffmpeg
{

cmp::Component_info media_component_info(const Media_component_kind& kind)
{
    return cmp::Component_info(
        kind.type_id, cmp::builtin::make_pipes({{"input", {"base_type_safe"}, "Input", kind.input}}),
        cmp::builtin::make_pipes({{"output", {"base_type_safe"}, "Output", kind.output}}),
        cmp::message_processing_policy::Exclusive, kind.display_name, kind.description,
        {cmp::Component_keyword::video()}, ffmpeg_component_icon());
}

FFmpeg_media_component_base::FFmpeg_media_component_base(const cmp::Property_id_to_value_map* values,
                                                         const cmp::Component_info& info,
                                                         const std::string& identifier)
{
    refuse_stored_values(values, info, identifier);
}

cmp::msg::Base_type_safe::reader_type FFmpeg_media_component_base::read_container(const Input_message& message)
{
    return cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

bool FFmpeg_media_component_base::send_output(std::shared_ptr<keldo::pb::container::v1::BaseType> container)
{
    return send(std::make_shared<cmp::msg::Base_type_safe_message>(
                    std::make_shared<cmp::msg::Base_type_safe>(std::move(container))),
                "output");
}

ext::ffmpeg::Repeated_set_up FFmpeg_media_component_base::repeated_set_up(std::string what) const
{
    return ext::ffmpeg::Repeated_set_up(std::move(what),
                                        [this](const std::string& text) { return make_log_message(text); });
}

} // namespace keldo::xtn::ffmpeg
