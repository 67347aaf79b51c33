#include "captured_log.h"

#include <boost/core/null_deleter.hpp>
#include <boost/log/core.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace keldo::test
{

Captured_log::Captured_log(keldo::log::Severity minimum) : sink_(keldo::log::make_console_sink(out_, minimum))
{
    boost::log::core::get()->add_sink(sink_);
}

Captured_log::~Captured_log()
{
    boost::log::core::get()->remove_sink(sink_);
    // A record pushed just before the removal may still be on its way into
    // the sink on another thread. The sink is let go only once that is over,
    // and the stream is taken from it under its lock: no late record writes
    // into this object, nor frees the sink, once the object is gone.
    for (int i = 0; i < 10000 && sink_.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sink_->locked_backend()->remove_stream(boost::shared_ptr<std::ostream>(&out_, boost::null_deleter()));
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

std::string Captured_log::take(const std::string& prefix)
{
    const auto all = messages();
    std::string text;
    for (std::size_t i = taken_; i < all.size(); ++i)
        if (all[i].rfind(prefix, 0) == 0)
            text += all[i].substr(prefix.size()) + "\n";
    taken_ = all.size();
    return text;
}

} // namespace keldo::test
