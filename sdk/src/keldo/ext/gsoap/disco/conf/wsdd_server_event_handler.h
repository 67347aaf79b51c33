// The event handler of the WSDD Server: answers every Probe with every target
// service of its configuration (one ProbeMatches each) and a Resolve for a
// configured address, and warns about matches, which a target does not
// expect.
#pragma once

#include "keldo/ext/gsoap/disco/conf/logging_wsdd_event_handler.h"
#include "keldo/ext/gsoap/wsdd/target_service.h"

#include <memory>

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::disco::conf
{

class Wsdd_server_event_handler : public Logging_wsdd_event_handler
{
  public:
    // A null configuration throws keldo::Invalid_pointer.
    Wsdd_server_event_handler(std::shared_ptr<const wsdd::Wsdd_server_configuration> configuration,
                              std::string log_prefix, wsdd::Wsdd_logging_settings logging);

    int probe(struct soap* soap, const char* message_id, const char* reply_to, const char* types,
              const char* scopes, const char* match_by, struct wsdd__ProbeMatchesType* matches) override;
    void probe_matches(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                       unsigned int message_number, const char* message_id, const char* relates_to,
                       struct wsdd__ProbeMatchesType* matches) override;
    int resolve(struct soap* soap, const char* message_id, const char* reply_to,
                const char* endpoint_reference, struct wsdd__ResolveMatchType* match) override;
    void resolve_matches(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                         unsigned int message_number, const char* message_id, const char* relates_to,
                         struct wsdd__ResolveMatchType* match) override;

  private:
    std::shared_ptr<const wsdd::Wsdd_server_configuration> configuration_;
};

} // namespace keldo::ext::gsoap::disco::conf

#pragma GCC visibility pop
