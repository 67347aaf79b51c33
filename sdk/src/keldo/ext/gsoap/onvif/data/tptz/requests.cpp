#include "keldo/ext/gsoap/onvif/data/tptz/requests.h"

#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::tptz
{

namespace
{
const tt__PTZSpeed& velocity_of(const _tptz__ContinuousMove& soap)
{
    if (!soap.Velocity)
        throw Required_element_missing("tptz:ContinuousMove", "tptz:Velocity", "tt:PTZSpeed");
    return *soap.Velocity;
}
} // namespace

Continuous_move::Continuous_move(const _tptz__ContinuousMove& soap)
    : profile_token(soap.ProfileToken), velocity(velocity_of(soap)),
      timeout(optional_duration_from_soap(soap.Timeout))
{
}

_tptz__ContinuousMove* Continuous_move::to_soap(struct soap* soap) const
{
    auto* r = soap_new__tptz__ContinuousMove(soap);
    r->ProfileToken = profile_token;
    r->Velocity = velocity.to_soap(soap);
    r->Timeout = optional_duration_to_soap(soap, timeout);
    return r;
}

Stop::Stop(const _tptz__Stop& soap)
    : profile_token(soap.ProfileToken), pan_tilt(optional_from_soap(soap.PanTilt)),
      zoom(optional_from_soap(soap.Zoom))
{
}

_tptz__Stop* Stop::to_soap(struct soap* soap) const
{
    auto* r = soap_new__tptz__Stop(soap);
    r->ProfileToken = profile_token;
    r->PanTilt = optional_to_soap(soap, pan_tilt);
    r->Zoom = optional_to_soap(soap, zoom);
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::tptz
