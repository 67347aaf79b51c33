// Helpers on remote-procedure-call requests: building a request of several
// calls, reading the answers, who a request is addressed to, and the query
// that tells the resource manager which endpoint an originator uses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
class RPCRequest;
class RPCRequestMessage;
class RPCResponse;
} // namespace keldo::pb::controlmessages::v1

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

// Builds one REMOTE_PROCEDURE_CALL request: calls in the order added, each
// with the inputs added after it (a Property with one StringValue each).
class Rpc_request_builder
{
  public:
    // An empty recipient leaves the recipient unset.
    Rpc_request_builder(std::int32_t request_id, const std::string& recipient);

    keldo::pb::controlmessages::v1::RPCRequest& add_request(std::int32_t call_number,
                                                            const std::string& method);
    // Adds to the last call; before the first add_request it throws
    // std::logic_error.
    void add_input(const std::string& name, const std::string& text);

    // Hands the message out; the builder is empty afterwards.
    std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase> release();

  private:
    std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase> message_;
    keldo::pb::controlmessages::v1::RPCRequestMessage* body_ = nullptr;
    keldo::pb::controlmessages::v1::RPCRequest* current_ = nullptr;
};

// Calls the callback for every RPC answer of the message's response, in
// order; nothing when the response carries no RPC answer.
void for_each_rpc_response(
    const keldo::pb::controlmessages::v1::MessageBase& message,
    const std::function<void(const keldo::pb::controlmessages::v1::RPCResponse&)>& callback);

// The union of the valid values of every definition named `name`.
std::set<std::string> rpc_response_valid_values(const keldo::pb::controlmessages::v1::RPCResponse& response,
                                                const std::string& name);

// The StringValues, in order, of every property value entry with that key.
std::vector<std::string>
rpc_response_property_texts(const keldo::pb::controlmessages::v1::RPCResponse& response,
                            const std::string& key);

} // namespace keldo::cmp
