// The Camera Model: a virtual pan-tilt-zoom camera without a device. PTZ
// commands and constraint sensors on "in" move it; at a fixed rate it
// publishes its yaw, pitch and field of view as one absolute PTZ command on
// "out".
#include "camera_model.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <algorithm>
#include <cmath>

namespace keldo::cmp::plg::camera::model
{
namespace
{
namespace pbm = keldo::pb::container::v1::commands;

// The adjacent raw literals join into one string. The space that ends the first piece separates
// the height attribute from viewBox, so it must stay.
const char* const icon =
    R"(<?xml version="1.0" encoding="UTF-8"?><svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" )"
    R"(viewBox="0 0 64 64" fill="#ffffff"><path d="M14 18c0-7 8-12 18-12s18 5 18 12v4H14z"/>)"
    R"(<path d="M18 26h4v3h-4zm8 0h4v3h-4zm8 0h4v3h-4zm8 0h4v3h-4z"/>)"
    R"(<path d="M16 33h32v16H16zm4 4v8h24v-8z"/><path d="M22 52h20l4 6H18z"/></svg>)";
} // namespace

// The two property groups are added in separate try blocks: if one throws a standard exception, it
// is logged and the other is still attempted, and construction goes on.
Camera_model::Camera_model(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
    : Plugin_component_implementation(callbacks)
{
    refuse_stored_values(values, static_component_info());
    try
    {
        const auto branch = prop::branch_property_definition(0);
        add_property(branch.id(), branch.create_property());
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format_string("Could not create properties for '%s'", "keldo::cmp::prop::Branch") + ": " +
                             e.what());
    }
    try
    {
        // properties_ still holds its initial values here, so the properties start at a frequency
        // of 5.0 and a sensitivity of 1.0.
        add_property("frequency", prop::make_double_property(Message_text("Frequency"), Message_text("Frequency."),
                                                             properties_.frequency));
        add_property("default_sensitivity",
                     prop::make_double_property(Message_text("Default Sensitivity"),
                                                Message_text("Default sensitivity in degrees."),
                                                properties_.default_sensitivity));
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error,
                  format_string("Could not create properties for '%s'",
                                "keldo::cmp::plg::camera::model::Camera_model_properties") +
                      ": " + e.what());
    }
}

const Component_info& Camera_model::static_component_info()
{
    // Built once on the first call; get_component_info returns this same object. The pipe name
    // "out" is repeated in publish and must match it.
    static const Component_info info(
        "keldo::cmp::plg::camera::model::Camera_model",
        {{"in", Component_pipe(Message_type_set({"base_type_safe"}), "Input", "Input.")}},
        {{"out", Component_pipe(Message_type_set({"base_type_safe"}), "Output", "Output.")}},
        message_processing_policy::Exclusive, "Camera Model", "The Camera model", {Component_keyword::ptz()}, icon);
    return info;
}

// The order matters: the sensitivity must be set before the constraints, which turn it into a step
// per axis, and the constraints before the viewpoints, which copy the axes and are then spread
// over the yaw range.
bool Camera_model::initialize(const Component_context&)
{
    Property_access& properties = property_access();
    // A missing branch property is tolerated and leaves branch_ as it was.
    if (const auto branch = properties.find_property(prop::branch_property_id()))
        branch_ = prop::value_as_unsigned(*branch);
    properties_.frequency = prop::read_double(properties, "frequency");
    properties_.default_sensitivity = prop::read_double(properties, "default_sensitivity");
    state_.set_default_sensitivity(properties_.default_sensitivity);
    state_.set_rectilinear_constraints();
    state_.add_viewpoints(8);
    state_.spread_viewpoints();
    return true;
}

// The period is worked out once, when the runnable is created, so initialize must have read the
// frequency before. A frequency of 5 gives 0.2 s, and 0 is raised to 0.01 and gives 100 s. The
// lambda captures this, so the component must outlive the runnable.
std::vector<run::Runnable*> Camera_model::create_blocking_runnables(const Component_context&)
{
    return {new run::Simple_blocking_runnable([this] { publish(); }, publication_period(properties_.frequency))};
}

// Moves the model by one step and then reports the result, so speeds are per publication: at the
// default 5 per second, a velocity of 1 with a sensitivity of one degree turns the camera 5
// degrees per second.
void Camera_model::publish()
{
    // Held to the end of the method, so the step, the reads of the state and the send all happen
    // under one processing lock.
    const auto lock = lock_processing_shared();
    state_.advance();
    cmp::builtin::Base_type_builder builder("0");
    builder.set_source_id(instance_id());
    auto* command = builder.container()->add_commands();
    command->set_mytype(pbm::Command::PTZ);
    auto* ptz = command->MutableExtension(pbm::PTZ::ptzCommand);
    // Adds one absolute orientation in radians to the command. The new entry belongs to the
    // protobuf message, so the raw pointers need no delete.
    const auto orient = [ptz](pbm::Orientation::OrientationType type, double value) {
        auto* o = ptz->add_orientation();
        o->set_myorientation(type);
        o->mutable_units()->set_unitvalue(keldo::pb::container::v1::units::Unit::Radian);
        o->set_quantity(value);
        o->set_offset(pbm::Orientation::ABSOLUTE_OFFSET);
    };
    // Index 0 of the orientation axes is yaw and index 1 is pitch, the same order that
    // apply_orientation uses.
    orient(pbm::Orientation::YAW, state_.orientation()[0].value);
    orient(pbm::Orientation::PITCH, state_.orientation()[1].value);
    // Only the first lens axis is published; the second exists in the state but isn't sent.
    auto* lens = ptz->add_lens();
    lens->set_action(pbm::Lens::ZOOM);
    lens->mutable_units()->set_unitvalue(keldo::pb::container::v1::units::Unit::Radian);
    lens->set_quantity(state_.lens()[0].value);
    lens->set_offset(pbm::Lens::ABSOLUTE_OFFSET);
    send_output_message(builder.make_output_message(), "out");
}

// Changes the state only. The effect becomes visible with the next publish, so several messages
// within one period show up as a single combined position.
bool Camera_model::process_message_exclusive(const std::string&, const Input_message& message,
                                             const Delivery_record&)
{
    const auto container = message_cast<msg::Base_type_safe_message>(message);
    const auto input = container->get_base_type_safe()->read();
    state_.handle_message(*input);
    return true;
}

} // namespace keldo::cmp::plg::camera::model

// Stands outside the namespace, hence the fully qualified class name.
KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::camera::model::Camera_model)
