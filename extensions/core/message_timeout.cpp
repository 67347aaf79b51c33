/*
 * Watches for silence on the input by counting ticks between messages. The runnable made in
 * create_blocking_runnables calls tick once a second, which raises an atomic counter and sends a
 * signal on "output" when the counter reaches the limit. An arriving message sets the counter back
 * to zero and goes no further. The limit is read in initialize, so that step has to come before
 * the ticks for the configured value to apply.
 */
#include "message_timeout.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/run/simple_blocking_runnable.h"

namespace keldo::xtn::core
{

namespace
{
namespace pbc = keldo::pb::container::v1;
const std::string timeout_key = "timeout_id";
} // namespace

const cmp::Component_info& Message_timeout_component::static_component_info()
{
    static const cmp::Component_info info(
        "keldo::xtn::core::Message_timeout",
        cmp::builtin::make_pipes({{"input", {"base_type_safe"}, "Input", "Input."}}),
        cmp::builtin::make_pipes({{"output", {"base_type_safe"}, "Timeout", "Timeout."}}),
        cmp::message_processing_policy::Exclusive, "Message Timeout",
        "Sends a signal when no message is received within the time limit.", {}, std::string());
    return info;
}

Message_timeout_component::Message_timeout_component(const cmp::Property_id_to_value_map* values)
    : Component(values)
{
    add_property(timeout_key, cmp::prop::make_unsigned_property("Timeout", "Timeout in seconds.", 30));
}

Message_timeout_component::~Message_timeout_component()
{
    // The tick uses the members of this class, which go before the base
    // stops the runnables.
    stop_component();
}

bool Message_timeout_component::initialize(const cmp::Component_context&)
{
    timeout_seconds_ = cmp::prop::read_unsigned(properties(), timeout_key);
    return true;
}

cmp::Component::Blocking_runnables
Message_timeout_component::create_blocking_runnables(const cmp::Component_context&)
{
    return {std::make_shared<run::Simple_blocking_runnable>([this] { tick(); }, 1.0)};
}

bool Message_timeout_component::start()
{
    // Silence counted in an earlier run must not shorten the first wait of this one.
    ticks_without_input_ = 0;
    return true;
}

bool Message_timeout_component::process_message_exclusive(const std::string&, const Input_message&,
                                                          const cmp::Delivery_record&)
{
    // Neither the pipe nor the content matters: the arrival alone restarts the count.
    ticks_without_input_ = 0;
    return true;
}

void Message_timeout_component::tick()
{
    // Increment and read are one atomic step, and the test below uses this local copy, so a
    // message that resets the counter in between takes effect from the next tick on.
    const std::uint32_t ticks = ++ticks_without_input_;
    // With a limit of 3, ticks 1 and 2 return here, and tick 3 and those after it send until a
    // message arrives. A limit of 0 sends from the first tick.
    if (ticks < timeout_seconds_)
        return;
    cmp::builtin::Base_type_builder builder{std::string("0")};
    builder.set_source_id(instance_id());
    builder.add_sensor()
        .set_name("TIMEOUT")
        .set_unit(pbc::units::Unit::Normalized)
        .set_structure(pbc::sensors::Sensor::SCALAR)
        .add_double_value(1.0)
        .add_dimension(1);
    send(builder.make_message(), "output");
}

} // namespace keldo::xtn::core
