/*
 * Reads and writes the entries of a resource's property tree by number, so callers don't spell out
 * keys. One shared table turns a number into its dotted key, and the dots make nested nodes: 0
 * gives "resource.fqn", the child fqn of the child resource. The functions on a tree take no lock,
 * while those on a Resource lock it themselves and need a non-null pointer.
 */
#include "keldo/lyr/prs/resource.h"

namespace keldo::lyr::prs
{

const Enum_info& resource_definitions()
{
    static const Enum_info table = []
    {
        Enum_info made;
        made.add(Resource_key::fqn, "resource.fqn", Message_text("resource.fqn"),
                 Message_text("The fully qualified name of this resource."));
        made.add(Resource_key::documents, "resource.documents", Message_text("resource.documents"),
                 Message_text("The documents that are related to this resource."));
        made.add(Resource_key::trace_entry, "trace.entry", Message_text("trace.entry"),
                 Message_text("Trace this document."));
        return made;
    }();
    return table;
}

const std::string& resource_key(int number)
{
    return resource_definitions().storage_text(number);
}

const std::string& resource_key(Resource_key number)
{
    return resource_key(static_cast<int>(number));
}

void add_resource_text(Resource_tree& tree, int number, const std::string& text)
{
    tree.add(resource_key(number), text);
}

std::optional<std::string> get_resource_text(const Resource_tree& tree, int number)
{
    const auto value = tree.get_optional<std::string>(resource_key(number));
    if (!value)
        return std::nullopt;
    return *value;
}

bool is_resource_traced(const Resource& resource)
{
    // Only presence counts, so an entry with empty text is traced too. The temporary from read()
    // holds the lock until the lookup is done.
    return static_cast<bool>(
        resource->read()->get_child_optional(resource_key(Resource_key::trace_entry)));
}

void set_resource_trace(const Resource& resource, const std::string& text)
{
    add_resource_text(*resource->write(), static_cast<int>(Resource_key::trace_entry), text);
}

} // namespace keldo::lyr::prs
