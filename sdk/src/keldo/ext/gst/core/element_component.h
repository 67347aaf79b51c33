// Element_component: the frame of every component that contributes one
// GStreamer element to the shared pipeline of a Gst context (the generic
// element, identity, application source and sink). It takes the context's
// hand-over, makes its element from an element path into the shared model,
// applies the configured values of the element's properties, and hands the
// context on to the components connected to its output "src". It owns no
// pipeline, bus or main loop; the context builds, runs and stops the pipeline.
//
// The element belongs to the context's configuration, which this component
// reaches only through a weak handle: once the context stops or sets up
// again, everything here behaves as before the hand-over.
#pragma once

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/ext/gst/core/hand_over.h"
#include "keldo/ext/gst/core/properties/element_property_map.h"
#include "keldo/ext/gst/core/properties/gst_path.h"
#include "keldo/ext/gst/core/properties/property_transform.h"

#include <boost/config.hpp>
#include <gst/gst.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::ext::gst::core
{

class BOOST_SYMBOL_VISIBLE Element_component : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    // class_name prefixes the set-up's error texts ("Gst_element" gives
    // "Gst_element::initialize_W: ..."). With configured values, gst_path is
    // loaded from them (a failure is logged, not thrown) and all of them are
    // kept for the element's properties.
    Element_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                      const keldo::cmp::Property_id_to_value_map* values,
                      const keldo::cmp::Component_info& info, std::string class_name);
    ~Element_component() override;

    // A live hand-over runs the set-up; anything else goes to
    // process_other_control_message.
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override;

  protected:
    // The component's set-up on a hand-over; its result becomes the
    // configuration's propagate flag.
    virtual bool initialize_W() = 0;
    // Default: the RPC manager answers.
    virtual void process_other_control_message(keldo::pb::controlmessages::v1::MessageBase& message);
    // Called on the context's thread for its state changes. Default: nothing.
    virtual void on_context_state(pipeline::Pipeline* pipeline, keldo::contracts::Context_state state,
                                  keldo::contracts::Context_reason reason);

    // The frame's set-up, in its order: the node under the instance id (kind
    // element, the current upstream_name, node_path), the element of
    // factory_path, prepare (signals and settings before the record is made),
    // the element record, the property map with the configured values applied
    // (conversion texts into the definition's warnings), the hand-on (none
    // when with_hand_on is false: an element that ends its chain); then the
    // configuration's propagate flag, false when the element could not be
    // made. A standard exception becomes "<class>::initialize_W: <text>" in
    // the definition's errors and false.
    bool set_up_element(const std::function<std::optional<std::string>()>& node_path,
                        const std::function<std::string()>& factory_path,
                        const std::function<void(GstElement*)>& prepare = {}, bool with_hand_on = true);

    // Passes the stored hand-over to the components on "src"; always true.
    bool hand_on(pipeline::Gst_pipeline_config& config);

    // Null before the hand-over and once the context has stopped or set up again.
    std::shared_ptr<pipeline::Gst_pipeline_config> config() const { return link_.config(); }
    const pipeline::Gst_context_link& link() const { return link_; }

    // Runs the function with this component's element (null when there is
    // none: no live hand-over, or its set-up failed) and its property map,
    // while the configuration that owns the element is held.
    void with_element(const std::function<void(GstElement*, properties::Element_property_map&)>& use);
    // The same, for paths taken once per message: the function is called
    // directly (no std::function in between) and gets the configuration
    // that owns the element as well (null when the element is).
    template <typename Use> void with_configured_element(Use&& use);

    // Property control by sensors: the message must be a type-safe BaseType
    // message (else keldo::Bad_down_cast); each of its sensors, in order,
    // sets the element property it names, and a reply with this instance id
    // as source, holding the property read back, goes out on reply_pipe.
    void apply_sensors(const keldo::cmp::Component::Input_message& message, const std::string& reply_pipe);

    // Whether the element is still this component's in a living
    // configuration: only then may signal handlers and probes that the
    // component put on it be taken off (else the element is gone, or its
    // configuration is not this component's any more).
    bool still_own_element(GstElement* element) const;

    // The writable properties of the element that are not the base classes',
    // each as a property definition with its current text.
    void describe_element_properties(keldo::cmp::msg::Rpc_response& response);

    const properties::Gst_path& gst_path() const { return gst_path_; }
    const keldo::cmp::Property_id_to_value_map& configured_values() const { return configured_values_; }
    bool has_configured_values() const { return has_configured_values_; }
    keldo::cmp::msg::Rpc_manager& rpc_manager() { return *rpc_manager_; }
    bool initialised() const { return initialised_; }
    const std::string& class_name() const { return class_name_; }
    std::string own_instance_id() const;

  private:
    std::string class_name_;
    properties::Gst_path gst_path_;
    keldo::cmp::Property_id_to_value_map configured_values_;
    bool has_configured_values_ = false;
    std::unique_ptr<keldo::cmp::msg::Rpc_manager> rpc_manager_;

    // Guards the property map and the element's use against a set-up on the
    // context's delivering thread.
    std::mutex element_mutex_;
    properties::Element_property_map element_properties_;
    // The name the element was made under: the instance id at the set-up.
    std::string element_name_;
    bool initialised_ = false;
    pipeline::Gst_context_link link_;
};

template <typename Use> void Element_component::with_configured_element(Use&& use)
{
    const std::shared_ptr<pipeline::Gst_pipeline_config> config = link_.config();
    const std::lock_guard<std::mutex> lock(element_mutex_);
    if (config && element_properties_.element())
    {
        // The element must still be the one the configuration holds under
        // this component's name (a later set-up may have failed before it
        // attached a new one). Compared as pointers: a checked cast per
        // message costs a type lookup.
        const pipeline::Element_info* record = config->definition.find_element(element_name_);
        if (record && static_cast<const void*>(record->element()) ==
                          static_cast<const void*>(element_properties_.element()))
        {
            use(static_cast<const pipeline::Gst_pipeline_config*>(config.get()), record->element(),
                element_properties_);
            return;
        }
    }
    properties::Element_property_map none;
    use(static_cast<const pipeline::Gst_pipeline_config*>(nullptr), static_cast<GstElement*>(nullptr), none);
}

} // namespace keldo::ext::gst::core
