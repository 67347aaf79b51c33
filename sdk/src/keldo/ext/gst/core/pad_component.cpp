/*
 * Describes one pad of a shared pipeline and takes part in the pipeline's hand-over. Construction
 * only reads the pad's path, presence and name from property values; nothing reaches the pipeline
 * until an accepted control message fills link_ and runs initialize_W. That enters the node and
 * pad records, passes the message to the components below, and then calls config_upstream with a
 * callback that configures the caps. Exceptions on the way become texts in the definition's
 * errors, and the result decides whether the walk goes on.
 */
#include "keldo/ext/gst/core/pad_component.h"

#include "keldo/cmp/property_accessors.h"
#include "keldo/ext/gst/core/pad_resolution.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <exception>
#include <typeinfo>

namespace keldo::ext::gst::core
{

namespace
{

// Keeps the constructor going: a property that cannot be loaded is logged, and the ones after it
// are still read.
template <typename Property>
void load_logged(Property& property, const keldo::cmp::Property_id_to_value_map& values)
{
    try
    {
        property.load(values);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Could not get property values for '%s': %s", Property::type_name, e.what()));
    }
}

template <typename Property>
void create_logged(keldo::cmp::plg::Plugin_component_implementation& owner, const Property& property)
{
    try
    {
        owner.add_property(Property::key, property.create_property());
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Could not create properties for '%s': %s", Property::type_name, e.what()));
    }
}

} // namespace

Pad_component::Pad_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                             const keldo::cmp::Property_id_to_value_map* values, Pad_kind kind)
    : Plugin_component_implementation(callbacks), kind_(std::move(kind))
{
    // Without values the pad keeps its member defaults and publishes no property.
    if (!values)
        return;
    load_logged(gst_path_, *values);
    if (kind_.source)
        load_logged(add_queue_, *values);
    // The first pad key found decides.
    if (values->count(properties::Always_pad_name::key))
    {
        // Presence follows from which key exists, tried in the order always, on request,
        // sometimes. With both an always and a request key this is an always pad, and the request
        // name is not read.
        presence_ = GST_PAD_ALWAYS;
        load_logged(always_pad_name_, *values);
    }
    else if (const auto request = values->find("__gst_on_request_pad__"); request != values->end())
    {
        presence_ = GST_PAD_REQUEST;
        // The key alone makes it a request pad. Of the values "sink_0" and "sink_1" the first
        // becomes the name; with no value the name is empty.
        request_pad_name_ = request->second.values.empty() ? std::string() : request->second.values.front();
    }
    else if (const auto sometimes = values->find("__gst_sometimes_pad__"); sometimes != values->end())
    {
        presence_ = GST_PAD_SOMETIMES;
        sometimes_pad_name_ =
            sometimes->second.values.empty() ? std::string() : sometimes->second.values.front();
    }
    // A sink's path is loaded above too, but it gets no property here.
    if (kind_.source)
    {
        create_logged(*this, gst_path_);
        create_logged(*this, add_queue_);
    }
    // Copied whole, since config_gst_caps needs the values again when the pipeline is set up.
    initial_values_ = *values;
}

Pad_component::~Pad_component()
{
    link_.disconnect();
}

bool Pad_component::stop()
{
    // Only the message copy goes here; the subscription stays until the destructor or the next
    // hand-over.
    link_.release_stored_message();
    return true;
}

bool Pad_component::process_message_exclusive(const std::string&, const keldo::cmp::Component::Input_message&,
                                              const keldo::cmp::Delivery_record&)
{
    return true;
}

void Pad_component::process_control_message(keldo::pb::controlmessages::v1::MessageBase& message)
{
    // link_ is filled before the last argument runs, so initialize_W finds the configuration and
    // the stored message there. State changes of the context have no effect on a pad: its handler
    // is empty.
    pipeline::handle_gst_context_request(
        link_, message,
        [](pipeline::Pipeline*, keldo::contracts::Context_state, keldo::contracts::Context_reason) {},
        [this] { return initialize_W(); });
}

