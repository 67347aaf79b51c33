// The Gstreamer Element: any GStreamer element, named by its path in
// "gst_path" (for example "videotestsrc/videotestsrc"), placed into the shared
// pipeline of the Gst context above it. Its element's properties take their
// configured values at the hand-over and can be read and changed while the
// pipeline exists, over RPC and with sensors on "in" (replies on "out").
// Example: examples/pipelines/gst_test_pattern.pbtxt.
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/gst/core/element_component.h"

namespace keldo::cmp::plg::gst::element
{

namespace gst_core = keldo::ext::gst::core;

class Gst_element final : public gst_core::Element_component
{
  public:
    Gst_element(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Element_component(callbacks, values, static_component_info(), "Gst_element")
    {
        if (!has_configured_values())
            return;
        rpc_manager().add_property_face(
            msg::base_property_ids(),
            [this](const msg::Rpc_request& request, const msg::Rpc_call&) { rpc_set(request); },
            msg::Rpc_get_method::none);
        // The list names the element's own properties, not the component's.
        rpc_manager().set_method("get_capabilities",
                                 [this](const msg::Rpc_request&, msg::Rpc_response& response)
                                 { describe_element_properties(response); },
                                 {"Get RPC Capabilities", "Get RPC capabilities.", {}});
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::gst::element::Gst_element",
            {{"sink", Component_pipe(Message_type_set({"gst_pad_element"}), "sink", "sink")},
             {"in", Component_pipe(Message_type_set({message_type::base_type_safe()}), "ctrl", "ctrl")}},
            {{"src", Component_pipe(Message_type_set({"gst_element_pad", "gst_pad_element"}), "src", "src")},
             {"out", Component_pipe(Message_type_set({message_type::base_type_safe()}), "ctrl", "ctrl")}},
            message_processing_policy::Exclusive, "Gstreamer Element", "Gstreamer element.",
            {Component_keyword("discovery_only", "Discovery Only"), Component_keyword("rpc", "RPC"),
             Component_keyword("gstreamer", "Gstreamer")},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">)"
            R"(<rect x="30" y="50" width="140" height="100" rx="12" fill="#e8f0f6" stroke="#2b6a8f" stroke-width="8"/>)"
            R"(<path d="M10 100h20M170 100h20" stroke="#2b6a8f" stroke-width="8"/>)"
            R"(<path d="M70 100h60M115 85l15 15-15 15" fill="none" stroke="#d2691e" stroke-width="8"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Sensors on "in" set the element's properties; each gets a reply on "out".
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        if (input_pipe_id != "in")
            return true;
        apply_sensors(message, "out");
        return true;
    }

  protected:
    bool initialize_W() override
    {
        return set_up_element([this] { return std::optional<std::string>(gst_path().value().value()); },
                              [this] { return gst_path().value().value(); });
    }

  private:
    static constexpr std::int32_t rpc_change_event = 3;

    // args: the element property's name and its value as text.
    void rpc_set(const msg::Rpc_request& request)
    {
        const auto access = lock_processing_exclusive(rpc_change_event);
        with_element([&](GstElement*, gst_core::properties::Element_property_map& map)
                     { map.set_from_text(request.args(0), request.args(1)); });
    }
};

} // namespace keldo::cmp::plg::gst::element

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::gst::element::Gst_element)
