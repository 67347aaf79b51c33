// Keldo appsink: an "appsink" element at the end of a chain in the shared
// pipeline of the Gst context above it. Every sample that reaches the element
// becomes one BaseType message on "src": a copy of the sample's bytes, the
// stream index "1", the buffer's time stamps and the codec description of the
// sample's caps. Sensors on any input set the element's properties (replies
// on "src" too).
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/gst/core/element_component.h"
#include "keldo/ext/gst/core/gst_icon.h"
#include "keldo/ext/gst/pb/sample_message.h"

#include <memory>
#include <mutex>
#include <string>

namespace keldo::cmp::plg::gst::appsink
{

namespace gst_core = keldo::ext::gst::core;

class App_sink final : public gst_core::Element_component
{
  public:
    App_sink(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Element_component(callbacks, values, static_component_info(), "App_sink"),
          guard_(std::make_shared<Guard>())
    {
        guard_->owner = this;
    }

    ~App_sink() override
    {
        detach();
        // A sample being handled on the streaming thread ends first.
        const std::lock_guard<std::mutex> lock(guard_->mutex);
        guard_->owner = nullptr;
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::gst::appsink::App_sink",
            {{"sink", Component_pipe(Message_type_set({"gst_pad_element"}), "sink", "sink")}},
            {{"src", Component_pipe(Message_type_set({message_type::base_type_safe()}), "out", "out")}},
            message_processing_policy::Exclusive, "Keldo appsink", "Keldo application sink.",
            {Component_keyword("gstreamer", "Gstreamer")}, gst_core::gst_caption_icon("kld sink"));
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Sensors on any input; the replies go out on "src" between the samples.
    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        apply_sensors(message, "src");
        return true;
    }

  protected:
    bool initialize_W() override
    {
        detach();
        const bool made = set_up_element([] { return std::optional<std::string>(); },
                                         [] { return std::string("app/appsink"); },
                                         [this](GstElement* element) { attach(element); },
                                         /*hand_on=*/false);
        const auto config = this->config();
        return made && config && config->propagate;
    }

    // No RPC: other control messages get no answer.
    void process_other_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

  private:
    // What the "new-sample" handler reaches: shared with the signal's data,
    // so that a sample in flight while the component goes finds it cleared.
    struct Guard
    {
        std::mutex mutex;
        App_sink* owner = nullptr;
    };

    static void release_guard(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Guard>*>(data); }

    static GstFlowReturn on_new_sample(GstElement* element, gpointer data)
    {
        GstSample* sample = nullptr;
        g_signal_emit_by_name(element, "pull-sample", &sample);
        if (!sample)
            return GST_FLOW_OK;
        {
            const auto& guard = *static_cast<std::shared_ptr<Guard>*>(data);
            const std::lock_guard<std::mutex> lock(guard->mutex);
            if (guard->owner)
                guard->owner->send_sample(sample);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    void send_sample(GstSample* sample)
    {
        auto base_type = keldo::ext::gst::pb::sample_to_base_type(
            sample, own_instance_id(), "1", keldo::ext::gst::pb::Sample_time_order::pts_dts_utc);
        if (base_type)
            send_output_message(std::make_unique<msg::Base_type_safe_message>(
                                    std::make_shared<msg::Base_type_safe>(std::move(base_type))),
                                "src");
    }

    void attach(GstElement* element)
    {
        g_object_set(element, "emit-signals", TRUE, "async", FALSE, "sync", FALSE, nullptr);
        element_ = element;
        handler_ = g_signal_connect_data(element, "new-sample", G_CALLBACK(&App_sink::on_new_sample),
                                         new std::shared_ptr<Guard>(guard_), &App_sink::release_guard,
                                         GConnectFlags(0));
    }

    // Nothing of the element calls into this component any more; only while
    // the configuration that owns the element lives (else it is gone).
    void detach()
    {
        if (!element_)
            return;
        if (still_own_element(element_))
            g_signal_handler_disconnect(element_, handler_);
        element_ = nullptr;
    }

    std::shared_ptr<Guard> guard_;
    GstElement* element_ = nullptr; // the configuration's; never used without it
    gulong handler_ = 0;
};

} // namespace keldo::cmp::plg::gst::appsink

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::gst::appsink::App_sink)
