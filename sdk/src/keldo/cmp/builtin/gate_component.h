// Lets the messages of its data input pass while it is open; a sensor value
// on its control input opens (above 0) or closes it.
#pragma once

#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

class Gate_component : public Other_component
{
  public:
    explicit Gate_component(const Property_id_to_value_map* values = nullptr);
    ~Gate_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string element_index_key;
    static const std::string open_on_start_key;
    static const std::string single_pass_key;

  protected:
    bool initialize(const Component_context& context) override;
    bool start() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    void control(const Input_message& message);

    std::uint32_t element_index_ = 0;
    bool open_on_start_ = true;
    bool single_pass_ = false;
    bool open_ = true;
    bool switched_since_start_ = false;
};

} // namespace keldo::cmp::builtin
