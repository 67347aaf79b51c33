#include "keldo/ext/gsoap/onvif/conf/message.h"

namespace keldo::ext::gsoap::onvif::conf
{

Message_ptr Message::make(std::shared_ptr<const data::tds::Set_relay_output_state> payload)
{
    return std::make_shared<const Message>(
        Message{Message_type::Set_relay_output_state, std::move(payload), {}, {}});
}

Message_ptr Message::make(std::shared_ptr<const data::tptz::Continuous_move> payload)
{
    return std::make_shared<const Message>(
        Message{Message_type::Continuous_move, {}, std::move(payload), {}});
}

Message_ptr Message::make(std::shared_ptr<const data::tptz::Stop> payload)
{
    return std::make_shared<const Message>(Message{Message_type::Stop, {}, {}, std::move(payload)});
}

} // namespace keldo::ext::gsoap::onvif::conf
