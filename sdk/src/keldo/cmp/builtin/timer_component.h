// A source that sends an empty message, a container with a data buffer, or a
// container with two sensors every interval, after an offset before the first.
#pragma once

#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace keldo::cmp::builtin
{

class Timer_component : public Other_component
{
  public:
    explicit Timer_component(const Property_id_to_value_map* values = nullptr);
    ~Timer_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    // Property keys.
    static const std::string interval_duration_key;
    static const std::string output_message_type_key;
    static const std::string payload_key;
    static const std::string offset_duration_key;

  protected:
    bool initialize(const Component_context& context) override;
    Blocking_runnables create_blocking_runnables(const Component_context& context) override;

  private:
    class Timer_runnable;
    void step(Timer_runnable& runnable);
    void send_container(bool with_sensors);

    double interval_ = 0.25;
    std::string output_message_type_ = "base_type_safe";
    std::uint32_t payload_ = 0;
    double offset_ = 0.0;
    // The offset is waited once in the life of the instance.
    std::once_flag offset_done_;
};

} // namespace keldo::cmp::builtin
