#include "keldo/ext/gsoap/disco/service/impl/wsdd_service.h"

#include "keldo/ext/gsoap/disco/service/namespaces.h"

#include "wsddapi.h"

namespace keldo::ext::gsoap::disco::service::impl
{

Wsdd_service::Wsdd_service(struct soap* soap) : wsddService(soap)
{
    use_wsdd_namespaces(this->soap);
}

Wsdd_service::~Wsdd_service()
{
    destroy();
}

wsddService* Wsdd_service::copy()
{
    struct soap* duplicate = soap_copy(this->soap);
    if (!duplicate)
        return nullptr;
    auto* service = new Wsdd_service(duplicate);
    service->soap_own = true;
    return service;
}

void Wsdd_service::wsddService_init(soap_mode imode, soap_mode omode)
{
    // The generated initialisation sets the table of all the bindings; the
    // context keeps reading with the WS-Discovery one (gSOAP remaps the
    // namespaces already read).
    wsddService::wsddService_init(imode, omode);
    use_wsdd_namespaces(this->soap);
}

int Wsdd_service::dispatch()
{
    move_addressing_header(this->soap);
    if (!this->soap->header || !this->soap->header->wsa5__Action)
        return soap_wsa_sender_fault_subcode(
            this->soap, "wsa:MessageInformationHeaderRequired",
            "A required message information header, To, MessageID, or Action, is not present.",
            "Missing Header QName");
    return wsddService::dispatch();
}

int Wsdd_service::Hello(struct wsdd__HelloType* hello)
{
    return __wsdd__Hello(this->soap, hello);
}

int Wsdd_service::Bye(struct wsdd__ByeType* bye)
{
    return __wsdd__Bye(this->soap, bye);
}

int Wsdd_service::Probe(struct wsdd__ProbeType* probe)
{
    return __wsdd__Probe(this->soap, probe);
}

int Wsdd_service::ProbeMatches(struct wsdd__ProbeMatchesType* matches)
{
    return __wsdd__ProbeMatches(this->soap, matches);
}

int Wsdd_service::Resolve(struct wsdd__ResolveType* resolve)
{
    return __wsdd__Resolve(this->soap, resolve);
}

int Wsdd_service::ResolveMatches(struct wsdd__ResolveMatchesType* matches)
{
    return __wsdd__ResolveMatches(this->soap, matches);
}

} // namespace keldo::ext::gsoap::disco::service::impl
