// Keldo interpipe: joins the shared pipeline model of the Gst context above
// it as an element node without an element, and answers the presentation
// layer's "Sample" request with the fixed description of a video stream.
// No media passes through it.
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/ext/gst/core/hand_over.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"

#include <iostream>

namespace keldo::cmp::plg::gst::interpipe
{

namespace gst_pipeline = keldo::ext::gst::core::pipeline;

class Interpipe final : public Plugin_component_implementation
{
  public:
    // The one answer to "get" "Sample" "document".
    static inline const std::string sample_document =
        R"({  "timestamp" : 123456,  "streamindex" : 1,  "media" :   {    "video":    {    "codec" : "MJPEG",)"
        R"(    "framerate": 30    }  }})";

    Interpipe(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          stream_index_(prop::stream_index_property_definition(std::string("1"))),
          rpc_manager_(std::make_unique<msg::Rpc_manager>(static_component_info(), &property_access()))
    {
        refuse_stored_values(values, static_component_info(),
                             keldo::ext::gst::core::pipeline::gst_component_plugin_identifier);
        try
        {
            add_property(stream_index_.id(), stream_index_.create_property());
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, make_log_message(e.what()));
        }
        rpc_manager_->add_property("sample",
                                   prop::make_choice_property("Sample", "Request a media sample.",
                                                              "caps_string", {"caps_string", "document"}));
        rpc_manager_->add_property_face(msg::base_property_ids());
        // "get" answers the sample document.
        rpc_manager_->set_method(
            "get",
            [this](const msg::Rpc_request& request, msg::Rpc_response& response)
            { rpc_get(request, response); },
            msg::Rpc_manager::set_property_value_method_info());
    }

    ~Interpipe() override
    {
        rpc_manager_.reset();
        link_.disconnect();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::gst::interpipe::Interpipe",
            {{"sink", Component_pipe(Message_type_set({"gst_pad_element"}), "sink", "sink")}}, {},
            message_processing_policy::Exclusive, "Keldo interpipe", "Keldo Gst interpipe.",
            {Component_keyword("gstreamer", "Gstreamer"), Component_keyword("rpc", "RPC"),
             Component_keyword("shared_memory", "Shared Memory")},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">)"
            R"(<path d="M20 80h70v40H20zM110 80h70v40h-70z" fill="#e8f0f6" stroke="#2b6a8f" stroke-width="8"/>)"
            R"(<path d="M90 100h20" stroke="#d2691e" stroke-width="10"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        if (gst_pipeline::handle_gst_context_request(
                link_, message,
                [](gst_pipeline::Pipeline*, keldo::contracts::Context_state,
                   keldo::contracts::Context_reason) {},
                [this] { return init_on_rpc(); }))
            return;
        try
        {
            rpc_manager_->process_control_message(message);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
        }
    }

  private:
    // The node under the instance id: an element node without element.
    bool init_on_rpc()
    {
        const auto config = link_.config();
        if (!config)
            return false;
        try
        {
            const std::string name = get_instance_id(property_access());
            config->definition.add_node(name);
            config->definition.modify_node(name,
                                           [&](gst_pipeline::Node_info& node)
                                           {
                                               node.kind = gst_pipeline::Node_kind::element;
                                               node.upstream = config->upstream_name;
                                           });
            return config->propagate;
        }
        catch (const std::exception& e)
        {
            config->definition.errors.push_back(std::string("Interpipe::init_on_rpc: ") + e.what());
            return false;
        }
    }

    void rpc_get(const msg::Rpc_request& request, msg::Rpc_response& response)
    {
        const msg::Rpc_call call = rpc_manager_->make_call(request, &response);
        const std::string* key = call.get_argument(0);
        const std::string* value = call.get_argument(1);
        if (key && value && *key == "Sample" && *value == "document")
        {
            auto& property = *response.add_propertyvalues();
            property.set_key("Sample");
            property.add_values()->set_stringvalue(sample_document);
        }
    }

    prop::Text_property_definition_record stream_index_;
    std::unique_ptr<msg::Rpc_manager> rpc_manager_;
    gst_pipeline::Gst_context_link link_;
};

} // namespace keldo::cmp::plg::gst::interpipe

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::gst::interpipe::Interpipe)
