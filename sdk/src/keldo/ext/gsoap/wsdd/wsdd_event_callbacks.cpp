// The six event callbacks that gSOAP's WS-Discovery plugin calls: each passes
// the event on to the handler stored as the context's user data and keeps its
// exceptions in the log.
#include "keldo/ext/gsoap/wsdd/wsdd_event_handler.h"
#include "keldo/log/logger.h"

#include "wsddapi.h"

#include <exception>
#include <string>

namespace keldo::ext::gsoap::wsdd
{

Wsdd_event_handler* event_handler_of(struct soap* soap)
{
    // The user pointer carries no type, so the cast is right only if a Wsdd_event_handler pointer
    // was stored. With a class that has several bases, convert to Wsdd_event_handler* before
    // passing it as void*, or the address may be that of another part of the object.
    return soap ? static_cast<Wsdd_event_handler*>(soap->user) : nullptr;
}

namespace
{
// Runs the call with the context's handler; an exception is logged with the
// event's text ("...: %s" with the message, or "..." for another kind).
template <typename Call> int with_handler(struct soap* soap, const char* failure, Call call)
{
    // Looked up for each event, so a handler stored later in the context takes effect with the
    // next message.
    Wsdd_event_handler* handler = event_handler_of(soap);
    if (!handler)
    {
        KELDO_LOG(Error, "No WSDD event handler.");
        // Without a handler a Probe or Resolve still needs a mode; this one leaves the reply to
        // the plugin.
        return reply_managed;
    }
    try
    {
        // The handler's number is passed back unchanged; reply_mode gives it a meaning for Probe
        // and Resolve, and the other events ignore it.
        return call(*handler);
    }
    catch (const std::exception& e)
    {
        // Exceptions end here because the caller is gSOAP's code, which does not expect any to
        // pass through it.
        KELDO_LOG(Error, std::string(failure) + ": " + e.what());
    }
    catch (...)
    {
        KELDO_LOG(Error, std::string(failure) + ".");
    }
    // Reached only after an exception. Whatever the handler had filled in before it threw stays in
    // the structure, and the plugin replies in managed mode.
    return reply_managed;
}

soap_wsdd_mode reply_mode(int mode)
{
    // Only reply_ad_hoc (1) selects the ad hoc mode; 0 and any other number count as managed.
    return mode == reply_ad_hoc ? SOAP_WSDD_ADHOC : SOAP_WSDD_MANAGED;
}
} // namespace

} // namespace keldo::ext::gsoap::wsdd

using keldo::ext::gsoap::wsdd::with_handler;
using keldo::ext::gsoap::wsdd::Wsdd_event_handler;

// Declared by the plugin's header (C++ linkage).

void wsdd_event_Hello(struct soap* soap, unsigned int InstanceId, const char* SequenceId,
                      unsigned int MessageNumber, const char* MessageID, const char* RelatesTo,
                      const char* EndpointReference, const char* Types, const char* Scopes,
                      const char* MatchBy, const char* XAddrs, unsigned int MetadataVersion)
{
    // Capturing by reference is enough, as with_handler runs the lambda before it returns and
    // keeps no copy of it.
    with_handler(soap, "WSDD Hello event handler failed",
                 [&](Wsdd_event_handler& handler)
                 {
                     handler.hello(soap, InstanceId, SequenceId, MessageNumber, MessageID, RelatesTo,
                                   EndpointReference, Types, Scopes, MatchBy, XAddrs, MetadataVersion);
                     // with_handler needs an int from each call; for an event without a reply the
                     // value is dropped.
                     return 0;
                 });
}

void wsdd_event_Bye(struct soap* soap, unsigned int InstanceId, const char* SequenceId,
                    unsigned int MessageNumber, const char* MessageID, const char* RelatesTo,
                    const char* EndpointReference, const char* Types, const char* Scopes, const char* MatchBy,
                    const char* XAddrs, unsigned int* MetadataVersion)
{
    with_handler(soap, "WSDD Bye event handler failed",
                 [&](Wsdd_event_handler& handler)
                 {
                     // MetadataVersion is passed on as a pointer, not read here, so the handler
                     // has to test it for null.
                     handler.bye(soap, InstanceId, SequenceId, MessageNumber, MessageID, RelatesTo,
                                 EndpointReference, Types, Scopes, MatchBy, XAddrs, MetadataVersion);
                     return 0;
                 });
}

soap_wsdd_mode wsdd_event_Probe(struct soap* soap, const char* MessageID, const char* ReplyTo,
                                const char* Types, const char* Scopes, const char* MatchBy,
                                struct wsdd__ProbeMatchesType* matches)
{
    // The handler runs inside this call, so matches has to be filled in before it returns for a
    // managed reply to carry it. A handler that answers through answer_after_delay returns
    // reply_ad_hoc, so that the plugin does not reply as well.
    return keldo::ext::gsoap::wsdd::reply_mode(
        with_handler(soap, "WSDD Probe event handler failed",
                     [&](Wsdd_event_handler& handler)
                     { return handler.probe(soap, MessageID, ReplyTo, Types, Scopes, MatchBy, matches); }));
}

void wsdd_event_ProbeMatches(struct soap* soap, unsigned int InstanceId, const char* SequenceId,
                             unsigned int MessageNumber, const char* MessageID, const char* RelatesTo,
                             struct wsdd__ProbeMatchesType* matches)
{
    // An answer from another target: there is nothing to reply to, so a failure in the handler
    // only leaves a log entry.
    with_handler(soap, "WSDD Probe Matches event handler failed",
                 [&](Wsdd_event_handler& handler)
                 {
                     handler.probe_matches(soap, InstanceId, SequenceId, MessageNumber, MessageID, RelatesTo,
                                           matches);
                     return 0;
                 });
}

soap_wsdd_mode wsdd_event_Resolve(struct soap* soap, const char* MessageID, const char* ReplyTo,
                                  const char* EndpointReference, struct wsdd__ResolveMatchType* match)
{
    // Uses the same path as Probe, including the managed mode when the handler is absent or
    // throws; here one match is filled in, not a list.
    return keldo::ext::gsoap::wsdd::reply_mode(
        with_handler(soap, "WSDD Resolve event handler failed",
                     [&](Wsdd_event_handler& handler)
                     { return handler.resolve(soap, MessageID, ReplyTo, EndpointReference, match); }));
}

void wsdd_event_ResolveMatches(struct soap* soap, unsigned int InstanceId, const char* SequenceId,
                               unsigned int MessageNumber, const char* MessageID, const char* RelatesTo,
                               struct wsdd__ResolveMatchType* match)
{
    // Like ProbeMatches, this event ends with the handler, and no reply mode goes back to the
    // plugin.
    with_handler(soap, "WSDD Resolve Matches event handler failed",
                 [&](Wsdd_event_handler& handler)
                 {
                     handler.resolve_matches(soap, InstanceId, SequenceId, MessageNumber, MessageID,
                                             RelatesTo, match);
                     return 0;
                 });
}
