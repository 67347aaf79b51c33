// Translates between button presses and sensor values: a pressed button of
// the configured key adds a sensor of value 1.0, and a positive sensor value
// adds a PTZ command that presses the button.
#pragma once

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

class Ptz_button_sensor : public Other_component
{
  public:
    explicit Ptz_button_sensor(const Property_id_to_value_map* values = nullptr);
    ~Ptz_button_sensor() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string element_index_key;
    static const std::string button_value_key;
    static const std::string button_ptz_id_key;

    // Sends a copy of the message with the added sensors or command.
    bool convert(const std::string& input_pipe_id, const Input_message& message);

  protected:
    bool initialize(const Component_context& context) override;
    bool start() override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    First_time_flag first_use_;
    std::uint32_t element_index_ = 0;
    std::string button_key_;
    std::string ptz_id_;
};

} // namespace keldo::cmp::builtin
