/*
 * Feeds each container to a GPS state machine and emits the summary that comes back. The summary
 * arrives through a signal, not a return value: the constructor connects a slot that appends to
 * pending_, and push decodes, asks for a summary and then empties pending_. One state machine
 * serves the transformer for its whole life, so earlier containers can shape later summaries.
 */
#include "nmea_transformer_extension.h"

#include "keldo/tsf/data_description.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::tsf::nmea
{

using keldo::tsf::Description;

namespace
{

const std::string nmea_transformer_name = "keldo::xtn::tsf::nmea::nmea_transformer";

// "nmea" and "xyz" as one list value.
void put_geographic_output(Description& description)
{
    keldo::tsf::put_string_list("coordinates.geographic", {"nmea", "xyz"}, description);
}

} // namespace

Nmea_transformer::Nmea_transformer(const boost::property_tree::ptree& settings, std::string name)
    : Transformer(std::move(name)), state_machine_(std::make_shared<keldo::nmea::Gps_state_machine>())
{
    static const std::string settings_path = keldo::tsf::transformer_settings_path(this->name());
    keldo::tsf::warn_unused_settings(settings, settings_path);
    // The slot captures this, so it must not outlive the transformer. The scoped connection is a
    // member and disconnects it on destruction, even if the state machine were still held
    // elsewhere.
    summary_connection_ = state_machine_->summary_signal.connect(
        [this](std::shared_ptr<keldo::pb::container::v1::BaseType> summary)
        { pending_.push_back(std::move(summary)); });
}

Nmea_transformer::~Nmea_transformer() = default;

bool Nmea_transformer::configure(const Description& input, const Description&)
{
    input_description_ = input;
    // Starts as a copy of the input, so that entries other than the transport and the geographic
    // coordinates carry over to the output.
    output_description_ = input_description_;
    keldo::tsf::put_transport(keldo::tsf::Data::Type::Message, output_description_);
    put_geographic_output(output_description_);
    set_configured(true);
    return true;
}

void Nmea_transformer::push(const std::shared_ptr<keldo::tsf::Data>& data)
{
    std::shared_ptr<keldo::tsf::Data> result;
    {
        const auto container = data->read();
        state_machine_->decode_message(*container);
        // The slot has to run within this call, because pending_ is examined straight afterwards.
        state_machine_->emit_summary();
        if (!pending_.empty())
        {
            result = keldo::tsf::make_base_type_data(pending_.front());
            // Only the first summary is used; clearing the rest keeps a leftover from being
            // emitted by the next push.
            pending_.clear();
        }
    }
    // The block above has ended the life of container, so it is no longer held here during emit.
    // Without a summary nothing is emitted.
    if (result)
        emit(result);
}

Nmea_transformer_extension_factory::Nmea_transformer_extension_factory()
    : Extension_transformer_factory(nmea_transformer_name)
{
}

std::vector<Description> Nmea_transformer_extension_factory::input_descriptions() const
{
    Description description;
    keldo::tsf::put_transport(keldo::tsf::Data::Type::Message, description);
    // A single string on the input side, whereas the output side stores a list under the same key.
    description.put("coordinates.geographic", "nmea");
    return {description};
}

std::vector<Description> Nmea_transformer_extension_factory::output_descriptions() const
{
    Description description;
    keldo::tsf::put_transport(keldo::tsf::Data::Type::Message, description);
    put_geographic_output(description);
    keldo::tsf::add_sensor_unit(keldo::pb::container::v1::units::Unit::Degree, description);
    return {description};
}

std::shared_ptr<keldo::tsf::Transformer> Nmea_transformer_extension_factory::create()
{
    return std::make_shared<Nmea_transformer>(settings(), transformer_name());
}

Nmea_transformer_extension::Nmea_transformer_extension()
    : Transformer_extension("keldo::xtn::tsf::nmea::nmea_transformer_extension")
{
}

} // namespace keldo::xtn::tsf::nmea

KELDO_EXTENSION(keldo::xtn::tsf::nmea::Nmea_transformer_extension)
