// What a WS-Discovery target does with the messages that gSOAP's WS-Discovery
// plugin decodes. Texts are the context's C strings, valid during the call,
// null when absent.
#pragma once

struct soap;
struct wsdd__ProbeMatchesType;
struct wsdd__ResolveMatchType;

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::wsdd
{

// Reply modes of probe and resolve: the plugin answers with what the handler
// filled in, or the handler answers (or not) itself.
constexpr int reply_managed = 0;
constexpr int reply_ad_hoc = 1;

class Wsdd_event_handler
{
  public:
    virtual ~Wsdd_event_handler() = default;

    virtual void hello(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                       unsigned int message_number, const char* message_id, const char* relates_to,
                       const char* endpoint_reference, const char* types, const char* scopes,
                       const char* match_by, const char* x_addrs, unsigned int metadata_version) = 0;
    virtual void bye(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                     unsigned int message_number, const char* message_id, const char* relates_to,
                     const char* endpoint_reference, const char* types, const char* scopes,
                     const char* match_by, const char* x_addrs, const unsigned int* metadata_version) = 0;
    virtual int probe(struct soap* soap, const char* message_id, const char* reply_to, const char* types,
                      const char* scopes, const char* match_by, struct wsdd__ProbeMatchesType* matches) = 0;
    virtual void probe_matches(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                               unsigned int message_number, const char* message_id, const char* relates_to,
                               struct wsdd__ProbeMatchesType* matches) = 0;
    virtual int resolve(struct soap* soap, const char* message_id, const char* reply_to,
                        const char* endpoint_reference, struct wsdd__ResolveMatchType* match) = 0;
    virtual void resolve_matches(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                                 unsigned int message_number, const char* message_id, const char* relates_to,
                                 struct wsdd__ResolveMatchType* match) = 0;
};

// The handler stored as the context's user data, or null.
Wsdd_event_handler* event_handler_of(struct soap* soap);

} // namespace keldo::ext::gsoap::wsdd

#pragma GCC visibility pop
