/*
 * Drives a Camera_model_state with protobuf messages and checks the yaw, pitch, zoom, limits and
 * viewpoints that result. The fixture prepares a state with eight spread viewpoints; its helpers
 * fill one shared message, and send() hands that message to the state and empties it for the next
 * step. Within a test, later expectations build on what earlier messages left in the state, so the
 * steps cannot be reordered freely. The state keeps its angles in radians, while sensors may bring
 * degrees.
 */
#include "camera_model_state.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace keldo::cmp::plg::camera::model;
namespace pbc = keldo::pb::container::v1;
namespace pbm = keldo::pb::container::v1::commands;
namespace pbs = keldo::pb::container::v1::sensors;
constexpr double pi = 3.141592653589793;

struct Initialized : ::testing::Test
{
    // Eight viewpoints spread over a full turn lie 2 * pi / 8 = pi / 4 apart in yaw, and the
    // expected angles in the tests rely on that spacing.
    Initialized()
    {
        state.set_rectilinear_constraints();
        state.add_viewpoints(8);
        state.spread_viewpoints();
    }

    // Each call adds another PTZ command to the pending message and returns a reference into it,
    // so the reference must be filled before send() clears the message.
    pbm::PTZ& ptz()
    {
        auto* c = message.add_commands();
        c->set_mytype(pbm::Command::PTZ);
        return *c->MutableExtension(pbm::PTZ::ptzCommand);
    }
    void send()
    {
        state.handle_message(message);
        message.Clear();
    }
    void button(const std::string& text)
    {
        ptz().add_buttonidpressed(text);
        send();
    }
    // The name picks the setting and the values are its arguments: for the orientation limits an
    // axis index, a minimum and a maximum.
    pbs::Sensor& sensor(const std::string& name, std::initializer_list<double> values, pbc::units::Unit::UnitType unit)
    {
        auto* s = message.add_sensors();
        s->set_name(name);
        s->mutable_units()->set_unitvalue(unit);
        s->set_structure(pbs::Sensor::VECTOR);
        for (double v : values)
            s->add_doublevalue(v);
        return *s;
    }

    Camera_model_state state;
    pbc::BaseType message;
};

TEST_F(Initialized, viewpoints_and_buttons)
{
    EXPECT_EQ(state.lens()[0].value, 1.0471975511965976);
    ASSERT_EQ(state.viewpoints().size(), 8u);
    button("NEXT_VIEWPOINT");
    EXPECT_EQ(state.viewpoint_index(), 1u);
    EXPECT_NEAR(state.orientation()[0].value, pi / 4, 1e-15);
    // Going back twice from 1 leads to 0 and then round to 7, whose yaw of 7 * pi / 4 is kept as
    // -pi / 4. The wider tolerance leaves room for rounding in the wrap.
    button("PREVIOUS_VIEWPOINT");
    button("PREVIOUS_VIEWPOINT");
    EXPECT_EQ(state.viewpoint_index(), 7u);
    EXPECT_NEAR(state.orientation()[0].value, -pi / 4, 1e-12);
    button("NOT_A_BUTTON");
    EXPECT_EQ(state.viewpoint_index(), 7u);
}

TEST_F(Initialized, absolute_and_relative_moves)
{
    auto& yaw = *ptz().add_orientation();
    yaw.set_myorientation(pbm::Orientation::YAW);
    // 4.0 rad lies beyond pi, so the state keeps 4.0 - 2 * pi = -2.2831853.
    yaw.set_quantity(4.0);
    yaw.set_offset(pbm::Orientation::ABSOLUTE_OFFSET);
    send();
    EXPECT_DOUBLE_EQ(state.orientation()[0].value, -2.2831853071795862);

    // LEFT without a quantity sets a velocity instead of a target; the yaw then turns by one
    // degree, pi / 180, at the next advance().
    ptz().add_orientation()->set_myorientation(pbm::Orientation::LEFT);
    send();
    EXPECT_EQ(state.orientation()[0].velocity, -1.0);
    const double after = state.orientation()[0].value;
    state.advance();
    EXPECT_NEAR(state.orientation()[0].value, after - pi / 180, 1e-15);
    // A stop field that is present but false must leave the motion alone; its value counts, not
    // its presence.
    ptz().set_stop(false);
    send();
    EXPECT_EQ(state.orientation()[0].velocity, -1.0);
    ptz().set_stop(true);
    send();
    EXPECT_EQ(state.orientation()[0].velocity, 0.0);

    auto& zoom = *ptz().add_lens();
    zoom.set_action(pbm::Lens::ZOOM);
    zoom.set_quantity(2.0);
    zoom.set_offset(pbm::Lens::ABSOLUTE_OFFSET);
    send();
    // Only about 0.094 rad lie between 2.0 and the upper limit of 120 degrees. Twelve steps go
    // past that, and the exact comparison shows that the value is held at the limit.
    for (int i = 0; i < 12; ++i)
    {
        ptz().add_lens()->set_action(pbm::Lens::ZOOM_WIDE);
        send();
    }
    EXPECT_EQ(state.lens()[0].value, 2.0943951023931953);
}

