#include "keldo/lyr/source.h"

namespace keldo::lyr
{

Source::Source(Source_address address, std::vector<tsf::Description> descriptions)
    : tsf::Source(address.name), address_(std::move(address)), descriptions_(std::move(descriptions))
{
}

Source::~Source() = default;

std::string Source::source_name() const
{
    return address_.name;
}

const std::vector<tsf::Description>& Source::descriptions() const
{
    return descriptions_;
}

const Source_address& Source::address() const
{
    return address_;
}

} // namespace keldo::lyr
