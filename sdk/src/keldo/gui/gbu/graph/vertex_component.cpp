/*
 * Gives a graph vertex its component definition and its editable properties, and keeps the two in
 * step. Both set functions fill a property container from the component's description, derive a
 * definition from it, and hand the pair to bind_component_definition. That function connects each
 * property's change signal to write_property_into, which copies the new values into the
 * definition. The vertex is assigned last, so an exception on the way leaves it as it was.
 */
#include "keldo/gui/gbu/graph/vertex_component.h"

#include "keldo/cmp/pb/component_definition.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/exception.h"
#include "keldo/gui/util/component_key.h"
#include "keldo/log/log_stream.h"

#include <iostream>

namespace keldo::gui::gbu::graph
{

namespace
{

// The slot of one property: its values into the definition's entry of its key.
void write_property_into(const std::weak_ptr<Component_definition_safe>& holder, const std::string& id,
                         const keldo::cmp::Property& property)
{
    // The lock keeps the guard alive while the writer below uses it; once the guard is gone there
    // is nothing to update. A key without an entry changes nothing, since no entry is added here.
    const auto definition = holder.lock();
    if (!definition)
        return;
    const auto writer = definition->write();
    for (auto& entry : *writer->mutable_properties())
        if (entry.key() == id)
        {
            keldo::cmp::pb::to_protobuf_property_values(property, entry,
                                                        keldo::cmp::pb::Secret_values::revealed);
            return;
        }
}

} // namespace

// The result has at least one part, even for an empty key, so callers may use front(). "T@@x"
// gives "T", "" and "x".
std::vector<std::string> component_key_parts(const std::string& component_key)
{
    std::vector<std::string> parts;
    const std::string& separator = util::component_key_separator();
    std::size_t start = 0;
    for (auto at = component_key.find(separator); at != std::string::npos;
         at = component_key.find(separator, start))
    {
        parts.push_back(component_key.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(component_key.substr(start));
    return parts;
}

void set_component_from_key(Vertex_properties& vertex, const Component_description& description,
                            const std::string& component_key)
{
    keldo::cmp::Simple_property_container container;
    keldo::cmp::pb::add_supported_properties(description, container);
    const auto parts = component_key_parts(component_key);
    auto definition = keldo::cmp::pb::make_component_definition(parts.front(), container, -1);
    // "T@d@x" sets DeviceId d and DiscovererId x; with two or four parts neither is set here.
    if (parts.size() == 3)
    {
        definition->set_deviceid(parts[1]);
        definition->set_discovererid(parts[2]);
    }
    bind_component_definition(vertex, container, std::move(*definition));
}

void set_component_from_definition(Vertex_properties& vertex, const Component_description& description,
                                   const Component_definition& definition)
{
    keldo::cmp::Simple_property_container container;
    keldo::cmp::pb::add_supported_properties(description, container);
    try
    {
        keldo::cmp::pb::apply_definition_values(definition, container);
    }
    catch (const keldo::Exception& e)
    {
        KELDO_LOG_STREAM(Warning) << e.what() << "\n\t Processing " << definition.name() << " (" << definition.componenttype()
                  << ")" << std::endl;
    }
    // The values are written back from the container, so the copy shows what the properties hold
    // rather than what the given definition asked for.
    Component_definition copy = definition;
    keldo::cmp::pb::write_definition_properties(container, copy);
    bind_component_definition(vertex, container, std::move(copy));
}

void bind_component_definition(Vertex_properties& vertex, keldo::cmp::Property_access& container,
                               Component_definition definition)
{
    auto holder = std::make_shared<Component_definition_safe>(
        std::make_shared<Component_definition>(std::move(definition)));
    auto properties = std::make_shared<keldo::gui::cmp::Property_entries>();
    for (const auto& id : container.get_property_ids())
    {
        auto property = container.get_property(id);
        const std::weak_ptr<Component_definition_safe> weak = holder;
        // Taken before the property is moved away below. A shared pointer in the slot would make
        // the property own itself through its signal, and it would never be freed.
        const keldo::cmp::Property* const source = property.get();
        // The slot holds neither the property (it lives in the property's own
        // signal) nor the definition; the tracked guard ends the connection.
        using Slot = keldo::cmp::Property_subject::signal_type::slot_type;
        property->subject_signal().connect(Slot([weak, id, source](const keldo::Simple_subject_change_event&)
                                                { write_property_into(weak, id, *source); })
                                               .track_foreign(weak));
        properties->emplace_back(id, std::move(property));
    }
    vertex.properties = std::move(properties);
    // Replacing the holder lets go of the previous guard; when that was its last owner, the
    // connections tracking it end.
    vertex.definition = std::move(holder);
}

} // namespace keldo::gui::gbu::graph
