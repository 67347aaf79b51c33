// The ONVIF server's internal bus: what its services ask of the pipeline
// (switch a relay output, move or stop a PTZ head), delivered synchronously
// on the publishing (serving) thread to the receivers of each type.
#pragma once

#include "keldo/ext/gsoap/onvif/data/tds/device_service.h"
#include "keldo/ext/gsoap/onvif/data/tptz/requests.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"
#include "keldo/util/bus/synchronous_message_scheduler.h"

#include <memory>

namespace keldo::ext::gsoap::onvif::conf
{

enum class Message_type : int
{
    Set_relay_output_state = 0,
    Continuous_move = 1,
    Stop = 2,
};

// One request; only the pointer of its type is set. Published as a shared
// pointer to const and never changed afterwards.
struct Message
{
    static std::shared_ptr<const Message>
    make(std::shared_ptr<const data::tds::Set_relay_output_state> payload);
    static std::shared_ptr<const Message> make(std::shared_ptr<const data::tptz::Continuous_move> payload);
    static std::shared_ptr<const Message> make(std::shared_ptr<const data::tptz::Stop> payload);

    Message_type type;
    std::shared_ptr<const data::tds::Set_relay_output_state> set_relay_output_state;
    std::shared_ptr<const data::tptz::Continuous_move> continuous_move;
    std::shared_ptr<const data::tptz::Stop> stop;
};

using Message_ptr = std::shared_ptr<const Message>;

struct Message_type_extractor
{
    Message_type operator()(const Message_ptr& message) const { return message->type; }
};

using Message_bus = keldo::util::bus::Message_bus<
    Message_ptr, Message_type, Message_type_extractor, keldo::util::bus::Simple_node_id_provider,
    keldo::util::bus::Dummy_statistics_computer, keldo::util::bus::Synchronous_message_scheduler>;

} // namespace keldo::ext::gsoap::onvif::conf
