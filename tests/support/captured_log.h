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

  private:
    std::ostringstream out_;
    boost::shared_ptr<keldo::log::Console_sink> sink_;
};

} // namespace keldo::test
