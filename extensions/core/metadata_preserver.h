// Metadata Preserver: sends each input message into a processing chain on
// "pre" while it keeps a copy of the message's metadata, and writes that
// metadata into the chain's result that comes back on "post" before it
// forwards the result on "output". A failing chain reports on "fail". The
// n-th "post" or "fail" message belongs to the n-th accepted input.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/log/log_throttle.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <memory>

namespace keldo::xtn::core
{

class Metadata_preserver_component final : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();

    explicit Metadata_preserver_component(const cmp::Property_id_to_value_map* values);

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    bool initialize(const cmp::Component_context& context) override;
    bool stop() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    using Preserved_metadata = std::shared_ptr<keldo::pb::container::v1::BaseType>;
    using Ring = boost::lockfree::spsc_queue<Preserved_metadata>;

    bool on_input(const Input_message& message);
    bool on_post(const Input_message& message);
    bool on_fail();
    void log_throttled(const char* text);

    std::unique_ptr<Ring> ring_;
    log::Log_throttle throttle_;
};

} // namespace keldo::xtn::core
