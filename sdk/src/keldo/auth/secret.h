// A secret text (a password, a key) held as a property value; kept apart from
// plain texts so that code which shows or logs values can recognise it.
#pragma once

#include <string>
#include <utility>

namespace keldo::auth
{

class Secret
{
  public:
    Secret() = default;
    explicit Secret(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }

    friend bool operator==(const Secret& a, const Secret& b) { return a.text_ == b.text_; }
    friend bool operator!=(const Secret& a, const Secret& b) { return !(a == b); }

  private:
    std::string text_;
};

} // namespace keldo::auth
