// Why the System V2 layer cannot serve, for the program that made it to
// report before it ends.
#pragma once

#include <exception>
#include <string>

namespace keldo::lyr::msg::system_v2
{

// The control security cannot start or the control endpoint cannot be bound.
// The text is what the program prints before it ends with exit code 1.
class Layer_start_failure : public std::exception
{
  public:
    explicit Layer_start_failure(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

} // namespace keldo::lyr::msg::system_v2
