#include "keldo/lyr/source.h"

namespace keldo::lyr
{

Source::Source(Source_address address, std::vector<tsf::Description> descriptions)
    : tsf::Source(address.name), address_(std::move(address)), descriptions_(std::move(descriptions))
{
}

namespace
{
Source_settings settings_of(const Presentation_request& description)
{
    Source_settings settings;
    settings.live = {description.sink, description.grabber, description.streams};
    if (description.playback)
        settings.playback = Source_query_form{description.playback->sink, description.playback->source_id,
                                              description.streams};
    settings.streams = description.streams;
    return settings;
}
} // namespace

Source::Source(From_request, Presentation_request description, std::vector<tsf::Description> descriptions)
    : tsf::Source(std::string()), settings_(settings_of(description)),
      address_{source_display_name(description), {}}, description_(std::move(description)),
      descriptions_(std::move(descriptions))
{
}

Source::~Source() = default;

std::string Source::name() const
{
    return address_.name;
}

std::string Source::streams() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return settings_.streams;
}

std::optional<Presentation_request> Source::description() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto description = description_;
    if (!description)
        return description;
    description->id = identifier_;
    // The route the layer chose: its sink and streams, and the playback
    // route asked for.
    auto& route = description->selection();
    route.sink = settings_.sink;
    route.streams = settings_.streams;
    if (settings_.playback)
        route.playback = Sink_identity_pair{settings_.playback->endpoint_name, settings_.playback->source_id};
    return description;
}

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
