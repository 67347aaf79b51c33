// Turns the numeric sensor values of each message into logical values: 1.0
// above a threshold, 0.0 otherwise.
#pragma once

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/other_component.h"

#include <string>

namespace keldo::cmp::builtin
{

class Real_to_logical_component : public Other_component
{
  public:
    explicit Real_to_logical_component(const Property_id_to_value_map* values = nullptr);
    ~Real_to_logical_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string threshold_key;

  protected:
    bool initialize(const Component_context& context) override;
    bool start() override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    double threshold_ = 0.5;
    First_time_flag first_conversion_;
};

} // namespace keldo::cmp::builtin
