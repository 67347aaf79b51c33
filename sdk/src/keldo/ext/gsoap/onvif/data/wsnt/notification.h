// WS-BaseNotification values (schema wsnt): a topic expression and one
// notification (an event with its subscription, topic and producer).
#pragma once

#include "keldo/ext/gsoap/onvif/data/tt/event.h"
#include "keldo/ext/gsoap/onvif/data/wsa5/endpoint_reference.h"

#include <memory>
#include <optional>
#include <string>

// Holds a notification in plain C++ values, so that code using it needs only forward declarations
// of the gSOAP types. A holder ties a topic expression and an event message to two endpoint
// references, and each type can be built from its gSOAP counterpart or written back with to_soap.
class wsnt__TopicExpressionType;
class wsnt__NotificationMessageHolderType;
struct soap;

namespace keldo::ext::gsoap::onvif::data::wsnt
{

// The dialect as attribute, the topic as text content.
struct Topic_expression_type
{
    // Both texts are taken by value and moved in, so a caller that passes temporaries pays for no
    // copy.
    Topic_expression_type(std::string dialect, std::optional<std::string> topic)
        : dialect(std::move(dialect)), topic(std::move(topic))
    {
    }
    explicit Topic_expression_type(const wsnt__TopicExpressionType& soap);
    wsnt__TopicExpressionType* to_soap(struct soap* soap) const;

    std::string dialect;
    // Without a value, to_soap writes empty text.
    std::optional<std::string> topic;
};

// The parts are shared and const: copying a holder copies pointers, and copies refer to the same
// parts.
struct Notification_message_holder_type
{
    // Pointers are stored unchecked, so a null part stays null in the holder.
    Notification_message_holder_type(
        std::shared_ptr<const wsa5::Endpoint_reference_type> subscription_reference,
        std::shared_ptr<const Topic_expression_type> topic,
        std::shared_ptr<const wsa5::Endpoint_reference_type> producer_reference,
        std::shared_ptr<const tt::Message> message)
        : subscription_reference(std::move(subscription_reference)), topic(std::move(topic)),
          producer_reference(std::move(producer_reference)), message(std::move(message))
    {
    }
    explicit Notification_message_holder_type(const wsnt__NotificationMessageHolderType& soap);
    wsnt__NotificationMessageHolderType* to_soap(struct soap* soap) const;

    std::shared_ptr<const wsa5::Endpoint_reference_type> subscription_reference;
    std::shared_ptr<const Topic_expression_type> topic;
    std::shared_ptr<const wsa5::Endpoint_reference_type> producer_reference;
    std::shared_ptr<const tt::Message> message;
};

} // namespace keldo::ext::gsoap::onvif::data::wsnt
