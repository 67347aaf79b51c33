// Keldo appsrc: brings the BaseType messages that arrive on "sink" into the
// shared pipeline of the Gst context above it through an "appsrc" element,
// one buffer per message, wrapping the message's bytes without a copy. The
// element's caps come once from the codec of the first message that arrives
// while it plays; a bounded queue, which drops its oldest message when full,
// waits while the element has enough data.
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/ext/gst/core/element_component.h"
#include "keldo/ext/gst/core/gst_icon.h"
#include "keldo/ext/gst/pb/message_memory.h"
#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <gst/app/gstappsrc.h>

#include <atomic>
#include <deque>
#include <iostream>
#include <memory>
#include <typeinfo>

namespace keldo::cmp::plg::gst::appsrc
{

namespace gst_core = keldo::ext::gst::core;

// The queue's bound.
class App_src_properties
{
  public:
    static constexpr const char* key = "queue_size";
    static constexpr const char* type_name = "keldo::cmp::plg::gst::appsrc::App_src_properties";
    static constexpr std::uint32_t default_size = 120;
};

class App_src final : public gst_core::Element_component
{
  public:
    App_src(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Element_component(callbacks, values, static_component_info(), "App_src"),
          enough_data_(std::make_shared<std::atomic<bool>>(false))
    {
        if (values)
        {
            try
            {
                queue_size_ = std::get<std::uint32_t>(property_value_from_string(
                    first_stored_text(*values, App_src_properties::key, "Buffer size"),
                    property_value_type::Unsigned_int));
            }
            catch (const std::exception& e)
            {
                KELDO_LOG(Error, format("Could not get property values for '%s': %s",
                                        App_src_properties::type_name, e.what()));
            }
        }
        try
        {
            add_property(gst_core::properties::Gst_path::key, gst_path().create_property());
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not create properties for '%s': %s",
                                    gst_core::properties::Gst_path::type_name, e.what()));
        }
        try
        {
            add_property(
                App_src_properties::key,
                prop::make_unsigned_property(
                    Message_text("Buffer size", false),
                    Message_text("Maximum number of buffers to place in queue before dropping them.", false),
                    queue_size_));
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not create properties for '%s': %s", App_src_properties::type_name,
                                    e.what()));
        }
    }

    ~App_src() override { detach(); }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::gst::appsink::App_src",
            {{"ctx", Component_pipe(Message_type_set({"gst_pad_element"}), "ctx", "ctx")},
             {"sink", Component_pipe(Message_type_set({message_type::base_type_safe()}), "in", "in")}},
            {{"src", Component_pipe(Message_type_set({"gst_element_pad"}), "src", "src")}},
            message_processing_policy::Exclusive, "Keldo appsrc", "Keldo application src.",
            {Component_keyword("gstreamer", "Gstreamer")}, gst_core::gst_caption_icon("kld src"));
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        queue_bound_ =
            std::get<std::uint32_t>(property_access().get_property(App_src_properties::key)->get_value());
        return true;
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        bool result = true;
        with_configured_element([&](const gst_core::pipeline::Gst_pipeline_config* config,
                                    GstElement* element, gst_core::properties::Element_property_map&)
                                { result = process_message_WP(config, element, message); });
        return result;
    }

  protected:
    bool initialize_W() override
    {
        detach();
        return set_up_element([] { return std::optional<std::string>(); },
                              [] { return std::string("app/appsrc"); },
                              [this](GstElement* element) { attach(element); });
    }

    // No RPC: other control messages get no answer.
    void process_other_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

  private:
    using Held = std::shared_ptr<msg::Base_type_safe>;

    // With the configuration that owns the element, held by the caller.
    bool process_message_WP(const gst_core::pipeline::Gst_pipeline_config* config, GstElement* element,
                            const Input_message& message)
    {
        if (!config || !config->propagate || !element)
        {
            log::Log_record_header header(log::Severity::Error);
            log::apply_log_throttle(header, not_inited_throttle_);
            log::log_message(header, make_log_message("Appsrc not inited"));
            return true;
        }
        // As message_cast, without a second owner of the message for the call.
        if (!message)
            throw Invalid_pointer();
        // The exact class, as every sender makes it, is told by its type
        // alone; only another class needs the full cast.
        const Message& received = *message;
        const auto* safe = typeid(received) == typeid(msg::Base_type_safe_message)
                               ? static_cast<const msg::Base_type_safe_message*>(&received)
                               : dynamic_cast<const msg::Base_type_safe_message*>(&received);
        if (!safe)
            throw Bad_down_cast();
        Held held = safe->get_base_type_safe();
        if (!caps_set_)
        {
            GstState state = GST_STATE_NULL;
            GstState pending = GST_STATE_VOID_PENDING;
            gst_element_get_state(element, &state, &pending, 0);
            if (state != GST_STATE_PLAYING || pending != GST_STATE_VOID_PENDING)
                return true;
            {
                const auto reader = held->read();
                if (reader->data_size() > 0 && reader->data(0).has_metadata())
                    if (GstCaps* caps = keldo::ext::gst::pb::metadata_to_caps(reader->data(0).metadata()))
                    {
                        gchar* text = gst_caps_to_string(caps);
                        KELDO_LOG_STREAM(Debug) << "APPSRC CAPS: " << text << std::endl;
                        g_free(text);
                        g_object_set(element, "caps", caps, nullptr);
                        caps_set_ = true;
                        gst_caps_unref(caps);
                    }
            }
            if (!caps_set_)
            {
                KELDO_LOG_STREAM(Debug) << "App_src::process_message_WP: Got no caps" << std::endl;
                return false;
            }
        }

        if (queue_.size() >= queue_bound_)
        {
            if (!dropping_)
            {
                dropping_ = true;
                log::log_message(log::Log_record_header(log::Severity::Warning),
                                 make_log_message("Appsrc :: Dropping frames, queue is full"));
            }
            // With a bound of 0 the queue may be empty: nothing to drop then.
            if (!queue_.empty())
                queue_.pop_front();
        }
        else if (dropping_)
        {
            dropping_ = false;
            log::log_message(log::Log_record_header(log::Severity::Info),
                             make_log_message("Appsrc :: Queue caught up"));
        }

        if (enough_data_->load(std::memory_order_acquire))
        {
            queue_.push_back(std::move(held));
            return true;
        }
        // The element wants data: the oldest message goes first. With nothing
        // queued the new one is pushed as it is, without a trip through the
        // queue. A message without a Data item cannot be pushed: it goes, and
        // the next one is pushed.
        if (!queue_.empty())
        {
            queue_.push_back(std::move(held));
            while (!queue_.empty())
            {
                Held front = std::move(queue_.front());
                queue_.pop_front();
                if (push(element, std::move(front)))
                    break;
            }
        }
        else
            push(element, std::move(held));
        return true;
    }

    // One buffer wrapping the message's first Data item, given to the
    // element; false when the message has none.
    static bool push(GstElement* element, Held message)
    {
        GstBuffer* buffer = keldo::ext::gst::pb::wrap_first_data(std::move(message));
        if (!buffer)
            return false;
        // Takes the buffer: the same as the "push-buffer" action signal,
        // without looking the signal up and marshalling it per message.
        gst_app_src_push_buffer(GST_APP_SRC_CAST(element), buffer);
        return true;
    }

    static void on_need_data(GstElement*, guint, gpointer flag)
    {
        (*static_cast<std::shared_ptr<std::atomic<bool>>*>(flag))->store(false);
    }
    static void on_enough_data(GstElement*, gpointer flag)
    {
        (*static_cast<std::shared_ptr<std::atomic<bool>>*>(flag))->store(true);
    }
    static void release_flag(gpointer flag, GClosure*)
    {
        delete static_cast<std::shared_ptr<std::atomic<bool>>*>(flag);
    }

    void attach(GstElement* element)
    {
        g_object_set(element, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_BYTES, nullptr);
        element_ = element;
        need_data_handler_ = g_signal_connect_data(element, "need-data", G_CALLBACK(&App_src::on_need_data),
                                                   new std::shared_ptr<std::atomic<bool>>(enough_data_),
                                                   &App_src::release_flag, GConnectFlags(0));
        enough_data_handler_ = g_signal_connect_data(
            element, "enough-data", G_CALLBACK(&App_src::on_enough_data),
            new std::shared_ptr<std::atomic<bool>>(enough_data_), &App_src::release_flag, GConnectFlags(0));
    }

    // Nothing of the element calls into this plugin any more; only while the
    // configuration that owns the element lives (else it is gone).
    void detach()
    {
        if (!element_)
            return;
        if (still_own_element(element_))
        {
            g_signal_handler_disconnect(element_, need_data_handler_);
            g_signal_handler_disconnect(element_, enough_data_handler_);
        }
        element_ = nullptr;
    }

    std::uint32_t queue_size_ = App_src_properties::default_size;
    std::uint32_t queue_bound_ = App_src_properties::default_size;
    // Touched only under the exclusive processing lock.
    std::deque<Held> queue_;
    bool caps_set_ = false;
    bool dropping_ = false;
    // Set between the element's enough-data and its next need-data.
    std::shared_ptr<std::atomic<bool>> enough_data_;
    log::Log_throttle not_inited_throttle_{boost::posix_time::seconds(30)};
    GstElement* element_ = nullptr; // the configuration's; never used without it
    gulong need_data_handler_ = 0;
    gulong enough_data_handler_ = 0;
};

} // namespace keldo::cmp::plg::gst::appsrc

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::gst::appsrc::App_src)
