/*
 * Stores the component types in a vector, which gives their order, and beside it a map from type
 * name to position for the lookup. Nothing is removed or reordered, so a stored position stays
 * right for the registry's life. There is no lock here: the owner has to keep changes and lookups
 * apart.
 */
#include "keldo/cmp/man/component_registry.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/res/discoverer_factory.h"

namespace keldo::cmp::man
{

Component_registry::Component_registry() = default;

// Out of line: the discoverer factories are incomplete in the header.
Component_registry::~Component_registry() = default;

bool Component_registry::register_component(const Component_info& info, Component_create_function create)
{
    if (index_.count(info.type_name()) != 0)
    {
        log_component_manager(
            static_cast<int>(log::Severity::Error),
            format("Component '%s' with ID '%s' registered twice.", info.display_name(), info.type_name())
                .str());
        return false;
    }
    components_.push_back(Registered_component{info, std::move(create)});
    // Positions, not pointers, because push_back may move the elements. The third type added gets
    // 3 - 1 = 2.
    index_.emplace(info.type_name(), components_.size() - 1);
    return true;
}

const Registered_component* Component_registry::find(const std::string& type_id) const
{
    const auto found = index_.find(type_id);
    // The pointer is good until the next type is added, which may reallocate the vector.
    return found == index_.end() ? nullptr : &components_[found->second];
}

void Component_registry::add_discoverer_factory(std::shared_ptr<res::Discoverer_factory> factory)
{
    if (!factory)
        throw Invalid_pointer();
    discoverer_factories_.push_back(std::move(factory));
}

void log_component_manager(int severity, const std::string& text)
{
    log::log_message(log::Log_record_header(static_cast<log::Severity>(severity)),
                     log::join_with_colon("Component manager", text));
}

} // namespace keldo::cmp::man
