// The namespace table of every WS-Discovery context: SOAP 1.2 envelopes,
// WS-Addressing 2004/08 headers and endpoint references, WS-Discovery 2005/04
// bodies and the ONVIF device type prefix "tdn".
#pragma once

struct Namespace;
struct soap;

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::disco::service
{

const struct Namespace* wsdd_namespaces();

// Sets the table on the context.
void use_wsdd_namespaces(struct soap* soap);

// After the header of a received message has been read: the WS-Addressing
// 2004/08 fields (which the table gives the prefix "wsa") move into the
// fields that gSOAP's one WS-Addressing plugin of the process reads, and the
// 2004/08 fields are cleared, so that an answer does not carry them again.
void move_addressing_header(struct soap* soap);

} // namespace keldo::ext::gsoap::disco::service

#pragma GCC visibility pop
