// soapcpp2 interface: ONVIF events through pull-point subscriptions (prefix
// tev) with the WS-BaseNotification types they carry (prefix wsnt). The
// service unites the event bindings in one class; each operation is declared
// once, under the first binding that names it, since the dispatcher hands a
// request to the first operation of its name.

//gsoap wsnt schema namespace: http://docs.oasis-open.org/wsn/b-2
//gsoap wsnt schema elementForm: qualified
//gsoap wsnt schema attributeForm: unqualified

//gsoap tev schema namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap tev schema elementForm: qualified
//gsoap tev schema attributeForm: unqualified

//gsoap tev service name: PullPointSubscriptionBinding
//gsoap tev service type: PullPointSubscription
//gsoap tev service namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap tev service transport: http://schemas.xmlsoap.org/soap/http
//gsoap tev service style: document
//gsoap tev service encoding: literal

#import "onvif_schema.h"
#import "wsa5.h"

// A topic: the dialect attribute and the topic text as content.
class wsnt__TopicExpressionType
{
    std::string __item;
    @std::string Dialect 1;
};

class _wsnt__NotificationMessageHolderType_Message
{
    _tt__Message *tt__Message 1;
};

class wsnt__NotificationMessageHolderType
{
    struct wsa5__EndpointReferenceType *SubscriptionReference 0;
    wsnt__TopicExpressionType *Topic 0;
    struct wsa5__EndpointReferenceType *ProducerReference 0;
    _wsnt__NotificationMessageHolderType_Message Message 1;
};

class wsnt__FilterType
{
};

class _tev__CreatePullPointSubscription_SubscriptionPolicy
{
};

class _tev__PullMessages
{
    xsd__duration Timeout 1;
    int MessageLimit 1;
};

class _tev__PullMessagesResponse
{
    time_t CurrentTime 1;
    time_t TerminationTime 1;
    std::vector<wsnt__NotificationMessageHolderType *> wsnt__NotificationMessage 0;
};

class _tev__CreatePullPointSubscription
{
    wsnt__FilterType *Filter 0;
    std::string *InitialTerminationTime 0;
    _tev__CreatePullPointSubscription_SubscriptionPolicy *SubscriptionPolicy 0;
};

class _tev__CreatePullPointSubscriptionResponse
{
    struct wsa5__EndpointReferenceType SubscriptionReference 1;
    time_t wsnt__CurrentTime 1;
    time_t wsnt__TerminationTime 1;
};

class _wsnt__Unsubscribe
{
};

class _wsnt__UnsubscribeResponse
{
};

class _wsnt__Renew
{
    std::string *TerminationTime 0;
};

class _wsnt__RenewResponse
{
    time_t TerminationTime 1;
};

class _wsnt__Subscribe
{
    struct wsa5__EndpointReferenceType ConsumerReference 1;
};

class _wsnt__SubscribeResponse
{
    struct wsa5__EndpointReferenceType SubscriptionReference 1;
};

class _wsnt__Notify
{
    std::vector<wsnt__NotificationMessageHolderType *> NotificationMessage 1;
};

// Operations that the server reports as not offered.
class _tev__SetSynchronizationPoint
{
};

class _tev__SetSynchronizationPointResponse
{
};

class _tev__GetEventProperties
{
};

class _tev__GetEventPropertiesResponse
{
};

// Operations, in the order of the bindings.
int __tev__PullMessages(_tev__PullMessages *tev__PullMessages, _tev__PullMessagesResponse &tev__PullMessagesResponse);
int __tev__SetSynchronizationPoint(_tev__SetSynchronizationPoint *tev__SetSynchronizationPoint, _tev__SetSynchronizationPointResponse &tev__SetSynchronizationPointResponse);
int __tev__GetEventProperties(_tev__GetEventProperties *tev__GetEventProperties, _tev__GetEventPropertiesResponse &tev__GetEventPropertiesResponse);
int __tev__CreatePullPointSubscription(_tev__CreatePullPointSubscription *tev__CreatePullPointSubscription, _tev__CreatePullPointSubscriptionResponse &tev__CreatePullPointSubscriptionResponse);
int __tev__Renew(_wsnt__Renew *wsnt__Renew, _wsnt__RenewResponse &wsnt__RenewResponse);
int __tev__Unsubscribe(_wsnt__Unsubscribe *wsnt__Unsubscribe, _wsnt__UnsubscribeResponse &wsnt__UnsubscribeResponse);
int __tev__Subscribe(_wsnt__Subscribe *wsnt__Subscribe, _wsnt__SubscribeResponse &wsnt__SubscribeResponse);
int __tev__Notify(_wsnt__Notify *wsnt__Notify, void);
