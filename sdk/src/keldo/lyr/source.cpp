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

std::string Source::identifier() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return identifier_;
}

void Source::set_identifier(std::string identifier)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    identifier_ = std::move(identifier);
}

Source_settings Source::settings() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void Source::set_settings(Source_settings settings)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    settings_ = std::move(settings);
}

tsf::Description Source::source_description() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return source_description_;
}

void Source::set_source_description(tsf::Description description)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    source_description_ = std::move(description);
}

} // namespace keldo::lyr
