// The Camera Model component (see camera_model.cpp).
#pragma once

#include "camera_model_state.h"

#include "keldo/cmp/plg/plugin_component_implementation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace keldo::cmp::plg::camera::model
{

struct Camera_model_properties
{
    double frequency = 5.0;
    double default_sensitivity = 1.0;
};

// The publication period in seconds: 1 / max(frequency, 0.01), 100 s for a
// frequency that is not a number.
inline double publication_period(double frequency)
{
    // std::max keeps its first argument for a NaN: the floor comes first.
    return 1.0 / std::max(0.01, std::isnan(frequency) ? 0.01 : frequency);
}

class Camera_model final : public Plugin_component_implementation
{
  public:
    Camera_model(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values);

    static const Component_info& static_component_info();
    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override;
    std::vector<run::Runnable*> create_blocking_runnables(const Component_context& context) override;
    bool start() override { return true; }
    bool stop() override { return true; }
    void pipeline_started() override {}
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

    void publish();

  private:
    Camera_model_state state_;
    std::uint32_t branch_ = 0;
    Camera_model_properties properties_;
};

} // namespace keldo::cmp::plg::camera::model
