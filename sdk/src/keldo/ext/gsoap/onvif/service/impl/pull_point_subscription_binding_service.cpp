/*
 * Translates the SOAP event operations into calls on the shared subscription manager. Creating
 * hands the client a reference address; later pulls and unsubscribes are matched to their
 * subscription by the To header, which the manager reads from the soap context. The manager
 * reports failure as false or an empty pointer after responding with a fault, and the methods here
 * turn that into soap->error. Operations without a counterpart in the manager are reported as not
 * implemented.
 */
#include "keldo/ext/gsoap/onvif/service/impl/pull_point_subscription_binding_service.h"

#include "keldo/exception.h"
#include "keldo/ext/gsoap/util/faults.h"

namespace keldo::ext::gsoap::onvif::service::impl
{

namespace
{
std::shared_ptr<Pull_point_subscription_manager>
checked(std::shared_ptr<Pull_point_subscription_manager> manager)
{
    // Rejecting an empty manager at construction lets the methods dereference manager_ without a
    // test.
    if (!manager)
        throw keldo::Invalid_pointer();
    return manager;
}
} // namespace

Pull_point_subscription_binding_service::Pull_point_subscription_binding_service(
    struct soap* soap, std::shared_ptr<Pull_point_subscription_manager> manager)
    : PullPointSubscriptionBindingService(soap), manager_(checked(std::move(manager)))
{
}

PullPointSubscriptionBindingService* Pull_point_subscription_binding_service::copy()
{
    // The clone, owned by the caller, shares the manager and therefore sees the same
    // subscriptions.
    return new Pull_point_subscription_binding_service(soap, manager_);
}

int Pull_point_subscription_binding_service::PullMessages(
    _tev__PullMessages* tev__PullMessages, _tev__PullMessagesResponse& tev__PullMessagesResponse)
{
    // A null request counts as limit 0. Such a pull, like one with a negative limit, takes no
    // events but still renews the subscription.
    const int limit = tev__PullMessages ? tev__PullMessages->MessageLimit : 0;
    return manager_->pull_messages(soap, limit, tev__PullMessagesResponse) ? util::soap_ok : soap->error;
}

int Pull_point_subscription_binding_service::SetSynchronizationPoint(_tev__SetSynchronizationPoint*,
                                                                     _tev__SetSynchronizationPointResponse&)
{
    return util::report_not_implemented(
        "virtual int SetSynchronizationPoint( _tev__SetSynchronizationPoint *tev__SetSynchronizationPoint, "
        "_tev__SetSynchronizationPointResponse &tev__SetSynchronizationPointResponse) final override");
}

int Pull_point_subscription_binding_service::GetEventProperties(_tev__GetEventProperties*,
                                                                _tev__GetEventPropertiesResponse&)
{
    return util::report_not_implemented(
        "virtual int GetEventProperties( _tev__GetEventProperties *tev__GetEventProperties, "
        "_tev__GetEventPropertiesResponse &tev__GetEventPropertiesResponse) final override");
}

int Pull_point_subscription_binding_service::CreatePullPointSubscription(
    _tev__CreatePullPointSubscription*, _tev__CreatePullPointSubscriptionResponse& response)
{
    // Empty when the maximum number of subscriptions is reached; the fault is already set then.
    const auto subscription = manager_->create_subscription(soap);
    if (!subscription)
        return soap->error;
    subscription->reference.fill_soap(soap, response.SubscriptionReference);
    // Counting back from the termination time gives the clock reading the manager used, without a
    // second reading that could differ. Created at 1000, the subscription ends at 87400, and 87400
    // - 86400 is 1000 again.
    response.wsnt__CurrentTime = static_cast<time_t>(subscription->termination_time -
                                                     Pull_point_subscription_manager::termination_seconds);
    response.wsnt__TerminationTime = static_cast<time_t>(subscription->termination_time);
    return util::soap_ok;
}

int Pull_point_subscription_binding_service::Renew(_wsnt__Renew*, _wsnt__RenewResponse&)
{
    return util::report_not_implemented("virtual int Renew(_wsnt__Renew *wsnt__Renew, _wsnt__RenewResponse "
                                        "&wsnt__RenewResponse) final override");
}

int Pull_point_subscription_binding_service::Unsubscribe(_wsnt__Unsubscribe*, _wsnt__UnsubscribeResponse&)
{
    // The request body is not read, since the To header alone selects the subscription.
    return manager_->unsubscribe(soap) ? util::soap_ok : soap->error;
}

int Pull_point_subscription_binding_service::Subscribe(_wsnt__Subscribe*, _wsnt__SubscribeResponse&)
{
    return util::report_not_implemented("virtual int Subscribe( _wsnt__Subscribe *wsnt__Subscribe, "
                                        "_wsnt__SubscribeResponse &wsnt__SubscribeResponse) final override");
}

int Pull_point_subscription_binding_service::Notify(_wsnt__Notify*)
{
    return util::report_not_implemented("virtual int Notify(_wsnt__Notify *wsnt__Notify) final override");
}

} // namespace keldo::ext::gsoap::onvif::service::impl
