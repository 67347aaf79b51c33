/*
 * Narrows a container message to the data item of one stream. configure() settles the stream
 * selector and checks that the input description has a match; push() then looks the selector up
 * again in every message, because the item's position may differ from one message to the next.
 * Both searches go through find_data_index(), so they match by the same rule.
 */
#include "select_data_transformer.h"

#include "keldo/log/logger.h"
#include "keldo/tsf/data_description.h"

namespace keldo::xtn::tsf::select_data
{

using keldo::tsf::Data;
using keldo::tsf::Description;

namespace
{

std::string streams_of(const Description& entry)
{
    return entry.get(keldo::tsf::streams_key(), std::string());
}

} // namespace

// With streams "1", "2" and "2", the selector "2" gives 1, the first match. An empty selector
// matches the first element that names no streams.
std::optional<std::size_t> find_data_index(const Description& description, const std::string& selector)
{
    const auto list = description.get_child_optional(keldo::tsf::data_key());
    if (!list)
        return std::nullopt;
    std::size_t position = 0;
    for (const auto& element : *list)
    {
        if (streams_of(element.second) == selector)
            return position;
        ++position;
    }
    return std::nullopt;
}

Select_data_transformer::Select_data_transformer(const boost::property_tree::ptree& settings,
                                                 std::string name)
    : Transformer(std::move(name))
{
    static const std::string settings_path = keldo::tsf::transformer_settings_path(this->name());
    keldo::tsf::warn_unused_settings(settings, settings_path);
}

bool Select_data_transformer::configure(const Description& input, const Description& output)
{
    if (const auto entry = keldo::tsf::get_data(output))
        stream_selector_ = streams_of(*entry);
    // The input decides only while no selector is set.
    if (stream_selector_.empty())
        if (const auto entry = keldo::tsf::get_data(input))
            stream_selector_ = streams_of(*entry);
    const auto index = find_data_index(input, stream_selector_);
    if (!index)
    {
        KELDO_LOG(Debug, format("%s: could not resolve data index.", name()));
        return false;
    }
    input_description_ = input;
    Description selected = input;
    // The whole list is replaced by the one selected element, whose empty key marks a list entry
    // in a property tree. The index was found in this same input, so the element exists.
    selected.erase(keldo::tsf::data_key());
    selected.put_child(keldo::tsf::data_key(), Description())
        .push_back({"", *keldo::tsf::list_element(input, keldo::tsf::data_key(), *index)});
    output_description_ = keldo::tsf::overlay(selected, output);
    set_configured(true);
    return true;
}

void Select_data_transformer::push(const std::shared_ptr<Data>& data)
{
    const auto described = keldo::tsf::describe_base_type_items(data->container);
    const auto position = find_data_index(described.description, stream_selector_);
    if (!position)
        return;
    // The consumers of the item read the message's Data at the index, and
    // the description leaves out items that cannot be described: the entry
    // is mapped back to its item.
    emit(keldo::tsf::make_message_data_item(data->container, described.data_indices.at(*position)));
}

} // namespace keldo::xtn::tsf::select_data
