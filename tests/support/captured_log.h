// Collects the log lines written while it exists, in the console sink's format.
#pragma once

#include "keldo/log/console_sink.h"

#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

class Captured_log
{
  public:
    explicit Captured_log(keldo::log::Severity minimum = keldo::log::Severity::Debug);
    ~Captured_log();
    Captured_log(const Captured_log&) = delete;
    Captured_log& operator=(const Captured_log&) = delete;

    std::vector<std::string> lines() const;
    // The message part of every line (after "[..] [..] [..] [..] [..] ").
    std::vector<std::string> messages() const;
    bool contains(const std::string& message) const;
    // Whether a message holds the text.
    bool mentions(const std::string& text) const;
    // The messages since the last take that begin with the prefix, without
    // it, each followed by a line break: what a trace printed meanwhile.
    std::string take(const std::string& prefix);

  private:
    std::ostringstream out_;
    std::size_t taken_ = 0;
    boost::shared_ptr<keldo::log::Console_sink> sink_;
};

} // namespace keldo::test
