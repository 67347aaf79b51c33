// Marks passing messages with a source: writes a configured source id into
// the container, in a copy or in place as the data processing policy says.
#pragma once

#include "keldo/cmp/other_component.h"
#include "keldo/cmp/prop/property_definition_record.h"

#include <string>

namespace keldo::cmp::builtin
{

class Source_marker : public Other_component
{
  public:
    explicit Source_marker(const Property_id_to_value_map* values = nullptr);
    ~Source_marker() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    // "source-id-property", shared with the source ID renamer.
    static const std::string source_id_key;

  protected:
    // Without a stream index value throws std::bad_optional_access.
    bool initialize(const Component_context& context) override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    prop::Unsigned_property_definition_record branch_;
    prop::Text_property_definition_record stream_index_;
    prop::Text_property_definition_record data_processing_policy_;
    std::string source_id_;
    std::string stream_index_text_;
};

} // namespace keldo::cmp::builtin
