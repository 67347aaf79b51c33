// Samples A * sin(2pi * f * t + L) once for every message on its clock input,
// t being the seconds since the last start; RPC clients read and set A, f, L
// and the sensor's name and unit.
#pragma once

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/other_component.h"
#include "keldo/cmp/prop/property_definition_record.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

// Tags that name the generator's definitions in log lines.
struct Signal_generator_name
{
};
struct Signal_generator_unit
{
};
struct Signal_generator_frequency
{
};
struct Signal_generator_amplitude
{
};
struct Signal_generator_phase
{
};

class Signal_generator : public Other_component
{
  public:
    explicit Signal_generator(const Property_id_to_value_map* values = nullptr);
    ~Signal_generator() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    // Answers "get_capabilities", "get" and "set" of REMOTE_PROCEDURE_CALL requests.
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override;

  protected:
    bool initialize(const Component_context& context) override;
    // t restarts at 0.
    bool start() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    void sample();

    prop::Text_property_definition_record name_;
    prop::Text_property_definition_record unit_;
    prop::Double_property_definition_record frequency_;
    prop::Double_property_definition_record amplitude_;
    prop::Double_property_definition_record phase_;
    prop::Unsigned_property_definition_record branch_;
    // Nanoseconds of the steady clock.
    std::int64_t start_time_ = 0;
    msg::Rpc_manager rpc_manager_;
};

} // namespace keldo::cmp::builtin
