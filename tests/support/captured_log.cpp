#include "captured_log.h"

#include <boost/log/core.hpp>

#include <algorithm>

namespace keldo::test
{

Captured_log::Captured_log(keldo::log::Severity minimum) : sink_(keldo::log::make_console_sink(out_, minimum))
{
    boost::log::core::get()->add_sink(sink_);
}

Captured_log::~Captured_log()
{
    boost::log::core::get()->remove_sink(sink_);
    sink_->flush();
}

std::vector<std::string> Captured_log::lines() const
{
    std::string text;
    {
        // The backend's lock keeps logging threads off the stream while it is read.
        auto backend = sink_->locked_backend();
        text = out_.str();
    }
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> Captured_log::messages() const
{
    std::vector<std::string> result;
    for (const auto& line : lines())
    {
        std::size_t pos = 0;
        for (int i = 0; i < 5 && pos != std::string::npos; ++i)
        {
            pos = line.find("] ", pos);
            if (pos != std::string::npos)
            {
                pos += 2;
            }
        }
        result.push_back(pos == std::string::npos ? line : line.substr(pos));
    }
    return result;
}

bool Captured_log::contains(const std::string& message) const
{
    const auto all = messages();
    return std::find(all.begin(), all.end(), message) != all.end();
}

bool Captured_log::mentions(const std::string& text) const
{
    const auto all = messages();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& message) { return message.find(text) != std::string::npos; });
}

} // namespace keldo::test
