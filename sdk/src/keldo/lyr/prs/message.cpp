/*
 * Makes messages and log entries as shared objects that the sender can still fill in before
 * sending them as const.
 */
#include "keldo/lyr/prs/message.h"

namespace keldo::lyr::prs::msg
{

std::shared_ptr<Message> make_message()
{
    return std::make_shared<Message>();
}

std::shared_ptr<Message> make_message(int type, Payload data)
{
    auto message = std::make_shared<Message>();
    message->type = type;
    message->data = std::move(data);
    return message;
}

std::shared_ptr<PrsLog> make_prs_log()
{
    return std::make_shared<PrsLog>();
}

// Leaves the type alone: after make_message() it is still 0, and the caller has to set the log
// type for the router.
void Message::set_payload(std::shared_ptr<PrsLog> log)
{
    // The variant stores a pointer to const, so the lookup must name exactly that type.
    if (auto* held = boost::get<std::shared_ptr<const PrsLog>>(&data))
        *held = std::move(log);
    else
        data = std::shared_ptr<const PrsLog>(std::move(log));
}

std::shared_ptr<Message> make_log_message(std::string from, std::string header, std::string content)
{
    return make_message(types::log, std::shared_ptr<const PrsLog>(std::make_shared<PrsLog>(
                                        PrsLog{std::move(from), std::move(header), std::move(content)})));
}

} // namespace keldo::lyr::prs::msg
