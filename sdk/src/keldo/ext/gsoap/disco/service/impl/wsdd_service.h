// The WS-Discovery service of the target: each operation hands the received
// body to gSOAP's WS-Discovery plugin, which checks the addressing header and
// calls the program's event callbacks.
#pragma once

#include "soapwsddService.h"

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::disco::service::impl
{

class Wsdd_service : public wsddService
{
  public:
    // Works on the server's context (not owned), with the WS-Discovery
    // namespace table.
    explicit Wsdd_service(struct soap* soap);
    ~Wsdd_service() override;

    wsddService* copy() override;
    void wsddService_init(soap_mode imode, soap_mode omode) override;
    // Moves the 2004/08 addressing header into the plugin's fields and
    // answers a message without Action with WS-Addressing's sender fault
    // (no operation sees it).
    int dispatch() override;
    using wsddService::dispatch;

    int Hello(struct wsdd__HelloType* hello) override;
    int Bye(struct wsdd__ByeType* bye) override;
    int Probe(struct wsdd__ProbeType* probe) override;
    int ProbeMatches(struct wsdd__ProbeMatchesType* matches) override;
    int Resolve(struct wsdd__ResolveType* resolve) override;
    int ResolveMatches(struct wsdd__ResolveMatchesType* matches) override;
};

} // namespace keldo::ext::gsoap::disco::service::impl

#pragma GCC visibility pop
