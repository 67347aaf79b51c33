// Sets (or removes) an environment variable for the life of the object and
// then restores its previous value.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace keldo::test
{

class Environment_variable
{
  public:
    Environment_variable(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
            previous_ = old;
        set(value);
    }
    ~Environment_variable() { set(previous_); }
    Environment_variable(const Environment_variable&) = delete;
    Environment_variable& operator=(const Environment_variable&) = delete;

  private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace keldo::test
