// Negates the signed and floating-point sensor values of each message.
#pragma once

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/other_component.h"

#include <string>

namespace keldo::cmp::builtin
{

class Inverter_component : public Other_component
{
  public:
    explicit Inverter_component(const Property_id_to_value_map* values = nullptr);
    ~Inverter_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

  protected:
    bool start() override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    First_time_flag first_change_;
};

} // namespace keldo::cmp::builtin
