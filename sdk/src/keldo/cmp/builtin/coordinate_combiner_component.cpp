/*
 * Passes sensor messages through a store that is chosen by branch number and shared across the
 * process, so that components with the same branch exchange coordinates without a link between
 * them. initialize() reads the branch number, start() empties that branch's store, and
 * process_message() lets the store combine a base-type-safe message and forwards the result on the
 * output pipe. The order matters: the branch has to be read before the store is looked up, and
 * clearing drops what was stored until then.
 */
#include "keldo/cmp/builtin/coordinate_combiner_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/shared_property_definitions.h"

#include <mutex>
#include <unordered_map>

namespace keldo::cmp::builtin
{

namespace
{

const std::string input_key = "input";
const std::string output_key = "output";

} // namespace

std::shared_ptr<keldo::msg::System_coordinate> system_coordinate_store(std::uint32_t branch)
{
    static std::mutex mutex;
    static std::unordered_map<std::uint32_t, std::shared_ptr<keldo::msg::System_coordinate>> stores;
    // The lock covers the lookup and the creation, so two components that ask for a new branch at
    // once get the same store. It is released on return and does not guard later use of the store.
    const std::lock_guard<std::mutex> lock(mutex);
    // Indexing adds a null pointer for a branch not seen before, which is how the next test
    // recognises first use.
    auto& store = stores[branch];
    if (!store)
        store = std::make_shared<keldo::msg::System_coordinate>();
    return store;
}

Coordinate_combiner_component::Coordinate_combiner_component(const Property_id_to_value_map* values)
    : Other_component(values), branch_(prop::branch_property_definition(0))
{
    refuse_stored_values(values, component_info());
    add_property(branch_.id(), branch_.create_property());
}

Coordinate_combiner_component::~Coordinate_combiner_component() = default;

const Component_info& Coordinate_combiner_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Coordinate_combiner_component",
        make_pipes({{input_key, {"base_type_safe"}, "Input", "Location data, data from a second source."}}),
        make_pipes({{output_key, {"base_type_safe"}, "Output", "Data tagged with GPS or INS data."}}),
        message_processing_policy::Concurrent, "Coordinate Combiner",
        "The Coordinate Combiner takes the location data from a GPS or INS source and combines it with data "
        "from "
        "another data source (video, sound, etc).\n\n"
        "This is helpful in cases where it is required to know the location of generated data. An example of "
        "this "
        "is mobile mapping with which geospatial data is generated; adding attribute information to location "
        "data. "
        "The Coordinate Combiner tags location data to the data streams that reside in the same branch.\n\n"
        "To implement this component, create at least two Coordinate Combiners. Thenlink the location source "
        "to one "
        "of the Coordinate Combiners and the data source to the other. Check that the components are part of "
        "the "
        "same branch.",
        {Component_keyword::control()}, "");
    return info;
}

bool Coordinate_combiner_component::initialize(const Component_context&)
{
    branch_.read_unsigned_value(properties());
    return true;
}

bool Coordinate_combiner_component::start()
{
    system_coordinate_store(branch_.value().value())->clear();
    return true;
}

bool Coordinate_combiner_component::process_message(const std::string& input_pipe_id,
                                                    const Input_message& message, const Delivery_record&)
{
    // Messages of other types are dropped without being forwarded, and true is returned as for a
    // handled message.
    if (message->get_type() != message_type::base_type_safe())
        return true;
    auto tagged = system_coordinate_store(branch_.value().value())->combine(message);
    // Changed in place, the message goes on through the received pointer:
    // a second holder would have the next receiver change a copy.
    if (tagged == message)
    {
        tagged.reset();
        forward(input_pipe_id, message, message, output_key);
        return true;
    }
    forward(input_pipe_id, message, tagged, output_key);
    return true;
}

} // namespace keldo::cmp::builtin
