#include "keldo/ext/gsoap/disco/data/soap_conversions.h"

#include "keldo/exception.h"

#include "soapH.h"

#include <cstdint>
#include <limits>

namespace keldo::ext::gsoap::disco::data
{

namespace
{
std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

std::optional<std::string> optional_text(const char* value)
{
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::vector<std::string> any_list(int size, char* const* items)
{
    std::vector<std::string> list;
    if (!items)
        return list;
    for (int i = 0; i < size; ++i)
        list.push_back(text(items[i]));
    return list;
}

std::shared_ptr<wsdd::Scopes_type> scopes(const wsdd__ScopesType* value)
{
    if (!value)
        return nullptr;
    auto result = std::make_shared<wsdd::Scopes_type>();
    result->item = text(value->__item);
    result->match_by = optional_text(value->MatchBy);
    return result;
}

template <typename Match, typename Soap_match> Match match_from_soap(const Soap_match& value)
{
    Match match;
    match.endpoint_reference = from_soap(value.wsa__EndpointReference);
    match.types = optional_text(value.Types);
    match.scopes = scopes(value.Scopes);
    match.x_addrs = optional_text(value.XAddrs);
    match.metadata_version = value.MetadataVersion;
    return match;
}

char* copied(struct soap* soap, const std::string& value)
{
    if (value.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw keldo::Bad_cast_to();
    return soap_strdup(soap, value.c_str());
}
} // namespace

wsa::Endpoint_reference_type from_soap(const wsa__EndpointReferenceType& value)
{
    wsa::Endpoint_reference_type reference;
    reference.address = text(value.Address);
    if (value.ReferenceProperties)
    {
        reference.reference_properties = std::make_shared<wsa::Reference_properties_type>();
        reference.reference_properties->any =
            any_list(value.ReferenceProperties->__size, value.ReferenceProperties->__any);
    }
    if (value.ReferenceParameters)
    {
        reference.reference_parameters = std::make_shared<wsa::Reference_parameters_type>();
        reference.reference_parameters->any =
            any_list(value.ReferenceParameters->__size, value.ReferenceParameters->__any);
    }
    if (value.PortType)
        reference.port_type = text(*value.PortType);
    if (value.ServiceName)
    {
        reference.service_name = std::make_shared<wsa::Service_name_type>();
        reference.service_name->item = text(value.ServiceName->__item);
        reference.service_name->port_name = optional_text(value.ServiceName->PortName);
        reference.service_name->any_attribute = optional_text(value.ServiceName->__anyAttribute);
    }
    reference.any = any_list(value.__size, value.__any);
    reference.any_attribute = optional_text(value.__anyAttribute);
    return reference;
}

wsdd::Probe_match_type from_soap(const wsdd__ProbeMatchType& value)
{
    return match_from_soap<wsdd::Probe_match_type>(value);
}

wsdd::Resolve_match_type from_soap(const wsdd__ResolveMatchType& value)
{
    return match_from_soap<wsdd::Resolve_match_type>(value);
}

wsdd::Probe_matches_type from_soap(const wsdd__ProbeMatchesType* value)
{
    wsdd::Probe_matches_type matches;
    if (!value || !value->ProbeMatch)
        return matches;
    for (int i = 0; i < value->__sizeProbeMatch; ++i)
        matches.push_back(from_soap(value->ProbeMatch[i]));
    return matches;
}

wsdd__ProbeType* to_soap(struct soap* soap, const wsdd::Probe_type& value)
{
    auto* probe = soap_new_wsdd__ProbeType(soap);
    if (!probe)
        throw std::bad_alloc();
    if (value.types)
        probe->Types = copied(soap, *value.types);
    if (value.scopes)
    {
        probe->Scopes = soap_new_wsdd__ScopesType(soap);
        if (!probe->Scopes)
            throw std::bad_alloc();
        probe->Scopes->__item = copied(soap, value.scopes->item);
        if (value.scopes->match_by)
            probe->Scopes->MatchBy = copied(soap, *value.scopes->match_by);
    }
    return probe;
}

} // namespace keldo::ext::gsoap::disco::data
