// Rebinds the pressed buttons of PTZ commands: each pressed key that a button
// map names is replaced by the key it maps to.
#pragma once

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/other_component.h"
#include "keldo/cmp/property_value.h"

#include <map>
#include <string>
#include <vector>

namespace keldo::cmp::builtin
{

class Ptz_button_mapper : public Other_component
{
  public:
    explicit Ptz_button_mapper(const Property_id_to_value_map* values = nullptr);
    ~Ptz_button_mapper() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string key_values_key;

    // Sends a copy of the message with the pressed keys mapped.
    bool map_buttons(const std::string& input_pipe_id, const Input_message& message);

  protected:
    bool initialize(const Component_context& context) override;
    bool start() override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    First_time_flag first_mapping_;
    std::vector<Key_value> button_maps_;
    std::map<std::string, std::string> key_map_;
};

} // namespace keldo::cmp::builtin