bool Pad_component::initialize_W()
{
    const std::shared_ptr<pipeline::Gst_pipeline_config> config = link_.config();
    if (!config)
        return false;
    const std::string id = keldo::cmp::get_instance_id(property_access());
    try
    {
        // Has to come before the delivery: it reads upstream_name, which the delivery overwrites
        // with this pad's id.
        declare_in_pipeline(*config, id);
        if (const auto& stored = link_.stored_message())
        {
            // The copy is made under read access that ends with the inner block, so the stored
            // message is not locked while other components run.
            keldo::pb::controlmessages::v1::MessageBase message;
            {
                const auto reader = stored->read();
                message = *reader;
            }
            // A failure below this pad ends only this pad's delivery.
            config->propagate = pipeline::deliver_control_message(*config, id, message);
        }
        // handle_gst_context_request writes this result into propagate, so a false here, like the
        // one after an exception, keeps the sender above from calling its remaining receivers.
        return pipeline::config_upstream(
            *config, id, [&] { config_gst_caps(*config, id); }, kind_.upstream_prefix);
    }
    catch (const std::exception& e)
    {
        config->definition.errors.push_back("Exception @" + id + "::initialize_W: " + e.what());
        return false;
    }
}

void Pad_component::declare_in_pipeline(pipeline::Gst_pipeline_config& config, const std::string& id)
{
    pipeline::Pipeline_definition& definition = config.definition;
    definition.add_node(id);
    definition.modify_node(id,
                           [&](pipeline::Node_info& node)
                           {
                               node.upstream = config.upstream_name;
                               node.kind = pipeline::Node_kind::pad;
                           });
    definition.add_pad(id);
    std::string pad_name;
    switch (presence_)
    {
    case GST_PAD_ALWAYS:
        pad_name = properties::required(always_pad_name_.value());
        break;
    case GST_PAD_SOMETIMES:
        pad_name = sometimes_pad_name_;
        break;
    case GST_PAD_REQUEST:
        pad_name = request_pad_name_;
        break;
    default:
        break;
    }
    // The required values are fetched before modify_pad. If fetching one throws, the node and a
    // pad record without these fields stay in the definition, and initialize_W adds the error
    // text.
    const std::string path = properties::required(gst_path_.value());
    const bool add_queue = kind_.source ? properties::required(add_queue_.value()) : false;
    definition.modify_pad(id,
                          [&](pipeline::Pad_info& pad)
                          {
                              pad.presence = static_cast<GstPadPresence>(presence_);
                              pad.path = path;
                              pad.pad_name = pad_name;
                              // Works on the record as filled so far, so path and pad_name have to
                              // be set before it.
                              pipeline::Pipeline_definition::update_path(pad);
                              if (kind_.source)
                                  pad.add_queue = add_queue;
                          });
}

void Pad_component::config_gst_caps(pipeline::Gst_pipeline_config& config, const std::string& id)
{
    pipeline::Pipeline_definition& definition = config.definition;
    const auto configure = [&]
    {
        // Goes from the pad's record to its element's record to the real pad. Where a link is
        // missing the function ends without an error text and enters no caps.
        const pipeline::Pad_info* record = definition.find_pad(id);
        if (!record)
            return;
        const pipeline::Element_info* element = definition.find_element(record->element);
        if (!element)
            return;
        GstPad* pad = element->pad(record->pad_name);
        if (!pad)
            return;
        GstCaps* caps = pipeline::caps_from_properties(pad, initial_values_);
        const GstPadDirection direction = GST_PAD_DIRECTION(pad);
        // A direction that differs from the record is reported but does not stop the work: the
        // caps are still entered below. For the id "p1" the text starts "Pad_info: p1 has been
        // missconfigured.", and a real source pad adds the class name with "_SRC".
        if (direction != record->direction)
        {
            std::string text = "Pad_info: " + id + " has been missconfigured.";
            if (direction == GST_PAD_SRC)
                text += " The pad is a " + kind_.class_name + "_SRC.";
            else if (direction == GST_PAD_SINK)
                text += " The pad is a " + kind_.class_name + "_SINK.";
            definition.errors.push_back(text);
        }
        if (!caps)
            return;
        // The string is newly allocated and belongs to this function, hence the g_free after
        // logging.
        gchar* text = gst_caps_to_string(caps);
        KELDO_LOG(Debug, kind_.trace + (text ? text : ""));
        g_free(text);
        pipeline::enter_caps(definition, id, caps);
    };
    // For a sink an exception leaves this function. For a source it ends here as a text in the
    // errors, and the caller carries on normally.
    if (!kind_.source)
    {
        configure();
        return;
    }
    try
    {
        configure();
    }
    catch (const std::exception& e)
    {
        definition.errors.push_back(kind_.class_name + " config_gst_caps, " + kind_.trace + id + e.what());
    }
}

} // namespace keldo::ext::gst::core
