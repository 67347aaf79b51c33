/*
 * Joins a host component to an implementation that lives in a plugin library, with calls going
 * both ways. The constructor fetches the description and then the implementation from the library,
 * handing over a table of callbacks. Afterwards the host's operations go to the implementation,
 * and the implementation reaches pipes, properties and state through Host_functions, which ends in
 * the Component base class. Objects that the plugin hands over as bare pointers are put under an
 * owner tied to the library at the border.
 */
#include "keldo/cmp/man/pimpl/plugin_component.h"

#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/exception.h"

#include <utility>

namespace keldo::cmp::man::pimpl
{
namespace
{
using ext::bst::dll::own_plugin_object;
using ext::bst::dll::Shared_library;

// Lets the constructor test the library within its initializer list: info_ already calls into it
// there, so a test in the constructor's body would come too late.
const Shared_library& checked(const Shared_library& library)
{
    if (!library)
        throw Invalid_pointer();
    return library;
}
} // namespace

// The functions that the plugin's implementation calls back; the user data is
// the Plugin_component.
struct Plugin_component::Host_functions
{
    // The pointer has to be made from a Plugin_component*, as callbacks() does. The class has two
    // bases, so a void pointer made from a base pointer may hold another address, and this cast
    // would not correct it.
    static Plugin_component& self(void* user_data) { return *static_cast<Plugin_component*>(user_data); }

    static void reader_access(void* user_data, plg::Processing_reader_lock* lock)
    {
        *lock = self(user_data).processing_subject().read();
    }
    static void writer_access(void* user_data, plg::Processing_writer_access* access,
                              const std::int32_t* event)
    {
        access->emplace(
            self(user_data).processing_subject().write(static_cast<Component_change_event>(*event)));
    }
    static std::int32_t get_state(void* user_data) { return self(user_data).get_state(); }
    static void send_derived(void* user_data, const std::string& input_pipe_id, const Input_message& input,
                             Message* output, const std::string& output_pipe_id)
    {
        Plugin_component& component = self(user_data);
        // Ownership of output passes to the host with this call, so the plugin must not delete it
        // afterwards. The qualified name calls the base class's function without virtual dispatch.
        component.Component::send_derived(input_pipe_id, input, own_plugin_object(output, component.library_),
                                          output_pipe_id);
    }
    static void send(void* user_data, Message* output, const std::string& output_pipe_id)
    {
        Plugin_component& component = self(user_data);
        component.Component::send(own_plugin_object(output, component.library_), output_pipe_id);
    }
    // Unlike the two send functions, this one gets both messages by reference and takes over
    // neither.
    static bool forward(void* user_data, const std::string& input_pipe_id, const Input_message& input,
                        const Input_message& output, const std::string& output_pipe_id)
    {
        return self(user_data).Component::forward(input_pipe_id, input, output, output_pipe_id);
    }
    static void add_property(void* user_data, const char* id, Property* property)
    {
        Plugin_component& component = self(user_data);
        // The plugin gives up the property here, as it does a message it sends.
        component.properties().add_property(id, own_plugin_object(property, component.library_));
    }
    static void set_property(void* user_data, const char* id, Property* property)
    {
        Plugin_component& component = self(user_data);
        component.properties().set_property(id, own_plugin_object(property, component.library_));
    }
    static Property_access* property_access(void* user_data) { return &self(user_data).properties(); }
    static const std::string* instance_id(void* user_data) { return &self(user_data).instance_id(); }

    // The table carries a bare pointer to the component. The component owns the implementation and
    // destroys it with itself, so the pointer does not go stale while the implementation exists.
    static plg::Plugin_callback_data callbacks(Plugin_component& component)
    {
        plg::Plugin_callback_data data;
        data.user_data = &component;
        data.reader_access = &reader_access;
        data.writer_access = &writer_access;
        data.get_state = &get_state;
        data.send_derived = &send_derived;
        data.send = &send;
        data.forward = &forward;
        data.add_property = &add_property;
        data.set_property = &set_property;
        data.property_access = &property_access;
        data.property_access_again = &property_access;
        data.instance_id = &instance_id;
        return data;
    }
};

// The initializers run in the order of declaration: library_ is filled first, and info_ then reads
// the member, as the parameter has been moved from.
Plugin_component::Plugin_component(Shared_library library, const Property_id_to_value_map* values)
    : Component(values), library_(std::move(library)),
      info_(checked(library_)->get_alias<plg::Get_component_info_function>("get_component_info")())
{
    auto& create =
        library_->get_alias<plg::Create_implementation_function>("create_plugin_component_implementation");
    // Plugin code may call back from inside this call, while implementation_ is still empty. The
    // host functions use the Component base and library_, and both are constructed by now.
    void* created = create(Host_functions::callbacks(*this), values);
    if (!created)
        throw Invalid_pointer();
    // A cast from a void pointer adjusts no address, so the plugin has to return the address of
    // its Plugin_component_implementation part, even if its concrete class has further bases.
    implementation_.reset(static_cast<plg::Plugin_component_implementation*>(created));
}

Plugin_component::~Plugin_component() = default;

void Plugin_component::pipeline_started()
{
    // No null check is needed here or in the other forwarding methods: the constructor throws when
    // there is no implementation, and nothing resets it later.
    implementation_->pipeline_started();
}

void Plugin_component::process_control_message(keldo::pb::controlmessages::v1::MessageBase& message)
{
    implementation_->process_control_message(message);
}

bool Plugin_component::initialize(const Component_context& context)
{
    return implementation_->initialize(context);
}

Component::Blocking_runnables Plugin_component::create_blocking_runnables(const Component_context& context)
{
    std::vector<run::Runnable*> created = implementation_->create_blocking_runnables(context);
    Blocking_runnables runnables;
    runnables.reserve(created.size());
    // Each is owned at once, so that none is lost when a later one fails.
    std::size_t taken = 0;
    try
    {
        for (; taken < created.size(); ++taken)
            runnables.push_back(own_plugin_object(created[taken], library_));
    }
    catch (...)
    {
        // Starts after the element that failed, as that one was already handed to
        // own_plugin_object. With four runnables and a failure at index 1, runnables owns 0 and
        // the loop deletes 2 and 3.
        for (++taken; taken < created.size(); ++taken)
            delete created[taken];
        throw;
    }
    return runnables;
}

bool Plugin_component::start()
{
    return implementation_->start();
}

bool Plugin_component::stop()
{
    return implementation_->stop();
}

bool Plugin_component::confirm_start()
{
    // Confirming a start is optional for a plugin. The cast looks at the concrete class at run
    // time and gives null if that does not derive from Start_confirmation.
    auto* confirmation = dynamic_cast<Start_confirmation*>(implementation_.get());
    return !confirmation || confirmation->confirm_start();
}

bool Plugin_component::process_message(const std::string& input_pipe_id, const Input_message& message,
                                       const Delivery_record& record)
{
    return implementation_->process_message(input_pipe_id, message, record);
}

bool Plugin_component::process_message_exclusive(const std::string& input_pipe_id,
                                                 const Input_message& message, const Delivery_record& record)
{
    return implementation_->process_message_exclusive(input_pipe_id, message, record);
}

std::shared_ptr<Component> Create_plugin_component::operator()(const Property_id_to_value_map* values) const
{
    // Every component gets its own reference to the library, so it can outlive the registry entry
    // that created it, for instance when a later load replaces the plugin types.
    return std::make_shared<Plugin_component>(library_, values);
}

} // namespace keldo::cmp::man::pimpl
