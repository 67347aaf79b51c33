/*
 * Converts topic expressions and notification holders between gSOAP structures and the SDK's own
 * values. The constructors read a structure; to_soap builds one in the given context, passing
 * nested parts through shared_from_soap and shared_to_soap.
 */
#include "keldo/ext/gsoap/onvif/data/wsnt/notification.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::wsnt
{

Topic_expression_type::Topic_expression_type(const wsnt__TopicExpressionType& soap)
    : dialect(soap.Dialect), topic(soap.__item)
{
}

wsnt__TopicExpressionType* Topic_expression_type::to_soap(struct soap* soap) const
{
    // The structure belongs to the soap context, which frees it on soap_destroy, so callers must
    // not delete it.
    auto* r = soap_new_wsnt__TopicExpressionType(soap);
    r->Dialect = dialect;
    // A missing topic and an empty one are written alike, as empty text.
    r->__item = topic.value_or(std::string());
    return r;
}

Notification_message_holder_type::Notification_message_holder_type(
    const wsnt__NotificationMessageHolderType& soap)
    : subscription_reference(shared_from_soap<wsa5::Endpoint_reference_type>(soap.SubscriptionReference)),
      topic(shared_from_soap<Topic_expression_type>(soap.Topic)),
      producer_reference(shared_from_soap<wsa5::Endpoint_reference_type>(soap.ProducerReference)),
      message(shared_from_soap<tt::Message>(soap.Message.tt__Message))
{
}

wsnt__NotificationMessageHolderType* Notification_message_holder_type::to_soap(struct soap* soap) const
{
    auto* r = soap_new_wsnt__NotificationMessageHolderType(soap);
    r->SubscriptionReference = shared_to_soap(soap, subscription_reference);
    r->Topic = shared_to_soap(soap, topic);
    r->ProducerReference = shared_to_soap(soap, producer_reference);
    // Message is an embedded member rather than a pointer, so only its tt__Message is set.
    r->Message.tt__Message = shared_to_soap(soap, message);
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::wsnt
