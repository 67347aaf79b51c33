/*
 * Sends a constant sensor message at a period derived from a frequency property. Construction sets
 * up the property and its RPC access, initialization reads and checks the frequency and stores the
 * instance id, and only then can the runnable that calls tick() be created. Ticks take the
 * processing subject's read access and an RPC set takes its write access, so a set and a tick do
 * not overlap.
 */
#include "keldo/cmp/builtin/clock_component.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/exception.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <cmath>

namespace keldo::cmp::builtin
{

namespace
{

const std::string output_key = "output";

const char* const clock_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 56 56"><g fill="none" stroke="#ffffff" stroke-width="2.57" stroke-linejoin="round">)svg"
    R"svg(<path d="M6 18 H14 V8 H24 V18 H32 V8 H42 V18 H50"/>)svg"
    R"svg(<path d="M6 33 H14 V23 H24 V33 H32 V23 H42 V33 H50"/>)svg"
    R"svg(<path d="M6 48 H14 V38 H24 V48 H32 V38 H42 V48 H50"/>)svg"
    R"svg(</g></svg>)svg";

// Ticks need a finite period: infinity and NaN are refused where they are set.
bool usable_frequency(const double& frequency)
{
    return std::isfinite(frequency) && frequency > 0.0;
}

} // namespace

const std::string Clock_component::frequency_key = "frequency";

// The RPC manager receives a pointer to the properties of the base class, which is constructed
// before it. It is declared after frequency_ and so is destroyed first, which matters because its
// callback uses frequency_.
Clock_component::Clock_component(const Property_id_to_value_map* values)
    : Other_component(values), frequency_(frequency_key, "Frequency",
                                          "A frequency in herz, i.e. ticks per second.", std::nullopt, 1.0),
      rpc_manager_(component_info(), &properties())
{
    refuse_stored_values(values, component_info());
    frequency_.set_validator(usable_frequency);
    add_property(frequency_key, frequency_.create_property());
    // The record is emptied once the property exists, so it holds no frequency until initialize()
    // reads one.
    frequency_.set_value(std::nullopt);

    rpc_manager_.add_property_face(
        msg::base_property_ids(),
        [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
        {
            // The guard has to be held before the record and the properties change, and it stays
            // held until set_from_rpc returns or throws.
            const auto guard = processing_subject().write(rpc_property_set_event);
            frequency_.set_from_rpc(properties(), request, call);
        },
        msg::Rpc_get_method::after_set);
}

Clock_component::~Clock_component() = default;

const Component_info& Clock_component::component_info()
{
    // Built on the first call and shared by all instances. It uses output_key, so it must not be
    // called before this file's static strings are constructed. The empty braces after the type
    // name mean that a clock has no input pipes.
    static const Component_info info("keldo::cmp::msg::Clock_component", {},
                                     make_pipes({{output_key, {"base_type_safe"}, "Output", "Output."}}), 2,
                                     "Clock", "A simple clock that ticks on N herz.",
                                     {Component_keyword::debug(), Component_keyword::rpc()}, clock_icon);
    return info;
}

bool Clock_component::initialize(const Component_context&)
{
    frequency_.read_double_value(properties());
    // Only a value that is present is checked: 0, -1 or infinity throws, 0.5 passes.
    if (frequency_.value() && !frequency_.is_valid(*frequency_.value()))
        throw Bad_property_value(frequency_key);
    source_name_ = instance_id();
    return true;
}

Component::Blocking_runnables Clock_component::create_blocking_runnables(const Component_context&)
{
    // Needs a frequency read by initialize(); an empty value throws here instead of yielding a
    // period.
    const double frequency = frequency_.value().value();
    // The period is the reciprocal in seconds: 4 ticks per second give 0.25. It is computed once,
    // so a later change of frequency_ does not alter this runnable's argument. The lambda holds a
    // plain this pointer, so the runnable must not run after the component is destroyed.
    return {std::make_shared<run::Simple_blocking_runnable>([this] { tick(); }, 1.0 / frequency)};
}

void Clock_component::tick()
{
    const auto processing = processing_subject().read();
    Base_type_builder builder{std::string()};
    builder.set_source_id(source_name_);
    // The value is 1.0 on each tick, neither a counter nor a time. The name is the instance id
    // stored by initialize(), the same text as the source id.
    builder.add_sensor()
        .set_name(source_name_)
        .set_unit(pbc::units::Unit::Unknown)
        .set_structure(pbc::sensors::Sensor::SCALAR)
        .add_double_value(1.0)
        .add_dimension(1);
    send(builder.make_message(), output_key);
}

void Clock_component::process_control_message(keldo::pb::controlmessages::v1::MessageBase& message)
{
    // No processing access is taken here, since the set callback takes the exclusive one itself.
    rpc_manager_.process_control_message(message);
}

} // namespace keldo::cmp::builtin
