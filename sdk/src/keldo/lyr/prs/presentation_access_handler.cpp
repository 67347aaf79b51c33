#include "keldo/lyr/prs/presentation_access_handler.h"

#include "keldo/lyr/prs/presentation_manager.h"
#include "keldo/lyr/prs/resource_store.h"
#include "keldo/util/resource_uri.h"

#include <map>

namespace keldo::lyr::prs
{

Presentation_access_handler::Presentation_access_handler(std::string name,
                                                         const std::shared_ptr<Presentation_manager>& presentations,
                                                         const std::shared_ptr<Resource_store>& resources)
    : name_(std::move(name)), presentations_(presentations), resources_(resources)
{
}

std::shared_ptr<lyr::Sink> Presentation_access_handler::create_presentation_source(const std::string& endpoint_name)
{
    if (const auto presentations = presentations_.lock())
        return presentations->add_source(name_, endpoint_name);
    return nullptr;
}

bool Presentation_access_handler::create_presentation_sink(const std::shared_ptr<lyr::Source>& source)
{
    if (const auto presentations = presentations_.lock())
        return presentations->add_sink(name_, source);
    return false;
}

void Presentation_access_handler::release_presentation_sink(const std::string& presentation_id)
{
    if (const auto presentations = presentations_.lock())
        presentations->unregister(presentation_id);
}

bool Presentation_access_handler::is_valid()
{
    return !presentations_.expired();
}

std::vector<Presentation_access::Resource_entry> Presentation_access_handler::resources()
{
    std::vector<Resource_entry> list;
    const auto store = resources_.lock();
    if (!store)
        return list;
    for (const auto& [urn, resource] : store->resources())
    {
        std::string fqn;
        std::vector<Resource_tree> descriptions;
        {
            const auto tree = resource->read();
            fqn = tree->get<std::string>(resource_key(Resource_key::fqn));
            if (const auto documents = tree->get_child_optional(resource_key(Resource_key::documents)))
                for (const auto& [item_key, item] : *documents)
                    descriptions.push_back(item);
        }
        const std::string stream =
            util::resource_query_value(util::Uri_parser(fqn), "streams").value_or(std::string());
        std::map<int, Resource_entry> by_weight;
        for (const auto& description : descriptions)
        {
            const int weight = description.get_optional<int>("weight").value_or(999);
            by_weight[weight] = Resource_entry{description.get<std::string>("endpoint.name", ""),
                                               description.get<std::string>("sourceid", ""), stream};
        }
        if (!by_weight.empty())
            list.push_back(by_weight.begin()->second);
    }
    return list;
}

} // namespace keldo::lyr::prs
