// Lets through only the selected sensors of each message: those of a name,
// or without a name the one at a position.
#pragma once

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

class Sensor_filter_component : public Other_component
{
  public:
    explicit Sensor_filter_component(const Property_id_to_value_map* values = nullptr);
    ~Sensor_filter_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string sensor_name_key;
    static const std::string sensor_index_key;

  protected:
    bool initialize(const Component_context& context) override;
    bool start() override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    std::string sensor_name_;
    // An index of 2^31 or more reads as negative and selects nothing.
    std::int32_t sensor_index_ = 0;
    First_time_flag first_selection_;
};

} // namespace keldo::cmp::builtin
