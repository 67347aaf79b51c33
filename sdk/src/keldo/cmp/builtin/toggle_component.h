// Flips a high/low state at every input message and sends the new state as a
// sensor value on "both" and on the output of the state.
#pragma once

#include "keldo/cmp/other_component.h"

#include <string>

namespace keldo::cmp::builtin
{

class Toggle_component : public Other_component
{
  public:
    explicit Toggle_component(const Property_id_to_value_map* values = nullptr);
    ~Toggle_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string start_with_high_key;

  protected:
    bool initialize(const Component_context& context) override;
    bool start() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    // true: High
    bool state_ = true;
    bool switched_since_start_ = false;
};

} // namespace keldo::cmp::builtin
