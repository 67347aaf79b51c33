// The motion model of the virtual pan-tilt-zoom camera: two orientation
// axes (yaw, pitch), two lens axes (field of view and a second lens axis),
// stored viewpoints, speed steps and named button actions, changed by PTZ
// commands and constraint-setting sensors and advanced once per period.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::cmp::plg::camera::model
{

enum class Constraint_type : std::int32_t
{
    continuous = 0, // out-of-range values fold back from the other end
    blocking = 1,   // out-of-range values are clamped
};

struct Camera_axis
{
    double value = 0.0;
    double velocity = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    double sensitivity = 1.0;
    Constraint_type constraint_type = Constraint_type::continuous;
};

struct Viewpoint
{
    std::array<Camera_axis, 2> orientation;
    std::array<Camera_axis, 2> lens;
};

enum class Button_action : std::int32_t
{
    reset = 0,
    store,
    next_viewpoint,
    previous_viewpoint,
    inc_speed_orientation,
    dec_speed_orientation,
    inc_speed_lens,
    dec_speed_lens,
    toggle_preserve_zoom,
    set_rectilinear_constraints,
    set_normalized_constraints,
    invert_speed_orientation_axis_0,
    invert_speed_orientation_axis_1,
    set_lens_blocking,
    set_lens_continuous,
    set_orientation_blocking,
    set_orientation_continuous,
};

class Camera_model_state
{
public:
    Camera_model_state();

    void set_default_sensitivity(double degrees) { default_sensitivity_ = degrees; }
    void set_rectilinear_constraints();
    void set_normalized_constraints();
    void add_viewpoints(std::size_t count);
    void spread_viewpoints();

    // Under the state mutex; keldo::Bad_cast_to from a sensor's index leaves
    // with what came before it applied.
    void handle_message(const keldo::pb::container::v1::BaseType& message);
    // One step under the state mutex.
    void advance();

    const std::array<Camera_axis, 2>& orientation() const { return orientation_; }
    const std::array<Camera_axis, 2>& lens() const { return lens_; }
    const std::vector<Viewpoint>& viewpoints() const { return viewpoints_; }
    std::uint64_t viewpoint_index() const { return viewpoint_index_; }
    double orientation_speed_step() const { return orientation_speed_step_; }
    double lens_speed_step() const { return lens_speed_step_; }
    bool preserve_zoom() const { return preserve_zoom_; }

private:
    void handle_ptz(const keldo::pb::container::v1::commands::PTZ& ptz);
    void apply_lens(const keldo::pb::container::v1::commands::Lens& lens);
    void apply_orientation(const keldo::pb::container::v1::commands::Orientation& orientation);
    void apply_button(const std::string& text);
    void apply_sensor(const keldo::pb::container::v1::sensors::Sensor& sensor);
    void apply_limits(const keldo::pb::container::v1::sensors::Sensor& sensor, Camera_axis& axis);
    void constrain_all();
    void recall(const Viewpoint& viewpoint);
    Viewpoint current() const;
    template <typename Change> void for_every_copy(Change change);

    std::array<Camera_axis, 2> orientation_;
    std::array<Camera_axis, 2> lens_;
    std::vector<Viewpoint> viewpoints_;
    std::mutex mutex_;
    std::uint64_t viewpoint_index_ = 0;
    // Degrees until the first rectilinear set-up turns them into radians.
    double orientation_speed_step_ = 0.1;
    double lens_speed_step_ = 0.1;
    bool speed_steps_in_radians_ = false;
    std::map<std::string, Button_action> button_actions_;
    double default_sensitivity_ = 1.0;
    bool preserve_zoom_ = false;
};

void constrain(Camera_axis& axis);

} // namespace keldo::cmp::plg::camera::model
