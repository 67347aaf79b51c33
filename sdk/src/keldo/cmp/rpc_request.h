// Helpers on remote-procedure-call requests: who a request is addressed to,
// and the query that tells the resource manager which endpoint an
// originator uses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
}

namespace keldo::cmp
{

// The recipient of a REMOTE_PROCEDURE_CALL request that names one (possibly
// the empty text); absent for any other message.
std::optional<std::string> rpc_recipient(const keldo::pb::controlmessages::v1::MessageBase& message);

// A REMOTE_PROCEDURE_CALL request to "keldo::xtn::rsm::Resource_manager" with
// one call of "query_resource_manager" whose arguments are the originator,
// the resource and the flags in their storage texts.
std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase>
make_resource_manager_query(const std::string& originator_id, const std::string& resource_id,
                            std::uint32_t resource_flags, std::int32_t request_id);

} // namespace keldo::cmp
