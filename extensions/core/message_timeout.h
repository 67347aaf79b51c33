// Message Timeout: sends a "TIMEOUT" sensor message once a second while no
// input message has arrived for the configured number of seconds.
#pragma once

#include "keldo/cmp/component.h"

#include <atomic>
#include <cstdint>

namespace keldo::xtn::core
{

class Message_timeout_component final : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();

    explicit Message_timeout_component(const cmp::Property_id_to_value_map* values);
    ~Message_timeout_component() override;

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

    // One second of the watch: counts it, and sends TIMEOUT once the count
    // reaches the timeout.
    void tick();

  protected:
    bool initialize(const cmp::Component_context& context) override;
    Blocking_runnables create_blocking_runnables(const cmp::Component_context& context) override;
    bool start() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    std::uint32_t timeout_seconds_ = 30;
    // Written by the tick's thread and the delivering thread.
    std::atomic<std::uint32_t> ticks_without_input_{0};
};

} // namespace keldo::xtn::core
