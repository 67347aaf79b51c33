/*
 * Turns clock ticks into samples of a sine wave, each sent as a message with one scalar sensor.
 * The constructor registers the definitions as properties and empties their cached values,
 * initialize fills the caches, and start sets the time origin. A message on the clock input then
 * makes the sampling step read the caches, compute the value and send it. Control messages go to
 * the RPC manager, whose set handler changes the same definitions under write access.
 */
#include "keldo/cmp/builtin/signal_generator.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/network_behaviors.h"
#include "keldo/cmp/prop/shared_property_definitions.h"

#include <chrono>
#include <cmath>

namespace keldo::cmp::builtin
{

namespace
{

const std::string clock_key = "clk";
const std::string output_key = "output";

const char* const signal_generator_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="190" height="160" viewBox="0 0 190 160">)svg"
    R"svg(<path fill="none" stroke="#ffffff" stroke-width="4%" stroke-linejoin="round" d="M15 80)svg"
    R"svg(C40 -5 70 -5 95 80 C120 165 150 165 175 80 C150 175 115 175 95 86 C75 5 40 5 15 80Z"/></svg>)svg";

// The steady clock never runs backwards and ignores changes of the wall clock. Its zero point is
// arbitrary, so one reading means nothing by itself and only the difference of two does.
std::int64_t steady_nanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Signal_generator::Signal_generator(const Property_id_to_value_map* values)
    : Other_component(values), name_("name_id", "Name", "The name.", std::nullopt, std::string("sinusoid")),
      unit_(prop::enum_choice_property_definition(units(), "units_id", "Unit", "Unit.", pbc::units::Unit::A)),
      frequency_("signal_gen_f", "Frequency", "The frequency f of the A * sin(2pi * t * f  + L) function.",
                 std::nullopt, 0.1),
      amplitude_("signal_gen_a", "Amplitude", "The amplitude A of the A * sin(2pi * t * f + L) function.",
                 std::nullopt, 2.0),
      phase_("signal_phase", "Phase Shift", "The phase shift L of the A * sin(2pi * t * f + L) function.",
             std::nullopt, 1.0),
      branch_(prop::branch_property_definition(0)), rpc_manager_(component_info(), &properties())
{
    refuse_stored_values(values, component_info());
    add_property_group<Signal_generator_name>(*this, name_);
    add_property_group<Signal_generator_unit>(*this, unit_);
    add_property_group<Signal_generator_frequency>(*this, frequency_);
    add_property_group<Signal_generator_amplitude>(*this, amplitude_);
    add_property_group<Signal_generator_phase>(*this, phase_);
    add_property_group<prop::Branch>(*this, branch_);
    // The caches hold a component's values only once initialize has read them.
    name_.set_value(std::nullopt);
    unit_.set_value(std::nullopt);
    frequency_.set_value(std::nullopt);
    amplitude_.set_value(std::nullopt);
    phase_.set_value(std::nullopt);
    branch_.set_value(std::nullopt);

    rpc_manager_.add_property_face(
        msg::with_base_property_ids({prop::branch_property_id()}),
        [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
        {
            // The guard lives until the handler returns, so it covers whichever of the assignments
            // below takes place.
            const auto guard = processing_subject().write(rpc_property_set_event);
            // The first record of the named property takes the value.
            static_cast<void>(name_.set_from_rpc(properties(), request, call) ||
                              unit_.set_from_rpc(properties(), request, call) ||
                              frequency_.set_from_rpc(properties(), request, call) ||
                              amplitude_.set_from_rpc(properties(), request, call) ||
                              phase_.set_from_rpc(properties(), request, call) ||
                              branch_.set_from_rpc(properties(), request, call));
        },
        msg::Rpc_get_method::after_set);
    // The branch is listed and read like the others; only the answer to a
    // "set" leaves its value out. The methods keep their places.
    rpc_manager_.add_get_capabilities_method(msg::base_property_ids());
    rpc_manager_.add_get_property_values_method(msg::base_property_ids());
}

Signal_generator::~Signal_generator() = default;

const Component_info& Signal_generator::component_info()
{
    // Built on the first call and kept until the program ends, so the reference, which the
    // constructor also gives to the RPC manager, stays valid for all generators.
    static const Component_info info(
        "keldo::cmp::msg::Signal_generator",
        make_pipes({{clock_key, {"base_type_safe"}, "clk", "Provides the sampling clock."}}),
        make_pipes({{output_key, {"any"}, "out", "Produces a sensor of the form A * sin(2pi * f * x + L)."}}),
        message_processing_policy::Exclusive, "Signal Generator",
        "Signal Generator describes the function A * Sin(2pi * f * x + L).\n\n"
        "           The `clk` input is used as a sampling clock.",
        {Component_keyword::control(), Component_keyword::rpc()}, signal_generator_icon);
    return info;
}

bool Signal_generator::initialize(const Component_context&)
{
    name_.read_text_and_choices(properties());
    unit_.read_text_and_choices(properties());
    frequency_.read_double_value(properties());
    amplitude_.read_double_value(properties());
    phase_.read_double_value(properties());
    branch_.read_unsigned_value(properties());
    return true;
}

bool Signal_generator::start()
{
    // The first sample after a start has t close to 0, so the wave begins again near A * sin(L),
    // wherever the previous run had got to.
    start_time_ = steady_nanoseconds();
    return true;
}

bool Signal_generator::process_message_exclusive(const std::string& input_pipe_id, const Input_message&,
                                                 const Delivery_record&)
{
    // The clock message is only a trigger: its content is not read. The time comes from the steady
    // clock, so late or uneven ticks still give points on the right curve.
    if (input_pipe_id == clock_key)
        sample();
    return true;
}

void Signal_generator::sample()
{
    const std::int64_t now = steady_nanoseconds();
    // An empty cache throws std::bad_optional_access here, so initialize has to fill the caches
    // before the first sample.
    const double amplitude = amplitude_.value().value();
    const double frequency = frequency_.value().value();
    const double phase = phase_.value().value();
    // The subtraction is done in whole nanoseconds, before the conversion. A double holds every
    // integer exactly only up to 2^53, about 104 days of nanoseconds, so converting the raw
    // readings first could lose precision.
    const double t = static_cast<double>(now - start_time_) / 1'000'000'000.0;
    // The phase is added after the frequency is multiplied in, so L is a shift in radians that
    // does not depend on f. With A = 2, f = 0.1, L = 1 and t = 2.5, x goes 15.708, 1.571, 2.571,
    // and the value is about 1.08.
    double x = (t + t) * 3.141592653589793;
    x = x * frequency;
    x = x + phase;
    const double value = std::sin(x) * amplitude;

    Base_type_builder builder{std::string()};
    builder.set_source_id(instance_id());
    const std::string& name = name_.value().value();
    // The cache holds the unit's storage string, not its enum value, so the translation is
    // repeated for each sample and follows a changed unit.
    const auto unit =
        static_cast<pbc::units::Unit::UnitType>(units().value_from_storage_string(unit_.value().value()));
    builder.add_sensor()
        .set_name(name)
        .set_unit(unit)
        .set_structure(pbc::sensors::Sensor::SCALAR)
        .add_double_value(value)
        .add_dimension(1);
    send(builder.make_message(), output_key);
}

void Signal_generator::process_control_message(keldo::pb::controlmessages::v1::MessageBase& message)
{
    rpc_manager_.process_control_message(message);
}

} // namespace keldo::cmp::builtin
