// The logging WS-Discovery event handler that also writes the matches of
// received ProbeMatches and ResolveMatches as text.
#pragma once

#include "keldo/ext/gsoap/wsdd/logging_wsdd_event_handler.h"

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::disco::conf
{

class Logging_wsdd_event_handler : public wsdd::Logging_wsdd_event_handler
{
  public:
    using wsdd::Logging_wsdd_event_handler::Logging_wsdd_event_handler;

    // With logging on, a missing structure throws keldo::Invalid_pointer.
    void probe_matches(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                       unsigned int message_number, const char* message_id, const char* relates_to,
                       struct wsdd__ProbeMatchesType* matches) override;
    void resolve_matches(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                         unsigned int message_number, const char* message_id, const char* relates_to,
                         struct wsdd__ResolveMatchType* match) override;
};

} // namespace keldo::ext::gsoap::disco::conf

#pragma GCC visibility pop
