// A source that sends one small sensor message per tick at a frequency that
// RPC clients can read and set.
#pragma once

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/other_component.h"
#include "keldo/cmp/prop/property_definition_record.h"

#include <string>

namespace keldo::cmp::builtin
{

class Clock_component : public Other_component
{
  public:
    explicit Clock_component(const Property_id_to_value_map* values = nullptr);
    ~Clock_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    // Answers "get_capabilities", "get" and "set" of REMOTE_PROCEDURE_CALL requests.
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override;

    // Builds and sends one tick message.
    void tick();

    static const std::string frequency_key;

  protected:
    // A frequency of zero or below (or NaN) has no period and throws Bad_property_value.
    bool initialize(const Component_context& context) override;
    Blocking_runnables create_blocking_runnables(const Component_context& context) override;

  private:
    std::string source_name_;
    prop::Double_property_definition_record frequency_;
    msg::Rpc_manager rpc_manager_;
};

} // namespace keldo::cmp::builtin
