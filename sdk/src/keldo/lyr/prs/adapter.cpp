/*
 * Defines the out-of-line destructors of Sink, Adapter and the shared-interface base, and gives
 * each new adapter its own document.
 */
#include "keldo/lyr/prs/adapter.h"

#include "keldo/lyr/sink.h"

namespace keldo::lyr
{
Sink::~Sink() = default;
}

namespace keldo::lyr::prs
{

Adapter::Adapter() : document_(new_document()) {}

Adapter::~Adapter() = default;

Document& Adapter::document()
{
    return document_;
}

Multiple_shared_interface_base::~Multiple_shared_interface_base() = default;

} // namespace keldo::lyr::prs
