// Log records as control messages: the backend of an unlocked Boost.Log sink
// that turns every record it is given into one LOG_MESSAGE event and emits it.
#pragma once

#include "keldo/bijection.h"
#include "keldo/catching_combiner.h"
#include "keldo/log/severity.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/unlocked_frontend.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>

namespace keldo::log::pb
{

using Message_handle = std::shared_ptr<Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>;

// Severity to the event's severity, both ways, built once.
const Bijection<Severity, keldo::pb::controlmessages::v1::events::LogMessageEventMessage::Severity>&
severity_event_table();

class Backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding>
{
  public:
    using Signal =
        boost::signals2::signal<void(const Message_handle&), keldo::detail::Catching_combiner<void>>;

    // Runs in whichever thread logs, possibly in several at once.
    void consume(const boost::log::record_view& record);

    Signal& signal() { return signal_; }

  private:
    Signal signal_;
};

using Sink = boost::log::sinks::unlocked_sink<Backend>;

// The control message of one record: no request, no response, one event.
keldo::pb::controlmessages::v1::MessageBase make_log_message_event(const boost::log::record_view& record);

} // namespace keldo::log::pb
