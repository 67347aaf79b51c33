// What travels on an engine's front bus: a message entering the pipeline with
// the name of the pipeline input pipe that received it.
#pragma once

#include "keldo/cmp/message.h"

#include <memory>
#include <string>

namespace keldo::sch::bus::front
{

struct Message
{
    std::shared_ptr<const cmp::Message> message;
    std::string pipe;
};

// Every front-bus message is sent with the one type.
enum class Message_type : int
{
    input = 0,
};

struct Message_type_extractor
{
    Message_type operator()(const Message&) const { return Message_type::input; }
};

} // namespace keldo::sch::bus::front