TEST_F(Initialized, presets_honour_preserve_zoom)
{
    auto& zoom = *ptz().add_lens();
    zoom.set_action(pbm::Lens::ZOOM);
    zoom.set_quantity(1.5);
    zoom.set_offset(pbm::Lens::ABSOLUTE_OFFSET);
    send();
    button("TOGGLE_PRESERVE_ZOOM");
    // Presets count from zero, so preset 2 stands at 2 * pi / 4. Going there would also change the
    // lens if the toggle were off; RESET restores the 60 degree zoom even with it on.
    ptz().add_preset()->set_value(2);
    send();
    EXPECT_NEAR(state.orientation()[0].value, pi / 2, 1e-15);
    EXPECT_EQ(state.lens()[0].value, 1.5);
    button("RESET");
    EXPECT_EQ(state.lens()[0].value, 1.0471975511965976);
}

TEST_F(Initialized, constraint_sensors)
{
    sensor("SET_ORIENTATION_CONSTRAINTS", {1, -45, 45}, pbc::units::Unit::Degree);
    send();
    EXPECT_DOUBLE_EQ(state.orientation()[1].minimum, -pi / 4);
    EXPECT_DOUBLE_EQ(state.orientation()[1].maximum, pi / 4);
    // Index 2 is past yaw (0) and pitch (1). Such a message is accepted without an exception and
    // leaves the pitch limits as they were.
    sensor("SET_ORIENTATION_CONSTRAINTS", {2, -10, 10}, pbc::units::Unit::Degree);
    send();
    EXPECT_DOUBLE_EQ(state.orientation()[1].maximum, pi / 4);
    sensor("SET_LENS_CONSTRAINT_TYPE", {0, 1}, pbc::units::Unit::Radian);
    send();
    EXPECT_EQ(state.lens()[0].constraint_type, Constraint_type::continuous);
    // Unlike the orientation limits, this value is stored as sent: 0.2 stays 0.2 although the unit
    // says degrees.
    sensor("ZOOM_LIMIT", {1, 0.2}, pbc::units::Unit::Degree);
    send();
    EXPECT_EQ(state.lens()[1].minimum, 0.2);
    // A fractional index fails the message; what came before it stays.
    sensor("SET_LENS_CONSTRAINT_TYPE", {0, 0}, pbc::units::Unit::Radian);
    sensor("SET_ORIENTATION_CONSTRAINTS", {0.5, -45, 45}, pbc::units::Unit::Degree);
    // Called directly because an exception would leave send() before its Clear(), and the refused
    // sensors would go out again with the next message.
    EXPECT_THROW(state.handle_message(message), keldo::Bad_cast_to);
    message.Clear();
    EXPECT_EQ(state.lens()[0].constraint_type, Constraint_type::blocking);
    // The state's mutex was released.
    state.advance();
}

TEST_F(Initialized, rectilinear_set_up_again_keeps_the_speed_steps)
{
    EXPECT_DOUBLE_EQ(state.orientation_speed_step(), 0.0017453292519943296);
    // The second set-up adds eight viewpoints to the eight of the fixture and spreads all of them
    // again, hence the spacing of 2 * pi / 16 = pi / 8. The speed steps stay at a tenth of a
    // degree, pi / 1800.
    button("SET_RECTILINEAR_CONSTRAINTS");
    EXPECT_DOUBLE_EQ(state.orientation_speed_step(), 0.0017453292519943296);
    EXPECT_DOUBLE_EQ(state.lens_speed_step(), 0.0017453292519943296);
    ASSERT_EQ(state.viewpoints().size(), 16u);
    EXPECT_NEAR(state.viewpoints()[1].orientation[0].value - state.viewpoints()[0].orientation[0].value, pi / 8,
                1e-15);
    // One press takes the sensitivity from 1 to 1.1 degrees, in the stored viewpoints as well as
    // in the current orientation.
    button("INC_SPEED_ORIENTATION");
    EXPECT_DOUBLE_EQ(state.orientation()[0].sensitivity, pi / 180 + 0.0017453292519943296);
    EXPECT_DOUBLE_EQ(state.viewpoints()[3].orientation[1].sensitivity, pi / 180 + 0.0017453292519943296);
}

} // namespace
