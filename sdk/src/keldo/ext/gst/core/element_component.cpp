#include "keldo/ext/gst/core/element_component.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/gst/core/factory.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <exception>

namespace keldo::ext::gst::core
{

using pipeline::Gst_pipeline_config;

Element_component::Element_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                                     const keldo::cmp::Property_id_to_value_map* values,
                                     const keldo::cmp::Component_info& info, std::string class_name)
    : Plugin_component_implementation(callbacks), class_name_(std::move(class_name)),
      rpc_manager_(std::make_unique<keldo::cmp::msg::Rpc_manager>(info, &property_access()))
{
    if (!values)
        return;
    try
    {
        gst_path_.load(*values);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Could not get property values for '%s': %s", properties::Gst_path::type_name,
                                e.what()));
    }
    configured_values_ = *values;
    has_configured_values_ = true;
}

Element_component::~Element_component()
{
    link_.disconnect();
}

std::string Element_component::own_instance_id() const
{
    return keldo::cmp::get_instance_id(property_access());
}

void Element_component::process_control_message(keldo::pb::controlmessages::v1::MessageBase& message)
{
    const bool handed_over = pipeline::handle_gst_context_request(
        link_, message,
        [this](pipeline::Pipeline* pipeline, keldo::contracts::Context_state state,
               keldo::contracts::Context_reason reason) { on_context_state(pipeline, state, reason); },
        [this] { return initialize_W(); });
    if (!handed_over)
        process_other_control_message(message);
}

void Element_component::process_other_control_message(keldo::pb::controlmessages::v1::MessageBase& message)
{
    rpc_manager_->process_control_message(message);
}

void Element_component::on_context_state(pipeline::Pipeline*, keldo::contracts::Context_state,
                                         keldo::contracts::Context_reason)
{
}

bool Element_component::set_up_element(const std::function<std::optional<std::string>()>& node_path,
                                       const std::function<std::string()>& factory_path,
                                       const std::function<void(GstElement*)>& prepare, bool with_hand_on)
{
    const std::shared_ptr<Gst_pipeline_config> config = link_.config();
    if (!config)
        return false;
    pipeline::Pipeline_definition& definition = config->definition;
    const std::lock_guard<std::mutex> lock(element_mutex_);
    element_properties_.clear();
    try
    {
        const std::string name = own_instance_id();
        element_name_ = name;
        definition.add_node(name);
        const std::optional<std::string> path = node_path();
        definition.modify_node(name,
                               [&](pipeline::Node_info& node)
                               {
                                   node.kind = pipeline::Node_kind::element;
                                   node.upstream = config->upstream_name;
                                   if (path)
                                       node.gst_path = *path;
                               });

        Retain_ptr<GstElement> made;
        if (!pipeline::Factory::create(*config, name, factory_path(), definition.errors, made))
            return false;
        GstElement* element = made.get();
        if (prepare)
            prepare(element);
        // A record already under the name stays: the element table keeps the first.
        definition.elements.emplace(name, pipeline::Element_info(std::move(made)));
        const pipeline::Element_info* record = definition.find_element(name);
        if (!record)
            return false;

        GObject* object = G_OBJECT(record->element());
        element_properties_.attach(object);
        for (GParamSpec* param_spec : record->properties())
        {
            const properties::Property_record property(param_spec);
            element_properties_.add_entry(properties::Typed_view::of_record(property));
            properties::apply_configured_value(object, property, configured_values_, definition.warnings);
        }

        if (with_hand_on)
            config->propagate = hand_on(*config);
        initialised_ = true;
        return config->propagate;
    }
    catch (const std::exception& e)
    {
        definition.errors.push_back(class_name_ + "::initialize_W: " + e.what());
        return false;
    }
}

bool Element_component::hand_on(Gst_pipeline_config& config)
{
    const auto& stored = link_.stored_message();
    if (!stored)
        return true;
    keldo::pb::controlmessages::v1::MessageBase message;
    {
        const auto reader = stored->read();
        message = *reader;
    }
    return pipeline::deliver_control_message(config, own_instance_id(), message);
}

void Element_component::with_element(
    const std::function<void(GstElement*, properties::Element_property_map&)>& use)
{
    with_configured_element([&use](const Gst_pipeline_config*, GstElement* element,
                                   properties::Element_property_map& map) { use(element, map); });
}

void Element_component::apply_sensors(const keldo::cmp::Component::Input_message& message,
                                      const std::string& reply_pipe)
{
    const auto safe = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message);
    const auto base_type = safe->get_base_type_safe()->read();
    const std::string instance_id = own_instance_id();
    for (const auto& sensor : base_type->sensors())
    {
        auto reply = std::make_shared<keldo::cmp::msg::Base_type>();
        reply->set_sourceid(instance_id);
        with_element(
            [&](GstElement*, properties::Element_property_map& map)
            {
                map.set_from_sensor(sensor);
                map.read_into_reply(sensor.name(), *reply);
            });
        send_output_message(std::make_unique<keldo::cmp::msg::Base_type_safe_message>(
                                std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(reply))),
                            reply_pipe);
    }
}

bool Element_component::still_own_element(GstElement* element) const
{
    const std::shared_ptr<Gst_pipeline_config> config = link_.config();
    const pipeline::Element_info* record =
        config ? config->definition.find_element(own_instance_id()) : nullptr;
    return record && record->element() == element;
}

void Element_component::describe_element_properties(keldo::cmp::msg::Rpc_response& response)
{
    with_element(
        [&](GstElement* element, properties::Element_property_map&)
        {
            if (!element)
                return;
            keldo::cmp::Simple_property_container container;
            guint count = 0;
            GParamSpec** param_specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
            for (guint i = 0; i < count; ++i)
            {
                properties::Property_record record(param_specs[i]);
                if (!record.writable() || record.declared_by_base_class())
                    continue;
                record.read_from(G_OBJECT(element));
                properties::add_text_property(container, properties::Typed_view::of_record(record));
            }
            g_free(param_specs);
            for (const std::string& id : container.get_property_ids())
                keldo::cmp::pb::to_property_definition(id, *container.get_property(id),
                                                       *response.add_properties(),
                                                       keldo::cmp::pb::Secret_values::masked);
        });
}

} // namespace keldo::ext::gst::core
