/*
 * Wraps a container in a newly allocated reader/writer lock object, refusing null first so that no
 * lock guards nothing.
 */
#include "keldo/cmp/msg/base_type_holder.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::cmp::msg
{

std::shared_ptr<Base_type_safe> make_base_type_holder(std::shared_ptr<Base_type>&& base_type)
{
    if (!base_type)
        throw Invalid_pointer();
    return std::make_shared<Base_type_safe>(std::move(base_type));
}

} // namespace keldo::cmp::msg
