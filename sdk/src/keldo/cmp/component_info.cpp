/*
 * Stores the description of a component type, supplies an icon when none is given, and answers
 * whether a pipe takes a message. Input and output checks share one lookup and differ only in the
 * pipe map they pass.
 */
#include "keldo/cmp/component_info.h"

#include "keldo/cmp/component_icon.h"
#include "keldo/exception.h"

namespace keldo::cmp
{
namespace
{

bool pipe_accepts(const Component_pipes& pipes, const std::string& pipe_id,
                  const std::shared_ptr<const Message>& message)
{
    // Tested first because the message's type is read below.
    if (!message)
        return false;
    const auto found = pipes.find(pipe_id);
    // The end test must come first: an unknown pipe id has no type set to ask.
    return found != pipes.end() && found->second.type_set().accepts(message->get_type());
}

} // namespace

Component_info::Component_info(std::string type_name, Component_pipes input_pipes,
                               Component_pipes output_pipes, std::int32_t processing_policy,
                               Message_text display_name, Message_text description,
                               std::vector<Component_keyword> keywords, std::string icon)
    : type_name_(std::move(type_name)), input_pipes_(std::move(input_pipes)),
      output_pipes_(std::move(output_pipes)), processing_policy_(processing_policy),
      display_name_(std::move(display_name)), description_(std::move(description)),
      keywords_(std::move(keywords)), icon_(std::move(icon))
{
    // Reads the member, not the parameter of similar name, which has already been moved from. The
    // members are all initialised by the time this body runs.
    if (icon_.empty())
        icon_ = generate_component_icon(display_name_.str());
}

bool Component_info::input_accepts(const std::string& pipe_id,
                                   const std::shared_ptr<const Message>& message) const
{
    return pipe_accepts(input_pipes_, pipe_id, message);
}

bool Component_info::output_accepts(const std::string& pipe_id,
                                    const std::shared_ptr<const Message>& message) const
{
    return pipe_accepts(output_pipes_, pipe_id, message);
}

// Passes both the display name and the type name to the exception; it does not return, so callers
// need no return value after it.
void throw_construction_from_properties_not_supported(const Component_info& info)
{
    throw Component_construction_from_properties_not_supported("keldo::cmp", info.display_name().str(),
                                                               info.type_name());
}

} // namespace keldo::cmp
