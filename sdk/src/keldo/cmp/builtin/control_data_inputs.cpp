/*
 * Builds the pipe lists and the index property around the shared keys, so that components that use
 * them agree on pipe ids, accepted types and display names, while the caller supplies the
 * description texts and the starting index.
 */
#include "keldo/cmp/builtin/control_data_inputs.h"

#include "keldo/cmp/prop/property_makers.h"

#include <utility>

namespace keldo::cmp::builtin
{

Component_pipes control_data_input_pipes(Message_text control, Message_text data)
{
    return make_pipes({{control_pipe_key, {"base_type_safe"}, "Control", std::move(control)},
                       {data_pipe_key, {"any"}, "Data", std::move(data)}});
}

Component_pipes control_data_output_pipes(Message_text output)
{
    return make_pipes({{output_pipe_key, {"any"}, "Output", std::move(output)}});
}

std::unique_ptr<Property> make_control_element_index_property(std::uint32_t value)
{
    return prop::make_unsigned_property(
        "Element Index",
        "The index of the value of the first sensor in a message arriving at the 'Control' input pipe.", value);
}

} // namespace keldo::cmp::builtin
