#include "keldo/ext/gsoap/onvif/conf/profiles_and_configuration_entities.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::conf
{

tt__AudioOutputConfiguration* Audio_output_configuration::to_soap(struct soap* soap) const
{
    auto* s = soap_new_tt__AudioOutputConfiguration(soap);
    fill_soap(*s);
    s->OutputToken = output_token;
    s->SendPrimacy = data::optional_to_soap(soap, send_primacy);
    s->OutputLevel = output_level;
    return s;
}

} // namespace keldo::ext::gsoap::onvif::conf
