// The base of the FFmpeg extension's media components that take containers
// on one pipe "input" and send containers on one pipe "output" (the Media
// Converter, Filter, Encoder and Decoder): their description and
// identifiers from one record, the refusal of stored values, the read of a
// received container, the send of a new one, the set-up that each message
// tries again until it succeeds, and the RPC face of those whose properties
// clients read and set.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/ext/ffmpeg/repeated_set_up.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/xtn/cap/cmp/extension_component.h"

#include <functional>
#include <memory>
#include <string>

namespace keldo::xtn::ffmpeg
{

// What tells one media component from another.
struct Media_component_kind
{
    const char* type_id;
    const char* identifier;
    const char* display_name;
    const char* description;
    // What the messages of the pipes "input" and "output" hold.
    const char* input;
    const char* output;
};

// The kind's description: its two pipes of containers, exclusive
// processing, the video keyword and the extension's icon.
cmp::Component_info media_component_info(const Media_component_kind& kind);

class FFmpeg_media_component_base : public cap::cmp::Extension_component
{
  public:
    // Answers the RPC requests of the face, once it was added.
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override;
    // Tells the counts of FFmpeg's repeated lines (keldo::ext::ffmpeg::close_repeated_ffmpeg_lines);
    // a component's own stop ends with it.
    bool stop() override;

  protected:
    // Stored values are refused (Component_construction_from_properties_not_supported).
    FFmpeg_media_component_base(const cmp::Property_id_to_value_map* values, const cmp::Component_info& info,
                                const std::string& identifier);

    // The container of a message under its read lock, held while the result
    // lives; a message of another class than base_type_safe throws
    // keldo::Bad_down_cast.
    static cmp::msg::Base_type_safe::reader_type read_container(const Input_message& message);
    // The container sent on "output" in a new message; false when the send fails.
    bool send_output(std::shared_ptr<keldo::pb::container::v1::BaseType> container);
    // A set-up tried again with each message, told in the component's lines.
    ext::ffmpeg::Repeated_set_up repeated_set_up(std::string what) const;
    // "get_capabilities", "get" and "set" over the component's properties;
    // "set" runs the step under the processing write lock, and "get" is
    // registered after it.
    void add_rpc_property_face(std::function<void(const cmp::msg::Rpc_request&, const cmp::msg::Rpc_call&)> set);

  private:
    std::unique_ptr<cmp::msg::Rpc_manager> rpc_manager_;
};

// Media, the component, gives its record as `static constexpr Media_component_kind kind`.
template <typename Media> class FFmpeg_media_component : public FFmpeg_media_component_base
{
  public:
    static const std::string& type_id()
    {
        static const std::string id = Media::kind.type_id;
        return id;
    }
    static const std::string& identifier()
    {
        static const std::string id = Media::kind.identifier;
        return id;
    }
    static const cmp::Component_info& static_component_info()
    {
        static const cmp::Component_info info = media_component_info(Media::kind);
        return info;
    }

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    explicit FFmpeg_media_component(const cmp::Property_id_to_value_map* values)
        : FFmpeg_media_component_base(values, static_component_info(), identifier())
    {
    }
};

} // namespace keldo::xtn::ffmpeg
