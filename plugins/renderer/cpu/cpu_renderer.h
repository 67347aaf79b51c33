// The CPU Renderer component (see cpu_renderer.cpp).
#pragma once

#include "camera_chain.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/prj/model/setup.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg::renderer::cpu
{

// Holds the whole state of the component: the output size, the setup, messages kept by text key
// and one Camera_chain per key.
class Cpu_renderer final : public Plugin_component_implementation
{
  public:
    Cpu_renderer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values);

    static const Component_info& static_component_info();
    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override;
    // Like stop(), this only reports success. Neither touches setup_, pending_messages_ or
    // camera_chains_, so their contents outlast a stop and a new start.
    bool start() override { return true; }
    bool stop() override { return true; }
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

    std::int32_t output_width() const { return output_width_; }
    std::int32_t output_height() const { return output_height_; }
    // Hands out the live map, not a copy: the reference is valid only while the component exists,
    // and later changes show through it.
    const std::map<std::string, Camera_chain>& camera_chains() const { return camera_chains_; }

  private:
    template <typename Record> void add_shared(const Record& record, const char* group);
    bool render(const std::string& input_pipe_id, const Input_message& message);

    std::string output_stream_index_;
    std::uint32_t branch_ = 0;
    std::string setup_file_;
    // Both sides start at 1024, which the getters return until a member function stores another
    // size.
    std::int32_t output_width_ = 1024;
    std::int32_t output_height_ = 1024;
    // Null until a setup is assigned.
    std::unique_ptr<prj::model::Setup> setup_;
    std::map<std::string, Input_message> pending_messages_;
    std::map<std::string, Camera_chain> camera_chains_;
};

} // namespace keldo::cmp::plg::renderer::cpu
