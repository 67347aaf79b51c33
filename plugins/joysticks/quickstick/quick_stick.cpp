// QuickStick: turns a joystick or gamepad into pan / tilt / zoom commands.
// On every clock message it sends what the device did since the previous
// one (buttons pressed, axes moved); a sensor on "rumble" makes it rumble.
#include "quick_stick_controller.h"
#include "quick_stick_discoverer.h"
#include "quick_stick_properties.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/sdl2/joystick_list.h"
#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/ext/sdl2/sdl_joystick_grabber.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"

namespace keldo::cmp::plg::joysticks::quickstick
{

// The grabber is the shared centre: initialize() opens a device on it and attaches the controller
// to it, the blocking runnable is built on it, and "clk" messages have the controller turn its
// tables into a command. "rumble" goes the other way, straight to the grabber.
class Quick_stick final : public Plugin_component_implementation
{
  public:
    // The grabber is built from the context, so context_ has to stay declared before grabber_:
    // members are initialized in the order of declaration, not in that of this list.
    Quick_stick(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          context_(std::make_shared<ext::sdl2::SDL_context>(ext::sdl2::joystick_subsystems)),
          grabber_(std::make_shared<ext::sdl2::SDL_joystick_grabber>(context_)),
          branch_(prop::branch_property_definition(0))
    {
        // Comes before the groups are added, because they are added from these same members and
        // should find the given values in them. A null map leaves the members as constructed.
        if (values)
            read_values(*values);
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<prop::Use_similar_device>([&] { use_similar_.add_properties(*this); });
        builtin::add_property_group_by<Quick_stick_properties>([&] { properties_.add_properties(*this); });
    }

    static const Component_info& static_component_info()
    {
        // The names "clk" and "rumble" are compared in process_message_exclusive(), and "ptz" is
        // the pipe it sends on; a change here has to be made there too.
        static const Component_info info(
            quick_stick_type_name(),
            builtin::make_pipes(
                {{"clk", {message_type::base_type_safe()}, "clk", "Input sample clock/timer."},
                 {"rumble", {message_type::base_type_safe()}, "rumble", "Sensor for rumble activation."}}),
            builtin::make_pipes(
                {{"ptz", {message_type::base_type_safe()}, "ptz", "Pan/Tilt/Zoom output messages."}}),
            message_processing_policy::Exclusive, "QuickStick", "Joystick/Gamepad Controller.",
            {Component_keyword::ptz(), Component_keyword::control()},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><rect x=\"10\" y=\"35\" "
            "width=\"80\" height=\"40\" rx=\"20\" fill=\"none\" stroke=\"black\" stroke-width=\"5\"/><circle "
            "cx=\"32\" cy=\"55\" r=\"7\"/><circle cx=\"68\" cy=\"55\" r=\"7\"/></svg>");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Looks for the configured GUID first and turns to similar devices only when no listed device
    // has it.
    bool initialize(const Component_context&) override
    {
        auto& access = property_access();
        branch_.read_value(access);
        use_similar_.read(access);
        properties_.read(access);
        for (const auto& device : ext::sdl2::list_joysticks(*context_))
        {
            if (device.guid != properties_.guid)
                continue;
            // The first device with the GUID decides the result. If it cannot be opened, or its
            // button and axis counts differ from the configured ones, initialize fails without
            // trying a second device or a similar one.
            if (!grabber_->open(device))
                return false;
            return controller_.attach(grabber_, properties_);
        }
        // A setting without a value counts as off.
        if (use_similar_.value.value_or(false))
        {
            for (const auto& device : ext::sdl2::list_joysticks(*context_))
            {
                // Opening comes first because attach() compares the tables of the opened device.
                // Similar means just that the counts agree: a configuration with 12 buttons and 6
                // axes accepts any device that has 12 and 6. The first one that fits is taken, in
                // list order.
                if (!grabber_->open(device) || !controller_.attach(grabber_, properties_))
                    continue;
                KELDO_LOG(Warning,
                          make_log_message(format_two(
                              "Device with GUID '%s' not found, using similar device with GUID '%s'.",
                              properties_.guid, device.guid)));
                return true;
            }
        }
        KELDO_LOG(Error, make_log_message(format_string("Device with GUID '%s' not found.",
                                                        log::client_text(properties_.guid))));
        return false;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        // Works on the same grabber that the controller reads, which is why the controller locks
        // its tables.
        return {new ext::sdl2::Joystick_grabber_runnable(grabber_)};
    }

    // Messages on a pipe with another name are accepted and have no effect.
    bool process_message_exclusive(const std::string& pipe, const Input_message& message,
                                   const Delivery_record&) override
    {
        if (pipe == "clk")
        {
            builtin::Base_type_builder builder{std::string("0")};
            builder.set_source_id(instance_id());
            // build() returns false when nothing happened since the last clock, and the message
            // built so far is then dropped. An idle device therefore produces no output.
            if (controller_.build(*builder.container()))
                send_output_message(builder.make_output_message(), "ptz");
        }
        else if (pipe == "rumble")
        {
            const auto safe = message_cast<msg::Base_type_safe_message>(message);
            const auto container = safe->get_base_type_safe()->read();
            // Sensors with no double value or with several are passed over. If more than one
            // qualifies, each triggers its own rumble call, in the order of the container.
            for (const auto& sensor : container->sensors())
                if (sensor.doublevalue_size() == 1)
                    grabber_->rumble(static_cast<float>(sensor.doublevalue(0)), std::uint64_t{200});
        }
        return true;
    }

  private:
    // The pattern must hold exactly two %s and no other conversion, as the two texts are the only
    // arguments passed.
    static std::string format_two(const char* pattern, const std::string& first, const std::string& second)
    {
        // Two texts of at most 999 characters each.
        std::string text(2 * 1000 + std::char_traits<char>::length(pattern), '\0');
        // The buffer leaves room to spare: a pattern of 42 characters gives 2042 bytes, while two
        // texts of 999 need at most 1998 + 38 and the terminator. The substr() temporaries live
        // until the call has returned, so their c_str() pointers stay valid.
        const int written = std::snprintf(text.data(), text.size(), pattern, first.substr(0, 999).c_str(),
                                          second.substr(0, 999).c_str());
        // Cuts the unused zero bytes off the end; a negative result, a formatting error, gives an
        // empty text.
        text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
        return text;
    }

    // Values given at creation; a value that does not read ends the group's
    // reading, which keeps what it read and its defaults for the rest.
    void read_values(const Property_id_to_value_map& values)
    {
        // Each group gets its own try block, so a failure in one is logged under its name and the
        // next ones are still read. Since the constructor calls this, a malformed value does not
        // prevent creation.
        const auto guarded = [](const std::string& group, const auto& read)
        {
            try
            {
                read();
            }
            catch (const std::exception& e)
            {
                KELDO_LOG(Error, format_two("Could not get property values for '%s': %s", group, e.what()));
            }
        };
        // Cleared first, so a branch id that is missing or does not parse leaves the branch
        // without a value.
        branch_.set_value(std::nullopt);
        guarded(builtin::property_group_type_name<prop::Branch>(),
                [&]
                {
                    // Only the first stored value counts. "12" gives 12, while "abc" makes stoul
                    // throw, which guarded() logs.
                    const auto found = values.find(prop::branch_property_id());
                    if (found != values.end() && !found->second.values.empty())
                        branch_.set_value(
                            static_cast<std::uint32_t>(std::stoul(found->second.values.front())));
                });
        guarded(builtin::property_group_type_name<prop::Use_similar_device>(),
                [&] { use_similar_.read_values(values); });
        guarded(builtin::property_group_type_name<Quick_stick_properties>(),
                [&] { properties_.read_values(values); });
    }

    std::shared_ptr<ext::sdl2::SDL_context> context_;
    std::shared_ptr<ext::sdl2::SDL_joystick_grabber> grabber_;
    prop::Unsigned_property_definition_record branch_;
    prop::Use_similar_device use_similar_;
    Quick_stick_properties properties_;
    // Holds a share of grabber_ once attach() has been called.
    Quick_stick_controller controller_;
};

} // namespace keldo::cmp::plg::joysticks::quickstick

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::joysticks::quickstick::Quick_stick)
KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(
    keldo::cmp::plg::joysticks::quickstick::Quick_stick_discoverer_factory)
