#include "keldo/xtn/capability_owner.h"

#include "keldo/exception.h"

namespace keldo::xtn
{

Capability_owner::~Capability_owner() = default;

void Capability_owner::add_capability(const std::string& name)
{
    if (!capabilities_.insert(name).second)
    {
        throw cntr::Map_insertion_failure();
    }
}

} // namespace keldo::xtn
