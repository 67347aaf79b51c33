// Turns a logical sensor signal into a fixed text: when the chosen sensor's
// first double value is 0.5 or more, it sends the configured text as ASCII data.
#pragma once

#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

class Constant_ascii : public Other_component
{
  public:
    explicit Constant_ascii(const Property_id_to_value_map* values = nullptr);
    ~Constant_ascii() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string ascii_buffer_key;
    static const std::string sensor_index_key;
    static const std::string newline_key;

    const std::string& text_buffer() const { return text_buffer_; }

  protected:
    // A text of "0x" and an odd number of characters or a character that is
    // no hexadecimal digit throws boost's unhex errors.
    bool initialize(const Component_context& context) override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    std::string text_buffer_;
    std::int32_t sensor_index_ = 0;
    bool newline_ = true;
};

} // namespace keldo::cmp::builtin
