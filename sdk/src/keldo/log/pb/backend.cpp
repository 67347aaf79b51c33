/*
 * Turns each log record into a control message and emits it on the backend's signal. The logging
 * thread runs the whole path: consume has make_log_message_event copy the record's attributes into
 * a new message, then hands one shared handle to the subscribers. The severity table is built on
 * first use and only read afterwards.
 */
#include "keldo/log/pb/backend.h"

#include "keldo/log/client_text.h"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/expressions/message.hpp>

#include <cstdint>
#include <string>

namespace keldo::log::pb
{

namespace events = keldo::pb::controlmessages::v1::events;

const Bijection<Severity, events::LogMessageEventMessage::Severity>& severity_event_table()
{
    static const auto table = []
    {
        Bijection<Severity, events::LogMessageEventMessage::Severity> made;
        made.insert(Severity::Debug, events::LogMessageEventMessage::SEV_DEBUG);
        made.insert(Severity::Info, events::LogMessageEventMessage::SEV_INFO);
        made.insert(Severity::Warning, events::LogMessageEventMessage::SEV_WARNING);
        made.insert(Severity::Error, events::LogMessageEventMessage::SEV_ERROR);
        made.insert(Severity::Fatal, events::LogMessageEventMessage::SEV_FATAL);
        return made;
    }();
    return table;
}

keldo::pb::controlmessages::v1::MessageBase make_log_message_event(const boost::log::record_view& record)
{
    keldo::pb::controlmessages::v1::MessageBase message;
    auto* event = message.add_events();
    event->set_type(events::LOG_MESSAGE);
    auto* body = event->mutable_logmessageevent();
    // A record without this attribute leaves the field unset and is still sent.
    if (const auto severity = boost::log::extract<Severity>("Severity", record))
        body->set_severity(severity_event_table().second(*severity));
    // The type must match the logger's attribute exactly, std::uint32_t; extracting another type
    // would find nothing and the count would be lost silently.
    if (const auto multiplicity = boost::log::extract<std::uint32_t>("Multiplicity", record))
    {
        // A count of 1 stays unset and 5 is written, so an unset field stands for a single
        // occurrence.
        if (*multiplicity != 1)
            body->set_multiplicity(*multiplicity);
    }
    const auto text =
        boost::log::extract<std::string>(boost::log::expressions::tag::message::get_name(), record);
    // One line, as on the console: a client's text cannot start a record of its own.
    body->set_message(text ? one_line(*text) : std::string());
    return message;
}

void Backend::consume(const boost::log::record_view& record)
{
    auto message =
        std::make_shared<keldo::pb::controlmessages::v1::MessageBase>(make_log_message_event(record));
    signal_(std::make_shared<Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>(
        std::move(message)));
}

} // namespace keldo::log::pb
