// The ONVIF Camera: the hub by whose links the ONVIF Server finds the
// components that make up one camera (grabber on "video_in", RTSP streamer
// on "video_out", PTZ and relay consumers), with the stream's encoding. It
// relays what the server sends: sensor messages to "relay_output", command
// messages to "ptz".
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/gsoap/onvif/server/onvif_server_settings.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <utility>

namespace keldo::cmp::plg::onvif::camera
{

class Onvif_camera final : public Plugin_component_implementation
{
  public:
    Onvif_camera(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          video_encoding_(prop::enum_text_property_definition(
              ext::gsoap::onvif::server::video_encodings(), "video_encoding", "Video Encoding",
              "This property should reflect the encoding type used by the RTSP stream.", 2))
    {
        refuse_stored_values(values, static_component_info());
        add_property(video_encoding_.id(), video_encoding_.create_property());
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            ext::gsoap::onvif::server::onvif_camera_type_name,
            builtin::make_pipes({{"onvif_server",
                                  {message_type::base_type_safe()},
                                  "ONVIF Server",
                                  "Connect an ONVIF Server to this input pipe."}}),
            builtin::make_pipes(
                {{"relay_output",
                  {message_type::base_type_safe()},
                  "Relay Output",
                  "Relay output sent from an ONVIF Client is relayed here as a sensor message."},
                 {"ptz",
                  {message_type::base_type_safe()},
                  "PTZ",
                  "PTZ commands sent from an ONVIF Client are relayed here as PTZ command messages."},
                 {"video_in", {message_type::empty()}, "Video In", "Connect to a Video Grabber to use its properties."},
                 {"video_out",
                  {message_type::empty()},
                  "Video Out",
                  "Connect to an RTSP Streamer to use its properties."}}),
            message_processing_policy::Concurrent, "ONVIF Camera",
            "The ONVIF Camera converts any camera into an ONVIF-compliant camera.\n\nThe ONVIF Camera acts as a hub "
            "to link all the components required for ONVIF together.\nThe ONVIF Camera components looks at the "
            "linked components, reads their property data,\nand gives this to the ONVIF Server.\n\nThe 'ONVIF "
            "Camera' output pipe of the ONVIF Server should be connected to the 'ONVIF Server' input pipe of the "
            "ONVIF Camera.\n\u2018Video In\u2019 should be linked to a video grabber, and \u2018Video Out\u2019 should "
            "be linked to an RTSP Streamer. In this case, you also\nneed to link the video grabber to the RTSP "
            "Streamer.\n\nIn cases where you wish to use an existing RTSP camera, link a Video Proxy to the 'Video "
            "In', and an RTSP Streamer to the 'Video Out',\nwhich in turn is linked to an RTSP Client.\n\nThe "
            "\u2018PTZ\u2019 output pipe relays PTZ commands from an ONVIF client.\nRelay output from an ONVIF "
            "client is sent to the 'Relay Output' output pipe as sensor messages.",
            {Component_keyword("onvif", "ONVIF"), Component_keyword::video(), Component_keyword("ptz", "PTZ"),
             Component_keyword::network()},
            // A camera body and lens under the ONVIF word.
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="126.4333" height="114.9394" )"
            R"(viewBox="0 0 126.4333 114.9394"><title>onvif</title>)"
            R"(<rect x="6" y="8" width="114.4" height="98.9" rx="14" fill="#1f5fa8"/>)"
            R"(<rect x="22" y="48" width="62" height="38" rx="6" fill="#ffffff"/>)"
            R"(<path d="M84 58l20-10v38l-20-10z" fill="#ffffff"/><circle cx="53" cy="67" r="10" fill="#1f5fa8"/>)"
            R"(<text x="63.2" y="38" font-family="sans-serif" font-size="22" font-weight="bold" fill="#ffffff" )"
            R"(text-anchor="middle">ONVIF</text></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override { return true; }
    bool start() override { return true; }
    bool stop() override { return true; }

    // Sensors go to "relay_output", commands to "ptz" (both for a message
    // with both), the same message object.
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record&) override
    {
        const auto [sensors, commands] = [&]
        {
            const auto data = message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
            return std::make_pair(data->sensors_size(), data->commands_size());
        }();
        // Sent twice, the message is held across the first sending: a
        // receiver there changes a copy of it (msg::Own_container), never
        // what "ptz" gets.
        Input_message held = sensors > 0 && commands > 0 ? message : nullptr;
        if (sensors > 0)
            forward(input_pipe_id, message, message, "relay_output");
        held.reset();
        if (commands > 0)
            forward(input_pipe_id, message, message, "ptz");
        return true;
    }

  private:
    prop::Text_property_definition_record video_encoding_;
};

} // namespace keldo::cmp::plg::onvif::camera

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::onvif::camera::Onvif_camera)
