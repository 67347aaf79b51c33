// Xbox Controller: five times a second reads an Xbox-compatible controller
// (through keldo::ext::xinput) and sends its stick deflections, triggers,
// newly pressed buttons and the stop after the sticks return as PTZ commands.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/xinput/xinput.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/ptz_command_builder.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <cstdlib>

namespace keldo::cmp::plg::xboxctrl
{

namespace pbc = keldo::pb::container::v1;

// The component's own setting: add_properties publishes the field and read fetches it back, so
// both must use the same key, "gamepad_index".
struct Xboxctrl_properties
{
    void add_properties(Property_owner& owner) const
    {
        owner.add_property("gamepad_index",
                           prop::make_unsigned_property("Gamepad Index",
                                                        "The gamepad index of the connected Xbox controller.",
                                                        gamepad_index));
    }
    void read(const Property_access& properties)
    {
        gamepad_index = prop::read_unsigned(properties, "gamepad_index");
    }

    // XInput numbers its controllers from 0 to 3, so the default is the first one.
    std::uint32_t gamepad_index = 0;
};

// XInput's published default dead zones and trigger threshold.
constexpr int left_stick_dead_zone = 7849;
constexpr int right_stick_dead_zone = 8689;
// Compared with >, so a trigger value of 30 is still ignored, while 31 is sent as 31/255, about
// 0.12.
constexpr int trigger_threshold = 30;

// The constructor publishes the properties, initialize copies the gamepad index, and the blocking
// runnable then calls poll. Each poll compares the pad with the buttons' last readings and with
// moving_ to find new presses and the return of the sticks.
class Xboxctrl final : public Plugin_component_implementation
{
  public:
    Xboxctrl(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<Xboxctrl_properties>([&] { properties_.add_properties(*this); });
        init_buttons();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::xboxctrl::Xboxctrl", {},
            builtin::make_pipes({{"output",
                                  {message_type::base_type_safe()},
                                  "Output",
                                  "Messages with PTZ commands from the Xbox controller."}}),
            2, "Xbox Controller",
            "The Xbox Controller captures control inputs from a connected Xbox compatible controller and "
            "outputs "
            "these as PTZ commands.\nThis allows the controller to be used for controlling PTZ capable "
            "cameras.",
            {Component_keyword("xbox", "Xbox")},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><path d=\"M20 35 h60 a15 15 0 "
            "0 1 "
            "15 15 v10 a15 15 0 0 1 -28 7 h-34 a15 15 0 0 1 -28 -7 v-10 a15 15 0 0 1 15 -15 z\" "
            "fill=\"none\" "
            "stroke=\"black\" stroke-width=\"5\"/><text x=\"50\" y=\"58\" font-size=\"16\" "
            "text-anchor=\"middle\">X</text></svg>");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // The properties are read only here, so poll keeps using index_ as copied now. A missing
    // controller gives just a warning: the component still starts, and poll asks for the state
    // anew each time.
    bool initialize(const Component_context&) override
    {
        branch_.read_value(property_access());
        properties_.read(property_access());
        index_ = properties_.gamepad_index;
        ext::xinput::State state;
        if (ext::xinput::get_state(index_, state) == ext::xinput::success)
            KELDO_LOG(Debug, "Xbox controller connected at index: " + std::to_string(index_));
        else
            KELDO_LOG(Warning, "Xbox controller not found at index: " + std::to_string(index_));
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        // The lambda captures this, so the component has to outlive the runnable.
        return {new run::Simple_blocking_runnable([this] { poll(); }, 0.2)};
    }

  private:
    // One button with its readings from the last two polls; a new press is current without
    // previous.
    struct Button_entry
    {
        bool previous = false;
        bool current = false;
        std::string name;
        std::uint16_t mask;
    };

    // The names are what the PTZ command carries for a press, so changing one changes what
    // receivers see.
    void init_buttons()
    {
        namespace button = ext::xinput::button;
        buttons_ = {{false, false, "A", button::a},
                    {false, false, "B", button::b},
                    {false, false, "X", button::x},
                    {false, false, "Y", button::y},
                    {false, false, "DPAD_DOWN", button::dpad_down},
                    {false, false, "DPAD_LEFT", button::dpad_left},
                    {false, false, "DPAD_UP", button::dpad_up},
                    {false, false, "DPAD_RIGHT", button::dpad_right},
                    {false, false, "START", button::start},
                    {false, false, "BACK", button::back},
                    {false, false, "LEFT_THUMB", button::left_thumb},
                    {false, false, "RIGHT_THUMB", button::right_thumb},
                    {false, false, "LEFT_SHOULDER", button::left_shoulder},
                    {false, false, "RIGHT_SHOULDER", button::right_shoulder}};
    }

