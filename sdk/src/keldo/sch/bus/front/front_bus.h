// The bus over which messages written into a pipeline's input pipes reach
// their engine: the same in every engine, and always synchronous.
#pragma once

#include "keldo/sch/bus/front/message.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"
#include "keldo/util/bus/synchronous_message_scheduler.h"

namespace keldo::sch::bus::front
{

using Front_bus =
    util::bus::Message_bus<Message, Message_type, Message_type_extractor, util::bus::Simple_node_id_provider,
                           util::bus::Dummy_statistics_computer, util::bus::Synchronous_message_scheduler>;

} // namespace keldo::sch::bus::front
