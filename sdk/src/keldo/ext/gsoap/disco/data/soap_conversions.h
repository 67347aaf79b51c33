// The WS-Discovery records from and to gSOAP's structures: the received
// matches are copied into owned texts, a Probe request is written into the
// context's memory.
#pragma once

#include "keldo/ext/gsoap/disco/data/wsa.h"
#include "keldo/ext/gsoap/disco/data/wsdd.h"

struct soap;
struct wsa__EndpointReferenceType;
struct wsdd__ProbeMatchType;
struct wsdd__ProbeMatchesType;
struct wsdd__ResolveMatchType;
struct wsdd__ProbeType;

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::disco::data
{

// A missing Address gives an empty address, a missing Scopes text an empty
// item: the records hold texts, and the decoded message is used as far as it
// goes.
wsa::Endpoint_reference_type from_soap(const wsa__EndpointReferenceType& value);
wsdd::Probe_match_type from_soap(const wsdd__ProbeMatchType& value);
wsdd::Resolve_match_type from_soap(const wsdd__ResolveMatchType& value);
// An absent structure gives an empty list.
wsdd::Probe_matches_type from_soap(const wsdd__ProbeMatchesType* value);

// A text longer than the largest 32-bit signed value throws
// keldo::Bad_cast_to.
wsdd__ProbeType* to_soap(struct soap* soap, const wsdd::Probe_type& value);

} // namespace keldo::ext::gsoap::disco::data

#pragma GCC visibility pop
