/*
 * Logs WS-Discovery traffic and answers Probe and Resolve requests from a configured set of target
 * services. Each override first calls its base handler, then adds its own logging or answer. The
 * server handler sends its answers itself through a delayed callback and returns the ad hoc reply
 * code, so the structures passed in for a reply are only handed to the base. Matches that arrive
 * at the server are logged as unexpected and otherwise ignored.
 */
#include "keldo/exception.h"
#include "keldo/ext/gsoap/disco/conf/logging_wsdd_event_handler.h"
#include "keldo/ext/gsoap/disco/conf/wsdd_server_event_handler.h"
#include "keldo/ext/gsoap/disco/data/soap_conversions.h"
#include "keldo/ext/gsoap/wsdd/delayed_answers.h"

#include "wsddapi.h"

#include <sstream>

namespace keldo::ext::gsoap::disco::conf
{

namespace
{
// The To of an answer to a request without ReplyTo: the anonymous address of
// WS-Addressing 2004/08, which the 2004/08 peers of WS-Discovery 2005/04 read.
const char* const anonymous_2004 = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";

// The pointer borrows the string inside the optional, so it is valid only while that stays
// unchanged. An absent text gives null, whereas a present but empty one gives a pointer to an
// empty string.
const char* c_text(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}
} // namespace

void Logging_wsdd_event_handler::probe_matches(struct soap* soap, unsigned int instance_id,
                                               const char* sequence_id, unsigned int message_number,
                                               const char* message_id, const char* relates_to,
                                               struct wsdd__ProbeMatchesType* matches)
{
    wsdd::Logging_wsdd_event_handler::probe_matches(soap, instance_id, sequence_id, message_number,
                                                    message_id, relates_to, matches);
    // Tested before the structure, so a null one is tolerated while logging is off.
    if (!logging().enabled)
        return;
    if (!matches)
        throw keldo::Invalid_pointer();
    std::ostringstream text;
    text << data::from_soap(matches);
    // The received text goes in as an argument, not as part of the format, so a percent sign in it
    // is not read as a conversion.
    log(wsdd::format_texts("%s: WSDD Probe Matches:\n%s", log_prefix().c_str(), text.str().c_str()));
}

void Logging_wsdd_event_handler::resolve_matches(struct soap* soap, unsigned int instance_id,
                                                 const char* sequence_id, unsigned int message_number,
                                                 const char* message_id, const char* relates_to,
                                                 struct wsdd__ResolveMatchType* match)
{
    wsdd::Logging_wsdd_event_handler::resolve_matches(soap, instance_id, sequence_id, message_number,
                                                      message_id, relates_to, match);
    if (!logging().enabled)
        return;
    // The base handler has already run by the time this throws.
    if (!match)
        throw keldo::Invalid_pointer();
    std::ostringstream text;
    // A Resolve has a single match, so the object itself is converted here, not a list as for a
    // Probe.
    text << data::from_soap(*match);
    log(wsdd::format_texts("%s: WSDD Resolve Matches:\n%s", log_prefix().c_str(), text.str().c_str()));
}

Wsdd_server_event_handler::Wsdd_server_event_handler(
    std::shared_ptr<const wsdd::Wsdd_server_configuration> configuration, std::string log_prefix,
    wsdd::Wsdd_logging_settings logging)
    : Logging_wsdd_event_handler(std::move(log_prefix), logging), configuration_(std::move(configuration))
{
    // Tests the member because the parameter has been moved from by now. Later methods dereference
    // it without a check of their own.
    if (!configuration_)
        throw keldo::Invalid_pointer();
}

// Sends one message per target service: two services give two ProbeMatches of one match each, and
// an empty configuration gives none. The request's types and scopes reach only the base handler.
int Wsdd_server_event_handler::probe(struct soap* soap, const char* message_id, const char* reply_to,
                                     const char* types, const char* scopes, const char* match_by,
                                     struct wsdd__ProbeMatchesType* matches)
{
    Logging_wsdd_event_handler::probe(soap, message_id, reply_to, types, scopes, match_by, matches);
    // Every Probe is answered whatever its types and scopes: clients that
    // probe for other type names still find the device.
    for (const auto& entry : configuration_->target_services())
    {
        const wsdd::Target_service& service = entry.second;
        struct wsdd__ProbeMatchesType answer;
        // A fresh list for each service, so that no match of the previous one is sent again.
        soap_wsdd_init_ProbeMatches(soap, &answer);
        soap_wsdd_add_ProbeMatch(soap, &answer, service.endpoint_reference_address.c_str(),
                                 c_text(service.types), c_text(service.scopes), nullptr,
                                 c_text(service.x_addrs), service.metadata_version);
        // The callback captures by reference, including the answer that lives only for this
        // iteration, so it must not be kept beyond it.
        wsdd::answer_after_delay(soap,
                                 [&]
                                 {
                                     // Each answer gets a new message id and carries the request's
                                     // id as the one it relates to. A prober such as
                                     // Wsdd_client::probe drops answers whose related id is not
                                     // its own.
                                     return soap_wsdd_ProbeMatches(
                                         soap, nullptr, soap_wsa_rand_uuid(soap), message_id,
                                         reply_to ? reply_to : anonymous_2004, &answer);
                                 });
    }
    return wsdd::reply_ad_hoc;
}

void Wsdd_server_event_handler::probe_matches(struct soap* soap, unsigned int instance_id,
                                              const char* sequence_id, unsigned int message_number,
                                              const char* message_id, const char* relates_to,
                                              struct wsdd__ProbeMatchesType* matches)
{
    // With logging on, a null structure throws in here and the warning below is not reached.
    Logging_wsdd_event_handler::probe_matches(soap, instance_id, sequence_id, message_number, message_id,
                                              relates_to, matches);
    KELDO_LOG(Warning, log_prefix() + ": Received unexpected WSDD Probe Matches.");
}

int Wsdd_server_event_handler::resolve(struct soap* soap, const char* message_id, const char* reply_to,
                                       const char* endpoint_reference, struct wsdd__ResolveMatchType* match)
{
    Logging_wsdd_event_handler::resolve(soap, message_id, reply_to, endpoint_reference, match);
    // A Resolve asks for one particular endpoint. Without an address, or with one that is not
    // configured, nothing is sent, unlike a Probe, which every service answers.
    if (!endpoint_reference)
        return wsdd::reply_ad_hoc;
    const wsdd::Target_service* service = configuration_->find(endpoint_reference);
    if (!service)
        return wsdd::reply_ad_hoc;
    // The service is a pointer into the configuration, which this handler shares ownership of, so
    // its texts can be passed on without copies.
    wsdd::answer_after_delay(
        soap,
        [&]
        {
            return soap_wsdd_ResolveMatches(
                soap, nullptr, soap_wsa_rand_uuid(soap), message_id, reply_to ? reply_to : anonymous_2004,
                service->endpoint_reference_address.c_str(), c_text(service->types), c_text(service->scopes),
                nullptr, c_text(service->x_addrs), service->metadata_version);
        });
    // The same code as on the silent paths above: the caller cannot tell from it whether an answer
    // was sent.
    return wsdd::reply_ad_hoc;
}

void Wsdd_server_event_handler::resolve_matches(struct soap* soap, unsigned int instance_id,
                                                const char* sequence_id, unsigned int message_number,
                                                const char* message_id, const char* relates_to,
                                                struct wsdd__ResolveMatchType* match)
{
    Logging_wsdd_event_handler::resolve_matches(soap, instance_id, sequence_id, message_number, message_id,
                                                relates_to, match);
    // Logged as a warning whatever the logging settings passed to the constructor say, since
    // enabled is not consulted here.
    KELDO_LOG(Warning, log_prefix() + ": Received unexpected WSDD Resolve Matches.");
}

} // namespace keldo::ext::gsoap::disco::conf
