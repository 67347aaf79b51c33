// A message without payload, for components that only signal an event.
#pragma once

#include "keldo/cmp/message.h"

namespace keldo::cmp
{

class Empty_message : public Message
{
  public:
    const std::string& get_type() const override { return message_type::empty(); }
};

} // namespace keldo::cmp
