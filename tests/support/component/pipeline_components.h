// Component types for pipelines in tests, registered with the component
// manager by type name: a source, a pass-through and a sink of numbered
// messages. Every type fails or dawdles in its life cycle as its properties
// say, and counts the calls it gets.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/man/component_manager.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::test
{

// "keldo::test::Source": output "output".
const std::string& source_type();
// "keldo::test::Pass_through": input "input" forwarded to output "output", one message at a time.
const std::string& pass_through_type();
// "keldo::test::Concurrent_pass_through": the pass-through with concurrent processing.
const std::string& concurrent_pass_through_type();
// "keldo::test::Sink": input "input", keeps what arrives, one message at a time.
const std::string& sink_type();
// "keldo::test::Concurrent_sink": the sink with concurrent processing.
const std::string& concurrent_sink_type();

// Registers the types once per process and keeps the component manager alive
// with them; returns the manager.
std::shared_ptr<cmp::man::Component_manager> register_pipeline_components();

class Numbered_message : public cmp::Message
{
  public:
    explicit Numbered_message(int number) : number_(number) {}

    // "test_number"; every test pipe accepts any type.
    const std::string& get_type() const override;
    int number() const { return number_; }

  private:
    int number_;
};

// Properties of every test type: "fail_initialize", "fail_start" (bool),
// "initialize_delay_ms", "start_delay_ms", "stop_delay_ms", "notify_delay_ms", "process_delay_ms",
// "stop_sends" (int: numbered messages 0, 1, ... sent on "output" as it stops), the secret
// text "password", and "change" (bool): a container message that arrives has its source id
// set to "changed" as a receiver changes it in place (cmp::msg::Own_container) before it is
// passed on; "note" (bool): a container message that arrives is read (its source id noted)
// and let go of, as a File Writer does.
class Pipeline_test_component : public cmp::Component
{
  public:
    explicit Pipeline_test_component(const cmp::Component_info& info);

    const cmp::Component_info& get_component_info() const override { return info_; }
    void pipeline_started() override;

    // Sends a new numbered message on "output".
    void emit(int number);
    // Sends a new container message with that source id on "output".
    void emit_container(const std::string& source_id);

    // What arrived on "input", in arrival order.
    std::vector<int> received() const;
    std::size_t received_count() const;
    // The source ids of the container messages that arrived, as they are
    // now (the component keeps the messages).
    std::vector<std::string> kept_source_ids() const;
    // With "note": the source ids of the container messages as they were
    // read on arrival; the component keeps none of the messages.
    std::vector<std::string> noted_source_ids() const;
    std::size_t noted_count() const;
    // How many changes were made on a copy.
    std::atomic<int> changed_copies{0};

    std::atomic<int> initialize_calls{0};
    std::atomic<int> start_calls{0};
    std::atomic<int> stop_calls{0};
    std::atomic<int> notify_calls{0};

  protected:
    bool initialize(const cmp::Component_context& context) override;
    bool start() override;
    bool stop() override;
    bool process_message(const std::string& pipe, const Input_message& message,
                         const cmp::Delivery_record& record) override;
    bool process_message_exclusive(const std::string& pipe, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    bool handle(const std::string& pipe, const Input_message& message);
    void sleep_for_property(const std::string& id) const;

    const cmp::Component_info& info_;
    mutable std::mutex received_mutex_;
    std::vector<int> received_;
    std::vector<Input_message> kept_;
    std::vector<std::string> noted_;
};

} // namespace keldo::test
