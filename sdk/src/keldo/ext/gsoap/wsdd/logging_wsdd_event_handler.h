// A WS-Discovery event handler that writes every received message to the log,
// field by field, when its logging is on, and answers nothing itself.
#pragma once

#include "keldo/ext/gsoap/wsdd/wsdd_event_handler.h"
#include "keldo/log/logger.h"

#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::wsdd
{

// Copied into the handler when it is constructed, so later changes to the caller's settings have
// no effect on it.
struct Wsdd_logging_settings
{
    // Off by default: a handler given default settings still takes every event but logs none.
    bool enabled = false;
    // Used only while enabled is true.
    keldo::log::Severity severity = keldo::log::Severity::Debug;
};

// Can serve as it is or as a base: a class that overrides an event can call this version first to
// keep the log entry, then act on the message.
class Logging_wsdd_event_handler : public Wsdd_event_handler
{
  public:
    Logging_wsdd_event_handler(std::string log_prefix, Wsdd_logging_settings logging);

    void hello(struct soap* soap, unsigned int instance_id, const char* sequence_id,
               unsigned int message_number, const char* message_id, const char* relates_to,
               const char* endpoint_reference, const char* types, const char* scopes, const char* match_by,
               const char* x_addrs, unsigned int metadata_version) override;
    // metadata_version may be null and is then logged as "-"; the Hello event takes it by value.
    void bye(struct soap* soap, unsigned int instance_id, const char* sequence_id,
             unsigned int message_number, const char* message_id, const char* relates_to,
             const char* endpoint_reference, const char* types, const char* scopes, const char* match_by,
             const char* x_addrs, const unsigned int* metadata_version) override;
    // Returns reply_managed and leaves matches untouched. An override that sends its own answer
    // has to return reply_ad_hoc instead.
    int probe(struct soap* soap, const char* message_id, const char* reply_to, const char* types,
              const char* scopes, const char* match_by, struct wsdd__ProbeMatchesType* matches) override;
    void probe_matches(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                       unsigned int message_number, const char* message_id, const char* relates_to,
                       struct wsdd__ProbeMatchesType* matches) override;
    // Follows the same reply rule as probe, with a single match.
    int resolve(struct soap* soap, const char* message_id, const char* reply_to,
                const char* endpoint_reference, struct wsdd__ResolveMatchType* match) override;
    void resolve_matches(struct soap* soap, unsigned int instance_id, const char* sequence_id,
                         unsigned int message_number, const char* message_id, const char* relates_to,
                         struct wsdd__ResolveMatchType* match) override;

    // The reference is valid only as long as the handler.
    const std::string& log_prefix() const { return log_prefix_; }
    const Wsdd_logging_settings& logging() const { return logging_; }

  protected:
    // Writes at the configured severity even when logging is disabled, so callers test
    // logging().enabled themselves.
    void log(const std::string& text) const;

  private:
    std::string log_prefix_;
    Wsdd_logging_settings logging_;
};

// printf-style formatting of texts into 1000 characters: a longer result is
// cut, a formatting error gives an empty text.
std::string format_texts(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

} // namespace keldo::ext::gsoap::wsdd

#pragma GCC visibility pop
