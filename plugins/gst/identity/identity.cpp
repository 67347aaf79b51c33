// Keldo identity: a GStreamer "identity" element in the shared pipeline of
// the Gst context above it, which gives buffers without a presentation time
// stamp one: the previous buffer's plus 1/24 s, so that a stream whose source
// stamps only some buffers plays on. Placed through pad components like any
// element component.
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/gst/core/element_component.h"
#include "keldo/log/log_stream.h"

#include <atomic>
#include <iostream>

namespace keldo::cmp::plg::gst::identity
{

namespace gst_core = keldo::ext::gst::core;

class Identity final : public gst_core::Element_component
{
  public:
    Identity(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Element_component(callbacks, values, static_component_info(), "Identity")
    {
    }

    ~Identity() override { detach(); }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::gst::identity::Identity",
            {{"sink", Component_pipe(Message_type_set({"gst_pad_element"}), "sink", "ctx")}},
            {{"src", Component_pipe(Message_type_set({"gst_element_pad"}), "src", "src")}},
            message_processing_policy::Exclusive, "Keldo identity", "Keldo identity.",
            {Component_keyword("gstreamer", "Gstreamer")},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">)"
            R"(<path d="M40 30h30v80H40z" fill="#000"/><path d="M85 30h30v80H85zM130 30h30v80h-30z" fill="#8C8C8C"/>)"
            R"(<path d="M30 130q20-15 40 0t40 0 40 0" fill="none" stroke="#FF3131" stroke-width="5"/>)"
            R"(<path d="M30 145q20-15 40 0t40 0 40 0" fill="none" stroke="#319831" stroke-width="5"/>)"
            R"(<path d="M30 160q20-15 40 0t40 0 40 0" fill="none" stroke="#3232CC" stroke-width="5"/>)"
            R"(<text x="100" y="192" font-family="Helvetica, Arial, sans-serif" font-weight="bold" )"
            R"(font-size="28" text-anchor="middle" fill="#008080">Identity</text></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Keeps the last stamp seen, or makes one up for a buffer without: the
    // made-up stamp reaches the buffer in the probe after the element.
    static void handoff_callback(GstElement*, GstBuffer* buffer, gpointer component)
    {
        auto& self = *static_cast<Identity*>(component);
        if (GST_BUFFER_PTS_IS_VALID(buffer))
        {
            self.last_pts_ = GST_BUFFER_PTS(buffer);
            return;
        }
        KELDO_LOG_STREAM(Debug) << "Identity::handoff_callback: FIX PTS" << std::endl;
        self.last_pts_ = self.last_pts_ + gst_util_uint64_scale_int(GST_SECOND, 1, 24);
    }

  protected:
    bool initialize_W() override
    {
        detach();
        return set_up_element([] { return std::optional<std::string>(); },
                              [] { return std::string("coreelements/identity"); },
                              [this](GstElement* element) { attach(element); });
    }

    // No RPC: other control messages get no answer.
    void process_other_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

  private:
    // A buffer that others may hold too is made writable first (a copy of
    // its metadata; the memory stays shared), so that another branch never
    // sees its stamp change.
    static GstPadProbeReturn repair_probe(GstPad*, GstPadProbeInfo* info, gpointer component)
    {
        auto& self = *static_cast<Identity*>(component);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || GST_BUFFER_PTS_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = self.last_pts_;
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    }

    void attach(GstElement* element)
    {
        g_object_set(element, "signal-handoffs", TRUE, nullptr);
        element_ = element;
        handoff_handler_ =
            g_signal_connect(element, "handoff", G_CALLBACK(&Identity::handoff_callback), this);
        if (GstPad* src = gst_element_get_static_pad(element, "src"))
        {
            probe_ =
                gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &Identity::repair_probe, this, nullptr);
            gst_object_unref(src);
        }
    }

    // Nothing of the element calls into this component (or its plugin) any
    // more; only while the configuration that owns the element lives.
    void detach()
    {
        if (!element_)
            return;
        if (still_own_element(element_))
        {
            g_signal_handler_disconnect(element_, handoff_handler_);
            if (GstPad* src = gst_element_get_static_pad(element_, "src"))
            {
                gst_pad_remove_probe(src, probe_);
                gst_object_unref(src);
            }
        }
        element_ = nullptr;
    }

    // Only the element's streaming thread writes and reads it.
    std::atomic<std::uint64_t> last_pts_{0};
    GstElement* element_ = nullptr; // the configuration's; never used without it
    gulong handoff_handler_ = 0;
    gulong probe_ = 0;
};

} // namespace keldo::cmp::plg::gst::identity

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::gst::identity::Identity)
