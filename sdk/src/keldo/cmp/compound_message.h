// A message made of other messages under text keys, built by the
// synchronization component with one entry per synchronized input.
#pragma once

#include "keldo/cmp/message.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace keldo::cmp
{

class Compound_message : public Message
{
  public:
    using Messages = std::unordered_map<std::string, std::shared_ptr<const Message>>;

    const std::string& get_type() const override { return message_type::compound(); }

    // A null message throws keldo::Invalid_pointer; a key already present
    // throws keldo::cntr::Map_insertion_failure and keeps the first message.
    void add(std::string key, std::shared_ptr<const Message> message);

    // A missing key throws Message_not_found.
    const std::shared_ptr<const Message>& get(const std::string& key) const;

    const Messages& messages() const { return messages_; }

  private:
    Messages messages_;
};

} // namespace keldo::cmp
