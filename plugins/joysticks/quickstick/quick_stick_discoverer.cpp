/*
 * Turns the joysticks that SDL lists into device entries for the collector. For each one, discover
 * fills a new property container, opens the device with a grabber, copies the button and axis
 * names out of its tables and lets Quick_stick_properties register them. The container and an
 * information text then go into one message. Axis names become roles through default_axis_role, so
 * a found device starts with a usable mapping.
 */
#include "quick_stick_discoverer.h"

#include "quick_stick_properties.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/sdl2/joystick_list.h"
#include "keldo/ext/sdl2/sdl_joystick_grabber.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <sstream>

namespace keldo::cmp::plg::joysticks::quickstick
{

// Matches case-sensitive parts of the name, and the first match wins. "rightx" gives Horizontal
// and "lefty" gives Zoom; "righttrigger" holds neither "x" nor "y", so it falls through the stick
// tests and reaches Zoom_in.
int default_axis_role(const std::string& axis_name)
{
    const auto has = [&](const char* part) { return axis_name.find(part) != std::string::npos; };
    if (has("right") && has("x"))
        return Horizontal;
    if (has("right") && has("y"))
        return Vertical;
    if (has("left") && has("y"))
        return Zoom;
    if (has("left") && has("x"))
        return Disabled;
    if (has("trigger") && has("right"))
        return Zoom_in;
    if (has("trigger") && has("left"))
        return Zoom_out;
    return Disabled;
}

std::string Quick_stick_discoverer::name() const
{
    return "keldo::cmp::plg::joysticks::quickstick::Quick_stick_discoverer";
}

namespace
{

std::string information_text(const ext::sdl2::Joystick_info& device,
                             const ext::sdl2::SDL_joystick_grabber& grabber)
{
    std::ostringstream text;
    text
        << device.name << " info\n"
        << device.guid << "\n"
        << "nr axis         : " << grabber.axis_count() << "\n"
        << "nr pads         : " << grabber.hat_count() << "\n"
        << "nr balls        : " << grabber.ball_count() << "\n"
        << "nr buttons      : " << grabber.button_count() << "\n"
        << "\n"
        << "game controller : " << (grabber.is_game_controller() ? 1 : 0) << "\n"
        << "rumble/vibration: " << (grabber.rumble_supported() ? 1 : 0) << "\n"
        << "\n"
        << "All buttons that are assigned stop or STOP will be transformed into a PTZ stop command, and will "
           "therefor no longer be send as a stop button. \n"
        << "Confirmed support \n"
        << "Sony       dualshock 3 [Linux]\n"
        << "Logitech   F310          [Linux]\n"
        << "\n";
    return text.str();
}

} // namespace

void Quick_stick_discoverer::discover(const Collector& collector)
{
    // One context serves the listing and the grabbers of the whole scan.
    const auto context = std::make_shared<ext::sdl2::SDL_context>(ext::sdl2::joystick_subsystems);
    for (const auto& device : ext::sdl2::list_joysticks(*context))
    {
        Simple_property_container properties;
        add_base_properties(properties, "QS::" + device.name);
        builtin::add_property_group<prop::Branch>(properties, prop::branch_property_definition(0));
        prop::Use_similar_device use_similar;
        // An explicit false registers the property with a value; left unset, it would be
        // registered without one.
        use_similar.value = false;
        use_similar.add_properties(properties);

        ext::sdl2::SDL_joystick_grabber grabber(context);
        grabber.open(device);
        Quick_stick_properties stick;
        stick.guid = device.guid;
        {
            // The tables are locked just while the names are copied; the block ends the lock
            // before the grabber is queried again for the information text.
            const auto tables = grabber.lock_tables();
            for (const auto& button : grabber.buttons())
                stick.buttons.push_back(button.name);
            for (const auto& axis : grabber.axes())
                stick.axes.push_back({axis.name, default_axis_role(axis.name)});
        }
        // Mode and dead zone were not set above, so they are registered with the struct's
        // defaults, Independent_axis and 0.1.
        stick.add_properties(properties);

        auto message = make_discovered_device_message(quick_stick_type_name(), device.guid, name(),
                                                      information_text(device, grabber), properties);
        // The collector receives shared ownership, so the message outlives this pass of the loop.
        collector(std::make_shared<Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>(
            std::move(message)));
    }
}

std::vector<std::shared_ptr<res::Discoverer>> Quick_stick_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Quick_stick_discoverer>()};
}

} // namespace keldo::cmp::plg::joysticks::quickstick
