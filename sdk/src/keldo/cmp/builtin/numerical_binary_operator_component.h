// Applies a binary operation to the latest values of its two sensor inputs,
// A and B, each time a message arrives on its control input.
#pragma once

#include "keldo/cmp/builtin/binary_operation.h"
#include "keldo/cmp/other_component.h"
#include "keldo/log/log_throttle.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

class Numerical_binary_operator_component : public Other_component
{
  public:
    explicit Numerical_binary_operator_component(const Property_id_to_value_map* values = nullptr);
    ~Numerical_binary_operator_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string sensor_index_a_key;
    static const std::string sensor_index_b_key;
    static const std::string operation_key;
    static const std::string units_key;

  protected:
    bool initialize(const Component_context& context) override;
    // Values kept from an earlier run count only once their input has
    // delivered again.
    bool start() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    struct Operand
    {
        std::uint32_t sensor_index = 0;
        Sensor_value value;
        bool set = false;
    };

    // From the first sensor's value list, the element at the operand's index.
    static void store_input_value(Operand& operand, const keldo::pb::container::v1::sensors::Sensor& sensor);
    void apply();

    log::Log_throttle error_throttle_;
    Operand a_;
    Operand b_;
    Binary_operation operation_ = Binary_operation::ADD;
    keldo::pb::container::v1::units::Unit::UnitType unit_ = keldo::pb::container::v1::units::Unit::Unknown;
};

} // namespace keldo::cmp::builtin
