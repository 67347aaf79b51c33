/*
 * Gives plugin components their default operations and turns their requests into calls on the
 * host's function table. The helpers pass callbacks_.user_data first, so that the host knows which
 * component is meant, and they unwrap owning pointers just before the call. Results come back
 * either as return values or through objects that the host fills by pointer. The free functions at
 * the end build properties, texts and the refusal of stored values without needing a component.
 */
#include "keldo/cmp/plg/plugin_component_implementation.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"

#include <utility>

namespace keldo::cmp::plg
{

// The function table is copied, so the caller's struct may go afterwards. user_data is copied only
// as a pointer, so what it points to must stay alive as long as the helpers are used.
Plugin_component_implementation::Plugin_component_implementation(const Plugin_callback_data& callbacks)
    : callbacks_(callbacks)
{
}

Plugin_component_implementation::~Plugin_component_implementation() = default;

void Plugin_component_implementation::add_property(std::string id, std::unique_ptr<Property> property)
{
    // release() gives the property up before the host function is entered, so this side must not
    // touch it again. The id's characters belong to the local string and last only until this call
    // returns.
    callbacks_.add_property(callbacks_.user_data, id.c_str(), property.release());
}

void Plugin_component_implementation::set_property(const std::string& id, std::unique_ptr<Property> property)
{
    callbacks_.set_property(callbacks_.user_data, id.c_str(), property.release());
}

bool Plugin_component_implementation::initialize(const Component_context&)
{
    // With nothing to set up by default, a derived class overrides this only when it has work to
    // do here.
    return true;
}

std::vector<run::Blocking_runnable*>
Plugin_component_implementation::create_blocking_runnables(const Component_context&)
{
    return {};
}

bool Plugin_component_implementation::start()
{
    return true;
}

bool Plugin_component_implementation::stop()
{
    return true;
}

void Plugin_component_implementation::pipeline_started() {}

bool Plugin_component_implementation::process_message(const std::string&, const Input_message&,
                                                      const Delivery_record&)
{
    // The text is prefixed through describe(), so the log entry tells which component instance
    // received the message.
    KELDO_LOG(Error, make_log_message("Message processing not implemented."));
    return false;
}

bool Plugin_component_implementation::process_message_exclusive(const std::string&, const Input_message&,
                                                                const Delivery_record&)
{
    KELDO_LOG(Error, make_log_message("Message processing not implemented."));
    return false;
}

void Plugin_component_implementation::process_control_message(keldo::pb::controlmessages::v1::MessageBase&) {}

Processing_reader_lock Plugin_component_implementation::lock_processing_shared() const
{
    // Starts without a lock; the host function fills it in through the pointer. Returning it by
    // value hands the held lock to the caller, who must keep the object for as long as the shared
    // state is used.
    Processing_reader_lock lock;
    callbacks_.reader_access(callbacks_.user_data, &lock);
    return lock;
}

Processing_writer_access Plugin_component_implementation::lock_processing_exclusive(std::int32_t event) const
{
    // Starts as an empty optional that the host function fills. The event is passed as the address
    // of this function's parameter, so that pointer is valid only during the call.
    Processing_writer_access access;
    callbacks_.writer_access(callbacks_.user_data, &access, &event);
    return access;
}

std::int32_t Plugin_component_implementation::get_state() const
{
    return callbacks_.get_state(callbacks_.user_data);
}

bool Plugin_component_implementation::send_derived(const std::string& input_pipe_id,
                                                   const Input_message& input,
                                                   std::unique_ptr<Message> output,
                                                   const std::string& output_pipe_id) const
{
    // The input stays shared with the caller, while the output is given up by release(). The host
    // function returns nothing, so true means only that the message was handed over, not that it
    // was delivered.
    callbacks_.send_derived(callbacks_.user_data, input_pipe_id, input, output.release(), output_pipe_id);
    return true;
}

bool Plugin_component_implementation::send_output_message(std::unique_ptr<Message> output,
                                                          const std::string& output_pipe_id) const
{
    callbacks_.send(callbacks_.user_data, output.release(), output_pipe_id);
    return true;
}

bool Plugin_component_implementation::forward(const std::string& input_pipe_id, const Input_message& input,
                                              const Input_message& output,
                                              const std::string& output_pipe_id) const
{
    callbacks_.forward(callbacks_.user_data, input_pipe_id, input, output, output_pipe_id);
    return true;
}

Property_access& Plugin_component_implementation::property_access() const
{
    // The result is dereferenced at once, so the host function must return a non-null pointer. The
    // caller gets a reference to that same object, not a copy.
    return *callbacks_.property_access(callbacks_.user_data);
}

const std::string& Plugin_component_implementation::instance_id() const
{
    return *callbacks_.instance_id(callbacks_.user_data);
}

std::string Plugin_component_implementation::describe() const
{
    // Calls the pure virtual get_component_info(), so this must not run while the base class
    // itself is being constructed or destroyed. A display name of Camera and an instance id of c1
    // give "Camera 'c1'".
    return format("%s '%s'", get_component_info().display_name(),
                  *callbacks_.instance_id(callbacks_.user_data))
        .str();
}

std::string Plugin_component_implementation::make_log_message(const std::string& text) const
{
    return prefix_message(describe(), text);
}

void refuse_stored_values(const Property_id_to_value_map* values, const Component_info& info)
{
    // The test is on the pointer and not on the contents: null passes, while even an empty map
    // throws.
    if (values)
        throw Component_construction_from_properties_not_supported(
            "keldo::cmp::plg", info.display_name().str(), info.type_name());
}

std::string format_string(const char* pattern, const std::string& text)
{
    return format(pattern, text).str();
}

std::string prefix_message(const std::string& prefix, const std::string& text)
{
    return log::join_with_colon(prefix, text).str();
}

std::unique_ptr<Property> make_property(Message_text display_name, Message_text description,
                                        Property_value default_value)
{
    return std::make_unique<Property>(
        std::move(display_name), std::move(description), std::move(default_value), Property_value_range(),
        Property_dependencies(), Property_attributes(), Property_attributes(), Property::single);
}

std::unique_ptr<Property> make_property(Message_text display_name, Message_text description,
                                        const char* default_value)
{
    // Wrapping the text in a Property_value selects the overload above. The std::string is built
    // from the pointer, so default_value must not be null; "" gives an empty text value.
    return make_property(std::move(display_name), std::move(description),
                         Property_value(std::string(default_value)));
}

} // namespace keldo::cmp::plg
