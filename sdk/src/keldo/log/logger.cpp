#include "keldo/log/logger.h"

#include "keldo/catching_combiner.h"
#include "keldo/exception.h"
#include "keldo/singleton_registry.h"

#include <boost/log/attributes/attribute_value_impl.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/current_process_id.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/mutable_constant.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/unlocked_frontend.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <mutex>

namespace keldo::log
{

namespace
{
// Line numbers are handed out only to records that some sink accepts; a core
// counter attribute would also count the records that every sink rejects.
std::atomic<unsigned int> next_line_id{1};

// Takes no record. While it is the core's only sink, records go nowhere:
// without any sink the logging library would print every record, of every
// severity, to standard output (into --help and --keygen among others).
class Discarding_backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding>
{
  public:
    void consume(const boost::log::record_view&) {}
};

void add_global_attributes()
{
    // Adding an attribute that exists already keeps the existing one.
    auto core = boost::log::core::get();
    core->add_global_attribute("TimeStamp", boost::log::attributes::local_clock());
    core->add_global_attribute("ProcessID", boost::log::attributes::current_process_id());
    core->add_global_attribute("ThreadID", boost::log::attributes::current_thread_id());
    static std::once_flag discarding;
    std::call_once(discarding,
                   [&core]
                   {
                       auto sink = boost::make_shared<boost::log::sinks::unlocked_sink<Discarding_backend>>();
                       sink->set_filter([](const boost::log::attribute_value_set&) { return false; });
                       core->add_sink(sink);
                   });
}

// An observer's exception that a signal's combiner dropped ends up in the log.
void log_observer_exception(const std::exception& e) noexcept
{
    try
    {
        log_exception(Severity::Error, e);
    }
    catch (...)
    {
    }
}

// Installed when the SDK is loaded, so that no dropped exception goes unlogged.
const bool observer_exception_reporter_installed =
    (keldo::detail::set_observer_exception_reporter(&log_observer_exception), true);

Singleton_slot<Logger>& logger_slot()
{
    static Singleton_slot<Logger> slot;
    return slot;
}
} // namespace

struct Logger::Impl
{
    boost::shared_ptr<boost::log::core> core = boost::log::core::get();
    std::mutex mutex;
    boost::log::sources::logger source;
    boost::log::attributes::mutable_constant<Severity> severity{Severity::Info};
    boost::log::attributes::mutable_constant<std::uint32_t> multiplicity{1};
};

Logger::Logger() : impl_(std::make_unique<Impl>())
{
    impl_->source.add_attribute("Severity", impl_->severity);
    impl_->source.add_attribute("Multiplicity", impl_->multiplicity);
}

Logger::~Logger() = default;

std::shared_ptr<Logger> Logger::instance()
{
    return logger_slot().instance(
        []
        {
            add_global_attributes();
            return std::make_unique<Logger>();
        });
}

long Logger::use_count()
{
    return logger_slot().use_count();
}

void Logger::log(int severity, unsigned multiplicity, const std::string& text)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->severity.set(static_cast<Severity>(severity));
    impl_->multiplicity.set(static_cast<std::uint32_t>(multiplicity));
    if (!impl_->core->get_logging_enabled())
    {
        return;
    }
    boost::log::record record = impl_->source.open_record();
    if (record)
    {
        // Under the logger's mutex, so numbers follow the order of the records.
        record.attribute_values().insert("LineID",
                                         boost::log::attributes::make_attribute_value(next_line_id++));
        {
            boost::log::record_ostream stream(record);
            stream << text;
        } // the stream writes into the record and lets go of it before the push
        impl_->source.push_record(std::move(record));
    }
}

void log_message(const Log_record_header& header, const std::string& text)
{
    if (header.enabled)
    {
        Logger::instance()->log(header.severity, header.multiplicity, text);
    }
}

void log_message(const Log_record_header& header, const Message_text& text)
{
    log_message(header, text.text);
}

void log_message(const Log_record_header& header, const char* text)
{
    if (text == nullptr)
    {
        throw Invalid_pointer();
    }
    log_message(header, std::string(text));
}

void log_exception(const Log_record_header& header, const std::exception& e)
{
    const char* what = e.what();
    if (what == nullptr)
    {
        throw Invalid_pointer();
    }
    log_message(header, format("%s: %s", "Exception", what));
}

Message_text join_with_colon(const std::string& prefix, const std::string& text)
{
    return format("%s: %s", prefix, text);
}

} // namespace keldo::log
