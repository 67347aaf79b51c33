/*
 * Turns each decoded WS-Discovery event into one multi-line text and writes it to the log at the
 * configured severity. The handlers test the enabled flag first, then give numbers and absent
 * fields a text form, build the message with format_texts and pass it to log. probe and resolve
 * also return a reply mode, which is the same whether logging is on or off. No handler changes the
 * object or the structures it is given.
 */
#include "keldo/ext/gsoap/wsdd/logging_wsdd_event_handler.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace keldo::ext::gsoap::wsdd
{

namespace
{
// A null pointer for %s is undefined in printf, so an absent text becomes "-"; an empty text stays
// empty and can be told apart from it.
const char* shown(const char* text)
{
    return text ? text : "-";
}

// Numbers become strings so that a present value and the "-" of an absent one fit the same %s.
std::string number(unsigned int value)
{
    return std::to_string(value);
}
} // namespace

std::string format_texts(const char* pattern, ...)
{
    // Holds 999 characters and the terminating null.
    char buffer[1000];
    va_list arguments;
    va_start(arguments, pattern);
    const int written = std::vsnprintf(buffer, sizeof(buffer), pattern, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have had, so a long result is not an error:
    // for 1500 characters it returns 1500 and the first 999 are kept.
    if (written < 0)
        return std::string();
    return std::string(buffer);
}

Logging_wsdd_event_handler::Logging_wsdd_event_handler(std::string log_prefix, Wsdd_logging_settings logging)
    : log_prefix_(std::move(log_prefix)), logging_(logging)
{
}

// Does not look at the enabled flag; the handlers test it before they spend time on formatting.
void Logging_wsdd_event_handler::log(const std::string& text) const
{
    keldo::log::log_message(keldo::log::Log_record_header(logging_.severity), text);
}

void Logging_wsdd_event_handler::hello(struct soap*, unsigned int instance_id, const char* sequence_id,
                                       unsigned int message_number, const char* message_id,
                                       const char* relates_to, const char* endpoint_reference,
                                       const char* types, const char* scopes, const char* match_by,
                                       const char* x_addrs, unsigned int metadata_version)
{
    if (!logging_.enabled)
        return;
    // The temporary strings behind the c_str() calls live until this whole statement ends, so
    // their pointers hold while format_texts copies them. Long scopes or addresses cut the message
    // from its end, so MetadataVersion is the first field to be lost.
    log(format_texts(
        "%s: Received WSDD Hello:\nInstanceId: %s\nSequenceId: %s\nMessageNumber: %s\nMessageID: "
        "%s\nRelatesTo: %s\nEndpointReference: %s\nTypes: %s\nScopes: %s\nMatchBy: %s\nXAddrs: "
        "%s\nMetadataVersion: %s",
        log_prefix_.c_str(), number(instance_id).c_str(), shown(sequence_id), number(message_number).c_str(),
        shown(message_id), shown(relates_to), shown(endpoint_reference), shown(types), shown(scopes),
        shown(match_by), shown(x_addrs), number(metadata_version).c_str()));
}

void Logging_wsdd_event_handler::bye(struct soap*, unsigned int instance_id, const char* sequence_id,
                                     unsigned int message_number, const char* message_id,
                                     const char* relates_to, const char* endpoint_reference,
                                     const char* types, const char* scopes, const char* match_by,
                                     const char* x_addrs, const unsigned int* metadata_version)
{
    if (!logging_.enabled)
        return;
    // Bye may come without a metadata version, unlike Hello, whose version is a plain number. The
    // string is a named local so that its characters outlive the formatting below.
    const std::string version = metadata_version ? number(*metadata_version) : std::string("-");
    log(format_texts("%s: Received WSDD Bye:\nInstanceId: %s\nSequenceId: %s\nMessageNumber: %s\nMessageID: "
                     "%s\nRelatesTo: %s\nEndpointReference: %s\nTypes: %s\nScopes: %s\nMatchBy: %s\nXAddrs: "
                     "%s\nMetadataVersion: %s",
                     log_prefix_.c_str(), number(instance_id).c_str(), shown(sequence_id),
                     number(message_number).c_str(), shown(message_id), shown(relates_to),
                     shown(endpoint_reference), shown(types), shown(scopes), shown(match_by), shown(x_addrs),
                     version.c_str()));
}

// The matches argument is neither read nor filled in; only the request's own fields are logged.
int Logging_wsdd_event_handler::probe(struct soap*, const char* message_id, const char* reply_to,
                                      const char* types, const char* scopes, const char* match_by,
                                      struct wsdd__ProbeMatchesType*)
{
    if (logging_.enabled)
        log(format_texts(
            "%s: Received WSDD Probe:\nMessageID: %s\nReplyTo: %s\nTypes: %s\nScopes: %s\nMatchBy: %s",
            log_prefix_.c_str(), shown(message_id), shown(reply_to), shown(types), shown(scopes),
            shown(match_by)));
    // Returned outside the test of the flag, so switching logging on or off cannot change how a
    // Probe is answered.
    return reply_managed;
}

// Logs which message arrived and which one it relates to; the matches it carries are not written
// out.
void Logging_wsdd_event_handler::probe_matches(struct soap*, unsigned int instance_id,
                                               const char* sequence_id, unsigned int message_number,
                                               const char* message_id, const char* relates_to,
                                               struct wsdd__ProbeMatchesType*)
{
    if (!logging_.enabled)
        return;
    log(format_texts("%s: Received WSDD Probe Matches:\nInstanceId: %s\nSequenceId: %s\nMessageNumber: "
                     "%s\nMessageID: %s\nRelatesTo: %s",
                     log_prefix_.c_str(), number(instance_id).c_str(), shown(sequence_id),
                     number(message_number).c_str(), shown(message_id), shown(relates_to)));
}

// As with probe, the match is left as it came and the reply mode does not depend on logging.
int Logging_wsdd_event_handler::resolve(struct soap*, const char* message_id, const char* reply_to,
                                        const char* endpoint_reference, struct wsdd__ResolveMatchType*)
{
    if (logging_.enabled)
        log(format_texts("%s: Received WSDD Resolve:\nMessageID: %s\nReplyTo: %s\nEndpointReference: %s",
                         log_prefix_.c_str(), shown(message_id), shown(reply_to), shown(endpoint_reference)));
    return reply_managed;
}

// The resolved match itself is not logged, only the sequence and message identifiers.
void Logging_wsdd_event_handler::resolve_matches(struct soap*, unsigned int instance_id,
                                                 const char* sequence_id, unsigned int message_number,
                                                 const char* message_id, const char* relates_to,
                                                 struct wsdd__ResolveMatchType*)
{
    if (!logging_.enabled)
        return;
    log(format_texts("%s: Received WSDD Resolve Matches:\nInstanceId: %s\nSequenceId: %s\nMessageNumber: "
                     "%s\nMessageID: %s\nRelatesTo: %s",
                     log_prefix_.c_str(), number(instance_id).c_str(), shown(sequence_id),
                     number(message_number).c_str(), shown(message_id), shown(relates_to)));
}

} // namespace keldo::ext::gsoap::wsdd
