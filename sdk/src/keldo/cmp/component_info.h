// The description of a component type: its type name, its pipes with the
// message types each accepts, how its input is processed, and what clients
// show of it (display name, description, keywords, icon).
#pragma once

#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/message.h"
#include "keldo/cmp/message_type_set.h"
#include "keldo/message_text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::cmp
{

// How input messages are processed; the component base delivers nothing for other values.
namespace message_processing_policy
{
enum : std::int32_t
{
    Concurrent = 0, // concurrently under the shared processing lock (process_message)
    Exclusive = 1,  // one at a time under the exclusive processing lock (process_message_exclusive)
};
} // namespace message_processing_policy

class Component_pipe
{
  public:
    Component_pipe(Message_type_set type_set, Message_text display_name, Message_text description)
        : type_set_(std::move(type_set)), display_name_(std::move(display_name)),
          description_(std::move(description))
    {
    }

    const Message_type_set& type_set() const { return type_set_; }
    const Message_text& display_name() const { return display_name_; }
    const Message_text& description() const { return description_; }

  private:
    Message_type_set type_set_;
    Message_text display_name_;
    Message_text description_;
};

// Pipes by pipe id.
using Component_pipes = std::unordered_map<std::string, Component_pipe>;

class Component_info
{
  public:
    // An empty icon is generated from the display name.
    Component_info(std::string type_name, Component_pipes input_pipes, Component_pipes output_pipes,
                   std::int32_t processing_policy, Message_text display_name, Message_text description,
                   std::vector<Component_keyword> keywords, std::string icon);

    // The type's identifier, a qualified name such as "keldo::cmp::msg::Clock_component".
    const std::string& type_name() const { return type_name_; }
    const Component_pipes& input_pipes() const { return input_pipes_; }
    const Component_pipes& output_pipes() const { return output_pipes_; }
    std::int32_t processing_policy() const { return processing_policy_; }
    const Message_text& display_name() const { return display_name_; }
    const Message_text& description() const { return description_; }
    const std::vector<Component_keyword>& keywords() const { return keywords_; }
    const std::string& icon() const { return icon_; }

    // False for a null message or an unknown pipe; else the pipe's type set decides.
    bool input_accepts(const std::string& pipe_id, const std::shared_ptr<const Message>& message) const;
    bool output_accepts(const std::string& pipe_id, const std::shared_ptr<const Message>& message) const;

  private:
    std::string type_name_;
    Component_pipes input_pipes_;
    Component_pipes output_pipes_;
    std::int32_t processing_policy_;
    Message_text display_name_;
    Message_text description_;
    std::vector<Component_keyword> keywords_;
    std::string icon_;
};

// Thrown by component types whose construction does not take stored property values.
[[noreturn]] void throw_construction_from_properties_not_supported(const Component_info& info);

} // namespace keldo::cmp
