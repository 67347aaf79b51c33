// Sends one sensor of a configured name, unit, data type and values at every
// message on "input" and at every "clk" message whose first value is not zero.
#pragma once

#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

class Constant_value : public Other_component
{
  public:
    explicit Constant_value(const Property_id_to_value_map* values = nullptr);
    ~Constant_value() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string name_key;
    static const std::string units_key;
    static const std::string value_key;
    static const std::string type_key;

  protected:
    // A unit or type text that names no value throws keldo::Bad_enum_storage_string.
    bool initialize(const Component_context& context) override;
    // A value that does not convert to the data type throws boost::bad_lexical_cast.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    void emit();

    std::string sensor_name_ = "Constant value";
    std::int32_t unit_ = 33;
    std::string value_text_;
    std::int32_t data_type_ = 0;
};

} // namespace keldo::cmp::builtin
