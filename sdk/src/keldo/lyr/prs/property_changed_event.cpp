#include "keldo/lyr/prs/property_changed_event.h"

namespace keldo::lyr::prs
{

std::shared_ptr<pb::controlmessages::v1::events::PropertyChangedEventMessage>
make_property_changed_event(const std::string& sender)
{
    auto event = std::make_shared<pb::controlmessages::v1::events::PropertyChangedEventMessage>();
    event->set_sender(sender);
    return event;
}

void add_changed_property(pb::controlmessages::v1::events::PropertyChangedEventMessage& event,
                          const std::string& key, const std::string& value)
{
    auto* property = event.add_properties();
    property->set_key(key);
    property->add_values()->set_stringvalue(value);
}

} // namespace keldo::lyr::prs
