// Joins the messages that several components derived from one origin into
// one compound message, keyed by sender, once it holds the configured number.
#pragma once

#include "keldo/cmp/builtin/message_synchronizer.h"
#include "keldo/cmp/other_component.h"

#include <memory>
#include <string>

namespace keldo::cmp::builtin
{

class Synchronization_component : public Other_component
{
  public:
    explicit Synchronization_component(const Property_id_to_value_map* values = nullptr);
    ~Synchronization_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string& number_of_input_messages_key();
    static const std::string& capacity_key();

  protected:
    bool initialize(const Component_context& context) override;
    bool stop() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    std::unique_ptr<Message_synchronizer> synchronizer_;
};

} // namespace keldo::cmp::builtin
