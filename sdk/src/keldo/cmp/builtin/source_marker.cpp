/*
 * Writes a configured source id into passing messages, or lets them through untouched when there
 * is nothing to configure. The settings are cached by initialize, and process_message picks the
 * path for each message: plain forwarding, a changed copy, or a change through Own_container. A
 * copy leaves as a derived message, while the other paths use forward.
 */
#include "keldo/cmp/builtin/source_marker.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"

#include <mutex>

namespace keldo::cmp::builtin
{

namespace
{

const std::string input_key = "input";
const std::string output_key = "output";

// One line for all source markers of the process, not re-armed by a start.
std::once_flag first_time_functioned;

} // namespace

const std::string Source_marker::source_id_key = "source-id-property";

Source_marker::Source_marker(const Property_id_to_value_map* values)
    : Other_component(values), branch_(prop::branch_property_definition(0)),
      stream_index_(prop::stream_index_property_definition(std::string("1"))),
      data_processing_policy_(prop::data_processing_policy_property_definition(
          static_cast<Enum_info::value_type>(Data_processing_policy::clone)))
{
    refuse_stored_values(values, component_info());
    // Replaces the text the definition was built with, before the property is registered. Empty
    // text is what the pass-through test in process_message looks for.
    stream_index_.set_value(std::string());
    add_property(source_id_key,
                 prop::make_text_property("Source ID", "The source ID to set on messages.", ""));
    add_property_group<prop::Branch>(*this, branch_);
    add_property_group<prop::Stream_index>(*this, stream_index_);
    add_property_group<prop::Data_processing_policy>(*this, data_processing_policy_);
}

Source_marker::~Source_marker() = default;

const Component_info& Source_marker::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Source_marker",
        make_pipes({{input_key, {"base_type_safe"}, "Input", "Base type safe message"}}),
        make_pipes({{output_key, {"base_type_safe"}, "Output", "Base type safe message"}}), 0,
        "Source marker",
        "The Source marker is used to add a source to the graph; optionally modifing source id of the "
        "traversing "
        "messages.",
        {Component_keyword::control()}, "");
    return info;
}

bool Source_marker::initialize(const Component_context&)
{
    source_id_ = prop::read_string(properties(), source_id_key);
    branch_.read_unsigned_value(properties());
    stream_index_.read_text_and_choices(properties());
    data_processing_policy_.read_text_and_choices(properties());
    // Kept as plain text so that the test made for each message needs no access to an optional.
    // The cached value must have been read first.
    stream_index_text_ = stream_index_.value().value();
    return true;
}

bool Source_marker::process_message(const std::string& input_pipe_id, const Input_message& message,
                                    const Delivery_record&)
{
    // Passing through needs both texts to be empty. With stream index "3" and no source id the
    // policy still decides: clone sends an unaltered copy, while replace and append forward the
    // message as it is.
    if (stream_index_text_.empty() && source_id_.empty())
        return forward(input_pipe_id, message, message, output_key);

    // The policy is cached as its storage string and has to be translated before the switch can
    // use it.
    const auto policy = static_cast<Data_processing_policy>(
        prop::data_processing_policy_enum_info().value_from_storage_string(
            data_processing_policy_.value().value()));
    switch (policy)
    {
    case Data_processing_policy::clone:
    {
        // The received container stays as it was, since the id goes only into the copy.
        std::shared_ptr<pbc::BaseType> copy = copy_container(message);
        if (!source_id_.empty())
            copy->set_sourceid(source_id_);
        std::call_once(first_time_functioned,
                       [this] {
                           log_first_time("Source marker '%s' has functioned for the first time since start.",
                                          instance_id());
                       });
        return send_derived(
            input_pipe_id, message,
            make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(std::move(copy))), output_key);
    }
    // Replace and append do the same thing here, because a container has just one source id to
    // set.
    case Data_processing_policy::replace:
    case Data_processing_policy::append:
    {
        // Without an id there is nothing to write, so the message is forwarded before an
        // Own_container is made for it.
        if (source_id_.empty())
            return forward(input_pipe_id, message, message, output_key);
        const msg::Own_container own(message);
        own.write()->set_sourceid(source_id_);
        // The message to send is the one held by own, because the id was written through it; the
        // received message is passed only as the input it belongs to.
        return forward(input_pipe_id, message, own.message(), output_key);
    }
    // A value outside the three policies costs an error line for each message, but the message
    // still goes on unchanged, so the graph behind the marker keeps receiving data.
    default:
        log_error("Unsupported data processing policy.");
        return forward(input_pipe_id, message, message, output_key);
    }
}

} // namespace keldo::cmp::builtin
