// Applies a unary operation to one value of each incoming sensor message and
// sends the result as a one-value sensor.
#pragma once

#include "keldo/cmp/builtin/unary_operation.h"
#include "keldo/cmp/other_component.h"
#include "keldo/log/log_throttle.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

// Keeps the last value it read between messages, so a message with a typed sensor but no value at
// the configured index still leads to an output.
class Numerical_unary_operator_component : public Other_component
{
  public:
    explicit Numerical_unary_operator_component(const Property_id_to_value_map* values = nullptr);
    ~Numerical_unary_operator_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string sensor_index_key;
    static const std::string operation_key;
    static const std::string units_key;

  protected:
    bool initialize(const Component_context& context) override;
    // Resets value_set_ only; the settings read by initialize stay in place.
    bool start() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    std::uint32_t sensor_index_ = 0;
    Unary_operation operation_ = Unary_operation::ABS;
    keldo::pb::container::v1::units::Unit::UnitType unit_ = keldo::pb::container::v1::units::Unit::Unknown;
    Sensor_value value_;
    // False from start until a value has been stored. While it is false, value_ may hold a value
    // from an earlier run and must not be used.
    bool value_set_ = false;
    log::Log_throttle error_throttle_;
};

} // namespace keldo::cmp::builtin
