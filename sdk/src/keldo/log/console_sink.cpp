#include "keldo/log/console_sink.h"

#include "keldo/log/client_text.h"

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/expressions/formatters/date_time.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <mutex>

namespace keldo::log
{

namespace expr = boost::log::expressions;

boost::shared_ptr<Console_sink> make_console_sink(std::ostream& out, Severity minimum)
{
    auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
    backend->add_stream(boost::shared_ptr<std::ostream>(&out, boost::null_deleter()));
    backend->auto_flush(true);
    auto sink = boost::make_shared<Console_sink>(backend);
    const boost::log::formatter head =
        expr::format("[%1%] [%2%] [%3%] [%4%] [%5%x] ") % expr::attr<unsigned int>("LineID") %
        expr::format_date_time<boost::posix_time::ptime>("TimeStamp", "%Y-%m-%d %H:%M:%S.%f") %
        expr::attr<boost::log::attributes::current_thread_id::value_type>("ThreadID") %
        expr::attr<Severity>("Severity") % expr::attr<std::uint32_t>("Multiplicity");
    // Every record is one line, whoever made its text: no call site, and no
    // client text it quotes, can start a line of its own.
    sink->set_formatter(
        [head](const boost::log::record_view& record, boost::log::formatting_ostream& out)
        {
            head(record, out);
            if (const auto text = record[expr::smessage])
                out << one_line(*text);
        });
    // A record without a severity fails the comparison and is rejected.
    sink->set_filter(expr::attr<Severity>("Severity") >= minimum);
    return sink;
}

boost::shared_ptr<Console_sink> add_console_sink(std::ostream& out, Severity minimum)
{
    static std::mutex mutex;
    static boost::weak_ptr<Console_sink> existing;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto sink = existing.lock())
    {
        return sink;
    }
    auto sink = make_console_sink(out, minimum);
    boost::log::core::get()->add_sink(sink);
    existing = sink;
    return sink;
}

} // namespace keldo::log
