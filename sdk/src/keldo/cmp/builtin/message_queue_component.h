// Holds the messages of its data input in a bounded first-in, first-out
// queue and releases the oldest at each non-zero control value.
#pragma once

#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <deque>
#include <string>

namespace keldo::cmp::builtin
{

class Message_queue_component : public Other_component
{
  public:
    explicit Message_queue_component(const Property_id_to_value_map* values = nullptr);
    ~Message_queue_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string queue_size_key;
    static const std::string element_index_key;
    static const std::string retain_last_message_key;

  protected:
    bool initialize(const Component_context& context) override;
    bool start() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    bool triggers(const Input_message& message) const;
    bool release();

    std::uint32_t queue_size_ = 1;
    std::uint32_t element_index_ = 0;
    bool retain_last_message_ = false;
    std::deque<Input_message> queue_;
};

} // namespace keldo::cmp::builtin
