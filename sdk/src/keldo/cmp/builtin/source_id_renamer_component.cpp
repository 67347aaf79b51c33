/*
 * Gives passing messages a new source id without touching the originals. The id is read from the
 * properties once, in initialize; after that each message has its container copied, the id written
 * into the copy, and the copy sent on as a message derived from the input.
 */
#include "keldo/cmp/builtin/source_id_renamer_component.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"

#include <mutex>

namespace keldo::cmp::builtin
{

namespace
{

const std::string input_key = "input";
const std::string output_key = "output";

// One line for all renamers of the process, not re-armed by a start; a
// logging failure leaves it armed for the next message.
std::once_flag first_time_functioned;

} // namespace

const std::string Source_id_renamer_component::source_id_key = "source-id-property";

Source_id_renamer_component::Source_id_renamer_component(const Property_id_to_value_map* values)
    : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(source_id_key,
                 prop::make_text_property("Source ID", "The source ID to set on messages.", ""));
}

Source_id_renamer_component::~Source_id_renamer_component() = default;

const Component_info& Source_id_renamer_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Source_id_renamer_component",
        make_pipes({{input_key, {"base_type_safe"}, "Input", "Base type safe message"}}),
        make_pipes({{output_key, {"base_type_safe"}, "Output", "Base type safe message"}}), 0,
        "Source ID Renamer", "The Source ID renamer reads an incoming message and modifies the source id.\n.",
        {Component_keyword::control()}, "");
    return info;
}

bool Source_id_renamer_component::initialize(const Component_context&)
{
    // This is the one place that sets the cached id, so a property changed later takes effect only
    // after another initialize.
    source_id_ = prop::read_string(properties(), source_id_key);
    return true;
}

bool Source_id_renamer_component::process_message(const std::string& input_pipe_id,
                                                  const Input_message& message, const Delivery_record&)
{
    std::shared_ptr<pbc::BaseType> copy = copy_container(message);
    // The id is written without a test for empty text: an empty configured id replaces the one the
    // message came with. Source_marker differs here and keeps the old id in that case.
    copy->set_sourceid(source_id_);
    // The line names whichever renamer handled the first message; later messages of this or
    // another renamer skip the lambda.
    std::call_once(first_time_functioned,
                   [this] {
                       log_first_time("Source ID renamer '%s' has functioned for the first time since start.",
                                      instance_id());
                   });
    // The copy is moved into the new message, so it must not be used after this point.
    return send_derived(input_pipe_id, message,
                        make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(std::move(copy))),
                        output_key);
}

} // namespace keldo::cmp::builtin
