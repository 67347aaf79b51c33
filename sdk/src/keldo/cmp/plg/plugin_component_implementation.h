// The base of the one component class of a component plugin: the plugin's
// view of the host component that wraps it. The host calls the virtual
// operations after taking its locks and doing its state changes; the helpers
// act on the host component through the host functions.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/component_context.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/plg/plugin_callback_data.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/message_text.h"
#include "keldo/run/blocking_runnable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg
{

class Plugin_component_implementation : public Property_owner
{
  public:
    // The first thing a plugin component's constructor does.
    explicit Plugin_component_implementation(const Plugin_callback_data& callbacks);
    ~Plugin_component_implementation() override;

    // Hand the property to the host component.
    void add_property(std::string id, std::unique_ptr<Property> property) override;
    void set_property(const std::string& id, std::unique_ptr<Property> property) override;

    // The plugin's static description.
    virtual const Component_info& get_component_info() const = 0;
    virtual bool initialize(const Component_context& context);
    // The runnables' ownership passes to the host.
    virtual std::vector<run::Blocking_runnable*> create_blocking_runnables(const Component_context& context);
    virtual bool start();
    virtual bool stop();
    virtual void pipeline_started();
    // Both log that processing is not implemented and return false.
    virtual bool process_message(const std::string& input_pipe_id, const Input_message& message,
                                 const Delivery_record& record);
    virtual bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                           const Delivery_record& record);
    virtual void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message);

  protected:
    // For work of the plugin's own threads on the state that processing uses.
    Processing_reader_lock lock_processing_shared() const;
    Processing_writer_access lock_processing_exclusive(std::int32_t event) const;

    std::int32_t get_state() const;

    // Each returns true; the message's ownership passes to the host.
    bool send_derived(const std::string& input_pipe_id, const Input_message& input,
                      std::unique_ptr<Message> output, const std::string& output_pipe_id) const;
    bool send_output_message(std::unique_ptr<Message> output, const std::string& output_pipe_id) const;
    bool forward(const std::string& input_pipe_id, const Input_message& input, const Input_message& output,
                 const std::string& output_pipe_id) const;

    // The host component's properties, for reading their values.
    Property_access& property_access() const;

    // The host component's instance id.
    const std::string& instance_id() const;
    // "<display name> '<instance id>'".
    std::string describe() const;
    // "<display name> '<instance id>': <text>".
    std::string make_log_message(const std::string& text) const;

  private:
    Plugin_callback_data callbacks_;
};

// Plugin components are always created without stored values (the host
// applies them afterwards): with a values map this throws
// keldo::cmp::Component_construction_from_properties_not_supported naming the
// type. The exception is made here, in the SDK, so that it outlives an unload
// of the plugin library that threw it.
void refuse_stored_values(const Property_id_to_value_map* values, const Component_info& info);

// printf-style with one text argument, cut to 999 characters; empty when the
// pattern cannot be formatted.
std::string format_string(const char* pattern, const std::string& text);
// "<prefix>: <text>".
std::string prefix_message(const std::string& prefix, const std::string& text);

// A single-valued property without valid values, range, validators,
// attributes or dependencies; its kind is that of the default value.
std::unique_ptr<Property> make_property(Message_text display_name, Message_text description,
                                        Property_value default_value);
std::unique_ptr<Property> make_property(Message_text display_name, Message_text description,
                                        const char* default_value);

} // namespace keldo::cmp::plg
