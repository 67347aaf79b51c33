// The report of changed properties that the presentation layer's control
// component sends: a PropertyChangedEventMessage built key by key.
#pragma once

#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <memory>
#include <string>

namespace keldo::lyr::prs
{

// A new event with the sender and no properties.
std::shared_ptr<pb::controlmessages::v1::events::PropertyChangedEventMessage>
make_property_changed_event(const std::string& sender);

// Appends a property with the key and one value of the text.
void add_changed_property(pb::controlmessages::v1::events::PropertyChangedEventMessage& event,
                          const std::string& key, const std::string& value);

} // namespace keldo::lyr::prs
