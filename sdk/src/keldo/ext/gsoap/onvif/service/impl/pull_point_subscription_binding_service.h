// The ONVIF events service: pull-point subscriptions only (create, pull,
// unsubscribe) on the shared subscription manager; the other Profile S
// operations are reported as not offered, the rest answer "no method".
#pragma once

#include "keldo/ext/gsoap/onvif/service/impl/pull_point_subscription_manager.h"

#include "soapPullPointSubscriptionBindingService.h"

#include <memory>

namespace keldo::ext::gsoap::onvif::service::impl
{

// Keeps no subscription state of its own, so any copy can answer for a subscription that another
// copy created.
class Pull_point_subscription_binding_service : public PullPointSubscriptionBindingService
{
  public:
    // An empty manager throws keldo::Invalid_pointer.
    Pull_point_subscription_binding_service(struct soap* soap,
                                            std::shared_ptr<Pull_point_subscription_manager> manager);

    // Returns a new object that the caller must delete; it uses the same soap context and manager.
    PullPointSubscriptionBindingService* copy() final override;

    // Only the message limit is taken from the request. A successful pull also extends the
    // subscription, whether or not events were waiting.
    int PullMessages(_tev__PullMessages* tev__PullMessages,
                     _tev__PullMessagesResponse& tev__PullMessagesResponse) final override;
    int SetSynchronizationPoint(
        _tev__SetSynchronizationPoint* tev__SetSynchronizationPoint,
        _tev__SetSynchronizationPointResponse& tev__SetSynchronizationPointResponse) final override;
    int GetEventProperties(_tev__GetEventProperties* tev__GetEventProperties,
                           _tev__GetEventPropertiesResponse& tev__GetEventPropertiesResponse) final override;
    // Does not read the request, so a filter or termination time asked for there has no effect;
    // the answer carries the times actually granted.
    int CreatePullPointSubscription(
        _tev__CreatePullPointSubscription* tev__CreatePullPointSubscription,
        _tev__CreatePullPointSubscriptionResponse& tev__CreatePullPointSubscriptionResponse) final override;
    int Renew(_wsnt__Renew* wsnt__Renew, _wsnt__RenewResponse& wsnt__RenewResponse) final override;
    // Afterwards the address is unknown, until a new subscription takes over its index.
    int Unsubscribe(_wsnt__Unsubscribe* wsnt__Unsubscribe,
                    _wsnt__UnsubscribeResponse& wsnt__UnsubscribeResponse) final override;
    int Subscribe(_wsnt__Subscribe* wsnt__Subscribe,
                  _wsnt__SubscribeResponse& wsnt__SubscribeResponse) final override;
    int Notify(_wsnt__Notify* wsnt__Notify) final override;

  private:
    // Never empty, as the constructor throws first. Shared between copies, it does its own
    // locking.
    std::shared_ptr<Pull_point_subscription_manager> manager_;
};

} // namespace keldo::ext::gsoap::onvif::service::impl
