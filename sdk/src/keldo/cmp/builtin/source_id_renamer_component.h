// Sends a copy of every passing message whose container carries the
// configured source id.
#pragma once

#include "keldo/cmp/other_component.h"

#include <string>

namespace keldo::cmp::builtin
{

class Source_id_renamer_component : public Other_component
{
  public:
    explicit Source_id_renamer_component(const Property_id_to_value_map* values = nullptr);
    ~Source_id_renamer_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    // "source-id-property", shared with the source marker.
    static const std::string source_id_key;

  protected:
    bool initialize(const Component_context& context) override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    std::string source_id_;
};

} // namespace keldo::cmp::builtin
