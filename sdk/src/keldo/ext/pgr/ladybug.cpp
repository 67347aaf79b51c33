/*
 * Ties an SDK context to an object's lifetime; a constructor that throws never reaches the
 * destructor.
 */
#include "keldo/ext/pgr/ladybug.h"

#include "keldo/ext/pgr/pgr_error.h"

namespace keldo::ext::pgr
{

Ladybug::Ladybug()
{
    if (ladybugCreateContext(&context_) != LADYBUG_OK || !context_)
        throw Cannot_create_context();
}

Ladybug::~Ladybug()
{
    ladybugDestroyContext(&context_);
}

} // namespace keldo::ext::pgr
