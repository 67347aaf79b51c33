// Takes the part stored under a configured key out of each compound message
// and passes it on unchanged.
#pragma once

#include "keldo/cmp/other_component.h"

#include <string>

namespace keldo::cmp::builtin
{

class Selector_component : public Other_component
{
  public:
    explicit Selector_component(const Property_id_to_value_map* values = nullptr);
    ~Selector_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string& message_key();

  protected:
    bool initialize(const Component_context& context) override;
    // A compound message without the key throws Message_not_found.
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    std::string key_;
};

} // namespace keldo::cmp::builtin
