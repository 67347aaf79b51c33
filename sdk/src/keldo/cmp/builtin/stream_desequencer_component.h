// Routes each message to one of eight outputs by the position of its stream
// index in a configured list; messages of unlisted streams are dropped.
#pragma once

#include "keldo/cmp/other_component.h"
#include "keldo/cmp/prop/property_definition_record.h"

#include <string>
#include <vector>

namespace keldo::cmp::builtin
{

class Stream_desequencer_component : public Other_component
{
  public:
    explicit Stream_desequencer_component(const Property_id_to_value_map* values = nullptr);
    ~Stream_desequencer_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    // "output_1" to "output_8".
    static const std::vector<std::string>& output_keys();

    const std::vector<std::string>& stream_index_list() const { return stream_index_list_; }

  protected:
    bool initialize(const Component_context& context) override;
    // A stream index listed at the ninth place or later has no output and
    // throws std::out_of_range.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    prop::Text_property_definition_record stream_index_;
    std::vector<std::string> stream_index_list_;
};

} // namespace keldo::cmp::builtin
