// A fixture plugin that sends, every "period_ms" after "delay_ms", the next
// container of a fixed cycle of PTZ commands: LEFT 0.3 with ZOOM_TELE 0.5;
// RIGHT 0.2 then LEFT 0.4; YAW 0.7 in Normalized units; Stop; ROLL 0.3.
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/Command.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/run/blocking_runnable.h"

#include <chrono>
#include <functional>

namespace keldo::test::plg
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using Orientation = pbc::commands::Orientation;

// Adapts a callback to Blocking_runnable: the base class gets the period, and each call of
// run_once() runs the callback. The callback must not be empty, since calling an empty
// std::function throws.
class Ticker : public keldo::run::Blocking_runnable
{
  public:
    Ticker(double period, std::function<void()> tick) : Blocking_runnable(period, run_at_once), tick_(std::move(tick))
    {
    }

  protected:
    void run_once() override { tick_(); }

  private:
    std::function<void()> tick_;
};

std::uint32_t unsigned_value(keldo::cmp::Property_access& properties, const std::string& key)
{
    // std::get throws when the property holds another type, so a property read here must be added
    // as std::uint32_t, as the constructor of Ptz_source does.
    return std::get<std::uint32_t>(properties.get_property(key)->get_value());
}

// Builds a new container with one command that holds the PTZ extension. The index may have any
// value, as only its remainder by 5 counts: 7 gives case 2, the YAW entry.
pbc::BaseType cycle_entry(std::uint32_t index)
{
    pbc::BaseType container;
    auto& ptz = *container.add_commands()->MutableExtension(pbc::commands::PTZ::ptzCommand);
    // Returns a pointer to the added entry, which the container owns, so that a case can set more
    // on it, as YAW does with its units.
    const auto orientation = [&](Orientation::OrientationType type, double quantity)
    {
        auto& entry = *ptz.add_orientation();
        entry.set_myorientation(type);
        entry.set_quantity(quantity);
        return &entry;
    };
    switch (index % 5)
    {
    case 0:
    {
        orientation(Orientation::LEFT, 0.3);
        auto& lens = *ptz.add_lens();
        lens.set_action(pbc::commands::Lens::ZOOM_TELE);
        lens.set_quantity(0.5);
        break;
    }
    case 1:
        orientation(Orientation::RIGHT, 0.2);
        orientation(Orientation::LEFT, 0.4);
        break;
    case 2:
        orientation(Orientation::YAW, 0.7)->mutable_units()->set_unitvalue(pbc::units::Unit::Normalized);
        break;
    case 3:
        // The stop entry also holds an orientation, so a receiver meets a movement and the stop
        // flag in the same command.
        orientation(Orientation::LEFT, 0.9);
        ptz.set_stop(true);
        break;
    default:
        orientation(Orientation::ROLL, 0.3);
        break;
    }
    return container;
}

} // namespace

class Ptz_source : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    Ptz_source(const keldo::cmp::plg::Plugin_callback_data& callbacks, const keldo::cmp::Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        keldo::cmp::plg::refuse_stored_values(values, static_component_info());
        add_property("delay_ms", keldo::cmp::plg::make_property("Delay", "Milliseconds before the first message.",
                                                                keldo::cmp::Property_value(std::uint32_t{0})));
        add_property("period_ms", keldo::cmp::plg::make_property("Period", "Milliseconds between messages.",
                                                                 std::uint32_t{200}));
    }

    static const keldo::cmp::Component_info& static_component_info()
    {
        static const keldo::cmp::Component_info info(
            "keldo::test::plg::Ptz_source", {},
            {{"output", keldo::cmp::Component_pipe(
                            keldo::cmp::Message_type_set({keldo::cmp::message_type::base_type_safe()}), "Output",
                            "PTZ commands.")}},
            keldo::cmp::message_processing_policy::Concurrent, "PTZ source", "Sends a cycle of PTZ commands.", {},
            "");
        return info;
    }
    const keldo::cmp::Component_info& get_component_info() const override { return static_component_info(); }

    std::vector<keldo::run::Runnable*> create_blocking_runnables(const keldo::cmp::Component_context&) override
    {
        // Each call starts the cycle again at LEFT 0.3 and counts the delay from now. Both fields
        // are set before the Ticker exists, since tick() reads them.
        sent_ = 0;
        first_ = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(unsigned_value(property_access(), "delay_ms"));
        // The divisor is a double, so 200 ms gives a period of 0.2; an integer division would give
        // 0. The callback holds "this", so the component must outlive the Ticker.
        return {new Ticker(unsigned_value(property_access(), "period_ms") / 1000.0, [this] { tick(); })};
    }

  private:
    void tick()
    {
        // Ticks before the delay has passed send nothing and leave the cycle where it is. With a
        // delay of 500 and ticks at 0, 200, 400 and 600 ms, LEFT 0.3 goes out at 600.
        if (std::chrono::steady_clock::now() < first_)
            return;
        auto container = std::make_shared<pbc::BaseType>(cycle_entry(sent_++));
        send_output_message(std::make_unique<keldo::cmp::msg::Base_type_safe_message>(
                                std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(container))),
                            "output");
    }

    std::uint32_t sent_ = 0;
    std::chrono::steady_clock::time_point first_;
};

} // namespace keldo::test::plg

KELDO_COMPONENT_PLUGIN(keldo::test::plg::Ptz_source)
