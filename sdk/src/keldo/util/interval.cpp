/*
 * Throws Interval_exception with a fixed message for each of three broken interval rules; none of
 * the functions returns.
 */
#include "keldo/util/interval.h"

namespace keldo
{

void throw_infimum_greater_than_supremum()
{
    throw Interval_exception("Infimum is greater than supremum.");
}

void throw_infimum_is_no_minimum()
{
    throw Interval_exception("Infimum is no minimum.");
}

void throw_supremum_is_no_maximum()
{
    throw Interval_exception("Supremum is no maximum.");
}

} // namespace keldo
