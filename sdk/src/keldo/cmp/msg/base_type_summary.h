// Readable multi-line text of a container message: source, size, encryption,
// coordinates, sensors, system status, data and commands. The dump serves
// tools and debugging output; the console writer prints the summary, which
// writes a MATRIX sensor of STRING values as blanks alone and an enumeration
// number without a declared name as the empty name.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <ostream>

namespace keldo::cmp::msg
{

void print_base_type(const keldo::pb::container::v1::BaseType& message, std::ostream& out);
void print_base_type_summary(const keldo::pb::container::v1::BaseType& message, std::ostream& out);

} // namespace keldo::cmp::msg
