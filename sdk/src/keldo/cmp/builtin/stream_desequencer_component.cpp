/*
 * Splits a mixed flow of messages over eight outputs. Initialize turns the configured stream index
 * text into a list, and each message is looked up in that list by the first stream index of its
 * first data entry. The position found selects the output with the same position in output_keys,
 * so the order of both lists decides the routing. Messages are forwarded whole, not copied or
 * divided.
 */
#include "keldo/cmp/builtin/stream_desequencer_component.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/shared_property_definitions.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace keldo::cmp::builtin
{

namespace
{

const std::string input_key = "input";

} // namespace

const std::vector<std::string>& Stream_desequencer_component::output_keys()
{
    static const std::vector<std::string> keys = {"output_1", "output_2", "output_3", "output_4",
                                                  "output_5", "output_6", "output_7", "output_8"};
    return keys;
}

Stream_desequencer_component::Stream_desequencer_component(const Property_id_to_value_map* values)
    : Other_component(values), stream_index_(prop::stream_index_property_definition(std::string("1")))
{
    refuse_stored_values(values, component_info());
    // With this list stream "1" goes to output_1 and so on up to "8" on output_8. It replaces the
    // single "1" that the definition starts with.
    stream_index_.set_value(std::string("1,2,3,4,5,6,7,8"));
    add_property_group<prop::Stream_index>(*this, stream_index_);
}

Stream_desequencer_component::~Stream_desequencer_component() = default;

const Component_info& Stream_desequencer_component::component_info()
{
    static const Component_info info = []
    {
        // Indexed with the same i as output_keys, so an output added there needs an ordinal here
        // too, or the loop reads past the end of this array.
        static const char* const ordinals[] = {"first", "second", "third",   "fourth",
                                               "fifth", "sixth",  "seventh", "eighth"};
        std::vector<Pipe_declaration> outputs;
        for (std::size_t i = 0; i < output_keys().size(); ++i)
            outputs.push_back({output_keys()[i],
                               {"base_type_safe"},
                               Message_text("Output " + std::to_string(i + 1), false),
                               format("Messages containing the %s stream.", ordinals[i])});
        return Component_info(
            "keldo::cmp::msg::Stream_desequencer_component",
            make_pipes({{input_key, {"base_type_safe"}, "Input", "Messages containing multiple streams."}}),
            make_pipes(outputs), 1, "Stream Desequencer", "Desequences messages base on stream index.",
            {Component_keyword::control()}, "");
    }();
    return info;
}

bool Stream_desequencer_component::initialize(const Component_context&)
{
    stream_index_.read_text_and_choices(properties());
    // Order matters: a list of "7,4" sends stream 7 to output_1 and stream 4 to output_2.
    stream_index_list_ = stream_index_.value_as_list();
    return true;
}

bool Stream_desequencer_component::process_message_exclusive(const std::string& input_pipe_id,
                                                             const Input_message& message,
                                                             const Delivery_record&)
{
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    // The index is copied out so that the read access to the container can end with the inner
    // block, before the lookup and the forwarding.
    std::optional<std::string> stream_index;
    {
        const auto container = safe->get_base_type_safe()->read();
        if (container->data_size() > 0 && container->data(0).streamindices_size() > 0)
            stream_index = container->data(0).streamindices(0);
    }
    // A message with no data entry, or whose first entry has no stream index, is dropped and still
    // counts as handled.
    if (!stream_index)
        return true;
    // The comparison is on exact text, so "01" does not match "1". If an index is listed twice,
    // the first place wins and the output of the second gets nothing from it.
    const auto found = std::find(stream_index_list_.begin(), stream_index_list_.end(), *stream_index);
    if (found == stream_index_list_.end())
        return true;
    const auto position = static_cast<std::size_t>(found - stream_index_list_.begin());
    // The position counts from 0 and the text from 1: the ninth entry has position 8 and is
    // reported as 9. The check runs only when a message of such a stream arrives, so initialize
    // accepts a longer list.
    if (position >= output_keys().size())
        throw std::out_of_range(
            format("Stream index '%s' is listed at position %s; there are only 8 outputs.", *stream_index,
                   std::to_string(position + 1))
                .str());
    return forward(input_pipe_id, message, message, output_keys()[position]);
}

} // namespace keldo::cmp::builtin
