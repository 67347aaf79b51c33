/*
 * Tests the camera model as a loaded plugin: its description and default properties, the period it
 * derives from a frequency, and the messages it publishes while running. The running test follows
 * the life of a component, from setting properties through initialising and starting to stopping,
 * with the outputs recorded from before the start. A button message sent to the input must show up
 * in a later publication, which ties the input path to the periodic output.
 */
#include "camera_model.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/component/running_component.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace keldo;
using namespace keldo::test;
namespace pbc = keldo::pb::container::v1;
namespace pbm = keldo::pb::container::v1::commands;
constexpr double pi = 3.141592653589793;

// The cast is unchecked, so the message must be a Base_type_safe_message, and its container must
// hold at least one command with the PTZ extension.
const pbm::PTZ& ptz_of(const cmp::Component::Input_message& message)
{
    const auto& base =
        *std::static_pointer_cast<const cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
    return base.commands(0).GetExtension(pbm::PTZ::ptzCommand);
}

TEST(Camera_model, periods)
{
    using keldo::cmp::plg::camera::model::publication_period;
    EXPECT_DOUBLE_EQ(publication_period(5.0), 0.2);
    EXPECT_DOUBLE_EQ(publication_period(0.5), 2.0);
    // A frequency of zero, a negative one and NaN have no usable reciprocal; they give a period of
    // 100 seconds instead of an endless or negative wait.
    EXPECT_DOUBLE_EQ(publication_period(0.0), 100.0);
    EXPECT_DOUBLE_EQ(publication_period(-3.0), 100.0);
    EXPECT_DOUBLE_EQ(publication_period(std::nan("")), 100.0);
}

TEST(Camera_model, description_properties_and_refused_values)
{
    auto model = create_plugin("camera_model", "cm");
    const auto& info = model->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::camera::model::Camera_model");
    EXPECT_EQ(info.input_pipes().begin()->first, "in");
    EXPECT_EQ(info.output_pipes().begin()->first, "out");
    EXPECT_EQ(std::get<double>(model->properties().get_property("frequency")->get_value()), 5.0);
    EXPECT_EQ(std::get<double>(model->properties().get_property("default_sensitivity")->get_value()), 1.0);
    EXPECT_NE(model->properties().find_property("branch"), nullptr);
    const auto values = stored_component_values({});
    try
    {
        create_plugin("camera_model", "cm", &values);
        // Reached only when the construction did not throw; FAIL() then ends the test. The
        // exception type alone is not enough, as its text must also name the component.
        FAIL() << "constructed from properties";
    }
    catch (const cmp::Component_construction_from_properties_not_supported& e)
    {
        EXPECT_NE(std::string(e.what()).find("Camera Model"), std::string::npos);
    }
}

TEST(Camera_model, publishes_the_state_and_follows_buttons)
{
    auto model = create_plugin("camera_model", "cm");
    // Set before the component is initialised. At 20 per second a publication is due each 0.05 s,
    // so the waits below end soon and the 30 seconds serve only as an upper bound.
    set_value(*model, "frequency", 20.0);
    Component_outputs outputs(*model);
    ASSERT_TRUE(model->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(model->start_component());
    ASSERT_TRUE(wait_until([&] { return outputs.count() >= 1; }, std::chrono::seconds(30)));
    // The first publication shows the untouched state: yaw 0 and a zoom of pi / 3, which is 60
    // degrees. Orientation 0 is yaw and orientation 1 is pitch.
    const auto& first = ptz_of(outputs.on("out").at(0));
    ASSERT_EQ(first.orientation_size(), 2);
    ASSERT_EQ(first.lens_size(), 1);
    EXPECT_EQ(first.orientation(0).myorientation(), pbm::Orientation::YAW);
    EXPECT_EQ(first.orientation(0).quantity(), 0.0);
    EXPECT_EQ(first.orientation(0).offset(), pbm::Orientation::ABSOLUTE_OFFSET);
    EXPECT_EQ(first.orientation(0).units().unitvalue(), pbc::units::Unit::Radian);
    EXPECT_EQ(first.orientation(1).myorientation(), pbm::Orientation::PITCH);
    EXPECT_EQ(first.lens(0).action(), pbm::Lens::ZOOM);
    EXPECT_EQ(first.lens(0).quantity(), 1.0471975511965976);

    auto base = std::make_shared<cmp::msg::Base_type>();
    auto* command = base->add_commands();
    command->set_mytype(pbm::Command::PTZ);
    command->MutableExtension(pbm::PTZ::ptzCommand)->add_buttonidpressed("NEXT_VIEWPOINT");
    EXPECT_TRUE(model->receive(
        "in", std::make_shared<cmp::msg::Base_type_safe_message>(std::make_shared<cmp::msg::Base_type_safe>(base)),
        {"up"}));
    // Counted after receive() has returned, so that the wait needs one more publication and the
    // last message is judged, not one recorded before the button.
    const std::size_t seen = outputs.count();
    ASSERT_TRUE(wait_until([&] { return outputs.count() >= seen + 1; }, std::chrono::seconds(30)));
    EXPECT_NEAR(ptz_of(outputs.on("out").back()).orientation(0).quantity(), pi / 4, 1e-15);

    // The same container in the other message class: the content would be valid, but the input
    // takes only the class with the guarded container and answers false.
    const auto other = std::make_shared<cmp::msg::Base_type_message>(base);
    EXPECT_FALSE(model->receive("in", other, {"up"})); // the host reports the failed down-cast
    model->stop_component();
}

} // namespace
