// The makers of the adapters whose kinds the endpoint manager tests but
// whose classes live apart: set a maker here to plug its adapter in.
#include "keldo/lyr/prs/endpoint_manager.h"

namespace keldo::lyr::prs
{

Endpoint_manager::Adapter_makers Endpoint_manager::default_makers()
{
    Adapter_makers makers;
    return makers;
}

} // namespace keldo::lyr::prs
