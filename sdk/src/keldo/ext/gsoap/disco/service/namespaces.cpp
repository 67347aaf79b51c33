#include "keldo/ext/gsoap/disco/service/namespaces.h"

#include "soapH.h"

namespace keldo::ext::gsoap::disco::service
{

namespace
{
// "wsa" comes first, so that received 2004/08 (and 2005/08) addressing
// elements bind to it, which the endpoint references of the bodies need.
// "wsa5" names the same 2004/08 namespace for what the WS-Addressing plugin
// writes into its 2005/08 header fields: answers go out as 2004/08.
const struct Namespace table[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/",
     nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"wsa", "http://schemas.xmlsoap.org/ws/2004/08/addressing", "http://www.w3.org/2005/08/addressing",
     nullptr},
    {"wsdd", "http://schemas.xmlsoap.org/ws/2005/04/discovery", nullptr, nullptr},
    {"tdn", "http://www.onvif.org/ver10/network/wsdl", nullptr, nullptr},
    {"wsa5", "http://schemas.xmlsoap.org/ws/2004/08/addressing", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

wsa5__EndpointReferenceType* endpoint_reference(struct soap* soap, const wsa__EndpointReferenceType* from)
{
    if (!from)
        return nullptr;
    auto* to = soap_new_wsa5__EndpointReferenceType(soap);
    if (to)
        to->Address = from->Address;
    return to;
}
} // namespace

const struct Namespace* wsdd_namespaces()
{
    return table;
}

void use_wsdd_namespaces(struct soap* soap)
{
    soap_set_namespaces(soap, table);
}

void move_addressing_header(struct soap* soap)
{
    SOAP_ENV__Header* header = soap->header;
    if (!header)
        return;
    if (header->wsa__MessageID && !header->wsa5__MessageID)
        header->wsa5__MessageID = header->wsa__MessageID;
    if (header->wsa__To && !header->wsa5__To)
        header->wsa5__To = header->wsa__To;
    if (header->wsa__Action && !header->wsa5__Action)
        header->wsa5__Action = header->wsa__Action;
    if (header->wsa__RelatesTo && !header->wsa5__RelatesTo)
    {
        header->wsa5__RelatesTo = soap_new_wsa5__RelatesToType(soap);
        if (header->wsa5__RelatesTo)
            header->wsa5__RelatesTo->__item = header->wsa__RelatesTo->__item;
    }
    if (header->wsa__ReplyTo && !header->wsa5__ReplyTo)
        header->wsa5__ReplyTo = endpoint_reference(soap, header->wsa__ReplyTo);
    header->wsa__MessageID = nullptr;
    header->wsa__To = nullptr;
    header->wsa__Action = nullptr;
    header->wsa__RelatesTo = nullptr;
    header->wsa__ReplyTo = nullptr;
}

} // namespace keldo::ext::gsoap::disco::service
