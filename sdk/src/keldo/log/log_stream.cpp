#include "keldo/log/log_stream.h"

namespace keldo::log
{

Log_stream::~Log_stream()
{
    try
    {
        std::string text = out_.str();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        const auto start = text.find_first_not_of("\r\n");
        text.erase(0, start == std::string::npos ? text.size() : start);
        if (!text.empty())
            log_message(Log_record_header(severity_), text);
    }
    catch (...)
    {
        // A lost line never ends the work it reports on.
    }
}

} // namespace keldo::log
