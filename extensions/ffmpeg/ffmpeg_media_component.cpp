/*
 * Carries a media component's traffic between its two container pipes and answers its property
 * requests. A derived component reads a message through read_container, builds a new container and
 * hands it to send_output, which wraps it first in a Base_type_safe and then in a pipe message.
 * Control messages are ignored until add_rpc_property_face has created the manager that answers
 * them.
 */
#include "ffmpeg_media_component.h"

#include "ffmpeg_component_icon.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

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

void FFmpeg_media_component_base::process_control_message(keldo::pb::controlmessages::v1::MessageBase& message)
{
    if (rpc_manager_)
        rpc_manager_->process_control_message(message);
}

void FFmpeg_media_component_base::add_rpc_property_face(
    std::function<void(const cmp::msg::Rpc_request&, const cmp::msg::Rpc_call&)> set)
{
    // Replaces an earlier manager. get_component_info is virtual, so this has to be called from
    // the derived component, not from this base's constructor, where the override does not exist
    // yet.
    rpc_manager_ = std::make_unique<cmp::msg::Rpc_manager>(get_component_info(), &properties());
    rpc_manager_->add_property_face(
        cmp::msg::base_property_ids(),
        [this, set = std::move(set)](const cmp::msg::Rpc_request& request, const cmp::msg::Rpc_call& call)
        {
            // The guard has a name so that the write lock lasts until set returns; an unnamed one
            // would release it before the properties change.
            const auto guard = processing_subject().write(cmp::builtin::rpc_property_set_event);
            set(request, call);
        },
        cmp::msg::Rpc_get_method::after_set);
}

bool FFmpeg_media_component_base::stop()
{
    ext::ffmpeg::close_repeated_ffmpeg_lines();
    return true;
}

ext::ffmpeg::Repeated_set_up FFmpeg_media_component_base::repeated_set_up(std::string what) const
{
    // The lambda keeps a bare this, so the result must not be used after the component is
    // destroyed.
    return ext::ffmpeg::Repeated_set_up(std::move(what),
                                        [this](const std::string& text) { return make_log_message(text); });
}

} // namespace keldo::xtn::ffmpeg
