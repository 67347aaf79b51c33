// Gstreamer SrcPad: one pad of an element in the shared pipeline of the Gst
// context above it, placed between element components (element, source pad,
// sink pad, element). The GStreamer discoverer writes its initial values:
// the pad's path, its name under the key of its presence, the chosen
// capability and caps fields, and whether a queue follows it.
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/gst/core/pad_component.h"

namespace keldo::cmp::plg::gst::pad::srcpad
{

namespace gst_core = keldo::ext::gst::core;

class Src_pad final : public gst_core::Pad_component
{
  public:
    Src_pad(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Pad_component(callbacks, values,
                        {"Src_pad", "Src Pad: ", "Src_pad upstream config error, Pad: ", /*source=*/true})
    {
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::gst::pad::srcpad::Src_pad",
            {{"sink", Component_pipe(Message_type_set({"gst_element_pad"}), "sink", "sink")},
             {"in", Component_pipe(Message_type_set({message_type::base_type_safe()}), "ctrl", "ctrl")}},
            {{"src", Component_pipe(Message_type_set({"gst_pad_pad"}), "src", "src")},
             {"out", Component_pipe(Message_type_set({message_type::base_type_safe()}), "ctrl", "ctrl")}},
            message_processing_policy::Exclusive, "Gstreamer SrcPad", "Gstreamer srcpad.",
            {Component_keyword("discovery_only", "Discovery Only"),
             Component_keyword("gstreamer", "Gstreamer")},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">)"
            R"(<rect x="20" y="50" width="100" height="100" rx="12" fill="#e8f0f6" stroke="#2b6a8f" stroke-width="8"/>)"
            R"(<path d="M120 80h40v40h-40" fill="#d2691e" stroke="#2b6a8f" stroke-width="6"/>)"
            R"(<path d="M160 100h30" stroke="#2b6a8f" stroke-width="8"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }
};

} // namespace keldo::cmp::plg::gst::pad::srcpad

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::gst::pad::srcpad::Src_pad)
