// The three components that act on one selected sensor of each container
// message: Sensor high/low routes the message by the sensor's value, Sensor
// rename renames the sensor, State sensor passes the message on only when the
// sensor's value changed.
#pragma once

#include "sensor_message_selection.h"

#include "keldo/cmp/component.h"

#include <string>

namespace keldo::xtn::core
{

// Forwards to "high" when the value lies above 0.5 (beyond 0.001), to "low"
// otherwise; a message without a numeric value on the named sensor falls back
// to the indexed one, and without either goes nowhere.
class Core_dataflow_sensor_high_low_component final : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();

    explicit Core_dataflow_sensor_high_low_component(const cmp::Property_id_to_value_map* values);

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    bool initialize(const cmp::Component_context& context) override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    cmp::prop::Sensor_message_selection selection_;
};

// Renames the selected sensor in the arriving message itself (every receiver
// of the message sees the new name) and forwards the message.
class Core_sensor_rename_component final : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();

    explicit Core_sensor_rename_component(const cmp::Property_id_to_value_map* values);

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    bool initialize(const cmp::Component_context& context) override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    cmp::prop::Sensor_message_selection selection_;
    std::string new_name_;
};

// Forwards a message when the selected sensor's first value differs from the
// last forwarded one by more than 0.001 (the first usable message always).
class Core_state_sensor_changed_component final : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();

    explicit Core_state_sensor_changed_component(const cmp::Property_id_to_value_map* values);

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    bool initialize(const cmp::Component_context& context) override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    cmp::prop::Sensor_message_selection selection_;
    bool is_first_state_ = true;
    double last_state_value_ = 0.0;
};

} // namespace keldo::xtn::core