    // Magnitudes in int: |-32768| is 32768.
    static bool outside(std::int16_t x, std::int16_t y, int dead_zone)
    {
        // Each axis is tested alone, which makes the dead zone a square. The comparison is strict:
        // with a dead zone of 7849, a deflection of 7849 still counts as rest.
        return std::abs(static_cast<int>(x)) > dead_zone || std::abs(static_cast<int>(y)) > dead_zone;
    }

    static double stick_quantity(std::int16_t value)
    {
        // -32768 gives 1.0, 16384 gives 0.5 and 32767 just under 1. The dead zone is not
        // subtracted, so an axis leaving the left stick's zone starts at about 0.24.
        return static_cast<double>(static_cast<float>(std::abs(static_cast<int>(value))) / 32768.0f);
    }

    // Adds both axes, even if only one is outside the dead zone: x 16384 with y -100 gives RIGHT
    // 0.5 and DOWN 0.003. An axis at 0 counts as RIGHT or UP with quantity 0.
    static void add_stick(pbc::commands::PTZ& ptz, std::int16_t x, std::int16_t y)
    {
        keldo::pb::container::add_relative_orientation(
            ptz, x >= 0 ? pbc::commands::Orientation::RIGHT : pbc::commands::Orientation::LEFT,
            stick_quantity(x));
        keldo::pb::container::add_relative_orientation(
            ptz, y >= 0 ? pbc::commands::Orientation::UP : pbc::commands::Orientation::DOWN,
            stick_quantity(y));
    }

    void poll()
    {
        ext::xinput::State state;
        ext::xinput::get_state(index_, state);
        last_state_ = state;
        const auto& pad = state.gamepad;
        for (auto& entry : buttons_)
        {
            // previous has to take the old reading before current is overwritten, or no press
            // would be seen.
            entry.previous = entry.current;
            entry.current = (pad.buttons & entry.mask) != 0;
        }
        builtin::Base_type_builder builder{std::string("0")};
        builder.set_source_id(instance_id());
        auto& container = *builder.container();
        auto& command = *container.add_commands();
        command.set_mytype(pbc::commands::Command::PTZ);
        pbc::commands::PTZ* ptz = nullptr;
        // Creates the PTZ extension on first use, so a non-null ptz at the end means that
        // something was added. An idle poll builds the message frame but sends nothing.
        const auto the_ptz = [&]() -> pbc::commands::PTZ&
        {
            if (!ptz)
                ptz = command.MutableExtension(pbc::commands::PTZ::ptzCommand);
            return *ptz;
        };
        const bool left_out = outside(pad.thumb_lx, pad.thumb_ly, left_stick_dead_zone);
        const bool right_out = outside(pad.thumb_rx, pad.thumb_ry, right_stick_dead_zone);
        // A stick held out is sent again in each poll, and moving_ remembers that a stop is due.
        if (left_out)
        {
            add_stick(the_ptz(), pad.thumb_lx, pad.thumb_ly);
            moving_ = true;
        }
        if (right_out)
        {
            add_stick(the_ptz(), pad.thumb_rx, pad.thumb_ry);
            moving_ = true;
        }
        if (pad.left_trigger > trigger_threshold)
            keldo::pb::container::add_relative_lens(the_ptz(), pbc::commands::Lens::ZOOM_TELE,
                                                    static_cast<double>(pad.left_trigger / 255.0f));
        if (pad.right_trigger > trigger_threshold)
            keldo::pb::container::add_relative_lens(the_ptz(), pbc::commands::Lens::ZOOM_WIDE,
                                                    static_cast<double>(pad.right_trigger / 255.0f));
        // Only the change from up to down counts: a button held for five polls is reported once,
        // and again only after a poll has seen it released.
        for (const auto& entry : buttons_)
            if (entry.current && !entry.previous)
                the_ptz().add_buttonidpressed(entry.name);
        // The stop is sent once, in the first poll with both sticks at rest: x 20000 gives RIGHT
        // 0.61, the next, centred poll gives the stop, and the one after that nothing. Triggers do
        // not set moving_, so on their own they lead to no stop.
        if (!left_out && !right_out && moving_)
        {
            the_ptz().set_stop(true);
            moving_ = false;
        }
        if (ptz)
            send_output_message(builder.make_output_message(), "output");
    }

    prop::Unsigned_property_definition_record branch_;
    Xboxctrl_properties properties_;
    std::uint32_t index_ = 0;
    ext::xinput::State last_state_;
    std::vector<Button_entry> buttons_;
    // True from a stick's deflection until the stop has been added.
    bool moving_ = false;
};

} // namespace keldo::cmp::plg::xboxctrl

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::xboxctrl::Xboxctrl)
