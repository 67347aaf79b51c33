// The Metadata Injector: messages on "metadata" set the current metadata;
// every message on "data" leaves on "output" with the current metadata's
// Geographic coordinates, commands and sensors appended after its own.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/sch/pipe_connection_check.h"

#include <memory>

namespace keldo::cmp::plg::basic::metadata_injector
{

namespace pbc = keldo::pb::container::v1;

// Stands in for a metadata source while "metadata" is unconnected. It is
// plainly a sample: the sensor is named "sample" and the PTZ command carries
// no orientation, lens, preset, button or stop that a controller would act on.
std::shared_ptr<pbc::BaseType> sample_metadata()
{
    builtin::Base_type_builder builder(std::string("1"));
    builder.set_source_id("sample");
    auto& base = *builder.container();
    for (const auto& [x, y] : {std::pair{4.8952, 52.3702}, std::pair{4.9041, 52.3676}})
    {
        auto& coordinate = *base.add_coordinates();
        // The type and the extension are both set. append_metadata goes by the extension alone, so
        // a coordinate with just the type would not be injected.
        coordinate.set_mytype(pbc::coordinates::Coordinate::Geographic);
        auto& geographic = *coordinate.MutableExtension(pbc::coordinates::Geographic::coordinate);
        geographic.set_epsg("4326");
        geographic.set_x(y);
        geographic.set_y(x);
    }
    builder.add_sensor().set_name("sample").set_structure(pbc::sensors::Sensor::SCALAR).add_double_value(0.0);
    auto& command = *base.add_commands();
    command.set_mytype(pbc::commands::Command::PTZ);
    // MutableExtension creates the PTZ part when it is absent, so setting the id is enough to make
    // the command carry one.
    command.MutableExtension(pbc::commands::PTZ::ptzCommand)->set_id("sample");
    return builder.take_container();
}

// metadata_ is the only state kept between messages. It is null until a metadata message arrives
// or initialize installs the sample, and each metadata message replaces it as a whole. No start or
// stop is overridden here, so the last metadata remains in use across a restart.
class Metadata_injector final : public Plugin_component_implementation
{
  public:
    Metadata_injector(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
    }

    ~Metadata_injector() override { metadata_.reset(); }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::msg::Metadata_injector",
            builtin::make_pipes(
                {{"metadata",
                  {message_type::base_type_safe()},
                  "Metadata",
                  "Messages containing the metadata."},
                 {"data", {message_type::base_type_safe()}, "Data", "Messages containing data."}}),
            builtin::make_pipes({{"output",
                                  {message_type::base_type_safe()},
                                  "Output",
                                  "Output messages with added metadata."}}),
            message_processing_policy::Exclusive, "Metadata Injector",
            "Inject geographic, command and sensor metadata into messages.", {Component_keyword::control()},
            "");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        // Without connection information it cannot be told whether "metadata" is connected. The
        // sample is then not used, and data passes unchanged until real metadata comes.
        const auto connections = sch::connection_information(context, describe(), true);
        if (!connections)
            return true;
        // With a connected source metadata_ is left alone, so sample values never mix with those
        // of a source that is merely slow to send its first message.
        if (connections->input_connection_count(instance_id(), "metadata") == 0)
        {
            metadata_ = sample_metadata();
            KELDO_LOG(Warning, make_log_message("Nothing is connected to 'Metadata': sample metadata is "
                                                "injected into every data message."));
        }
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        // Both input pipes are declared for this one message type, so the cast can come before the
        // pipes are told apart.
        const auto input = message_cast<msg::Base_type_safe_message>(message);
        if (input_pipe_id == "metadata")
        {
            // metadata_of makes a deep copy, so nothing kept in metadata_ refers to the message
            // once this statement is over. Values are not merged with earlier ones: metadata
            // without sensors ends the injection of the previous sensors.
            metadata_ = metadata_of(*input->get_base_type_safe()->read());
            return true;
        }
        // No metadata yet, so the message goes on as it came and the cost of a copy is avoided.
        // Metadata that is present but empty does not take this path; it leads to a copy with
        // nothing appended.
        if (!metadata_)
            return forward(input_pipe_id, message, message, "output");
        // Messages are shared read-only with the other receivers: the
        // injected message is a new one, derived from the input.
        auto injected = std::make_shared<pbc::BaseType>();
        {
            // The inner block ends the read access as soon as the copy is made; appending and
            // sending work on the copy alone.
            const auto read = input->get_base_type_safe()->read();
            injected->CopyFrom(*read);
        }
        // With the sample metadata, a data message that has one sensor and no coordinates leaves
        // with two sensors, two coordinates and one more command.
        append_metadata(*metadata_, *injected);
        // injected is moved into the new message and is null afterwards, so all changes to it have
        // to be made before this call.
        return send_derived(input_pipe_id, message,
                            std::make_unique<msg::Base_type_safe_message>(
                                std::make_shared<msg::Base_type_safe>(std::move(injected))),
                            "output");
    }

  private:
    // Copies the listed fields one by one instead of the whole container, so the payload entries
    // of a metadata message are not held in memory along with its metadata.
    static std::shared_ptr<pbc::BaseType> metadata_of(const pbc::BaseType& source)
    {
        auto metadata = std::make_shared<pbc::BaseType>();
        // The source id is set only if the source has one, since setting it to an empty text would
        // still mark the field as present.
        if (source.has_sourceid())
            metadata->set_sourceid(source.sourceid());
        *metadata->mutable_coordinates() = source.coordinates();
        *metadata->mutable_commands() = source.commands();
        *metadata->mutable_systeminfo() = source.systeminfo();
        *metadata->mutable_events() = source.events();
        *metadata->mutable_sensors() = source.sensors();
        *metadata->mutable_encryptions() = source.encryptions();
        return metadata;
    }

    static void append_metadata(const pbc::BaseType& metadata, pbc::BaseType& data)
    {
        // Coordinates of other kinds, such as Time, are left out: appended to the data they would
        // add the time of the metadata message to that of the data.
        for (const auto& coordinate : metadata.coordinates())
            if (coordinate.HasExtension(pbc::coordinates::Geographic::coordinate))
                *data.add_coordinates() = coordinate;
        // Commands and sensors are appended unfiltered. Entries with the same name or id are not
        // matched up, so a sensor that both sides carry appears twice, with the data's own first.
        for (const auto& command : metadata.commands())
            *data.add_commands() = command;
        for (const auto& sensor : metadata.sensors())
            *data.add_sensors() = sensor;
    }

    // Pointer to const: the same metadata is appended to many data messages, and a change made
    // while injecting one would show up in those after it.
    std::shared_ptr<const pbc::BaseType> metadata_;
};

} // namespace keldo::cmp::plg::basic::metadata_injector

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::basic::metadata_injector::Metadata_injector)
