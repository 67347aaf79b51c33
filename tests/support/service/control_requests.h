// Requests to a service's control socket through the SDK's ZeroMQ client,
// each with the next request id; the answer comes back as a copy (the
// request itself when none arrived in time).
#pragma once

#include "keldo/cmp/rpc_request.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

class Control_requests
{
  public:
    Control_requests(const std::string& endpoint, int timeout_ms)
        : client_(ZMQ_REQ, endpoint, timeout_ms, 0), timeout_ms_(timeout_ms)
    {
    }

    pb::controlmessages::v1::MessageBase
    request(pb::controlmessages::v1::MessageType type,
            const std::function<void(pb::controlmessages::v1::RequestBase&)>& fill = {})
    {
        auto message = std::make_shared<pb::controlmessages::v1::MessageBase>();
        message->mutable_request()->set_id(++id_);
        message->mutable_request()->set_type(type);
        if (fill)
            fill(*message->mutable_request());
        const auto answer = client_.request(
            std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(std::move(message)),
            timeout_ms_);
        return *answer->read();
    }

    pb::controlmessages::v1::MessageBase set_pipeline(const pb::controlmessages::v1::Pipeline& pipeline)
    {
        namespace v1 = pb::controlmessages::v1;
        return request(
            v1::SET_PIPELINE,
            [&](v1::RequestBase& r) {
                *r.MutableExtension(v1::SetPipelineRequestMessage::SetPipelineRequest)->mutable_pipeline() =
                    pipeline;
            });
    }

    // One RPC call with its arguments to the recipient; the whole answer.
    pb::controlmessages::v1::MessageBase rpc(const std::string& recipient, const std::string& method,
                                             const std::vector<std::string>& args)
    {
        namespace v1 = pb::controlmessages::v1;
        cmp::Rpc_request_builder builder(0, recipient);
        auto& call = builder.add_request(1, method);
        for (const auto& arg : args)
            call.add_args(arg);
        const auto built = builder.release();
        return request(v1::REMOTE_PROCEDURE_CALL,
                       [&](v1::RequestBase& r)
                       {
                           *r.MutableExtension(v1::RPCRequestMessage::RPCRequest) =
                               built->request().GetExtension(v1::RPCRequestMessage::RPCRequest);
                       });
    }

  private:
    ext::zmq::Zmq_client<msg::zmq::Message_handle, msg::zmq::Safe_transcoder> client_;
    int timeout_ms_;
    int id_ = 0;
};

// The same requests for tests that expect every answer without errors: one
// with errors fails the test. rpc answers the one RPC response of its call.
// SET_PIPELINE and STOP_PIPELINE are answered before the engine has changed
// state; a state change asked for while one is still under way is refused,
// and is asked for again here until the earlier one has ended (at most the
// time-out).
class Checked_control_requests
{
  public:
    Checked_control_requests(const std::string& endpoint, int timeout_ms)
        : requests_(endpoint, timeout_ms), timeout_ms_(timeout_ms)
    {
    }

    pb::controlmessages::v1::MessageBase
    request(pb::controlmessages::v1::MessageType type,
            const std::function<void(pb::controlmessages::v1::RequestBase&)>& fill = {})
    {
        return checked(after_state_change([&] { return requests_.request(type, fill); }));
    }

    void set_pipeline(const pb::controlmessages::v1::Pipeline& pipeline)
    {
        checked(after_state_change([&] { return requests_.set_pipeline(pipeline); }));
    }

    pb::controlmessages::v1::Pipeline get_pipeline()
    {
        namespace v1 = pb::controlmessages::v1;
        return request(v1::GET_PIPELINE)
            .response()
            .GetExtension(v1::GetPipelineResponseMessage::GetPipelineResponse)
            .pipeline();
    }

    // Whether GET_RUNNING_STATE answers the state within 20 s.
    bool reaches(pb::controlmessages::v1::GetRunningStateResponseMessage::RunningState state)
    {
        namespace v1 = pb::controlmessages::v1;
        return wait_until(
            [&]
            {
                return request(v1::GET_RUNNING_STATE)
                           .response()
                           .GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
                           .state() == state;
            },
            std::chrono::seconds(20));
    }

    pb::controlmessages::v1::RPCResponse rpc(const std::string& recipient, const std::string& method,
                                             const std::vector<std::string>& args)
    {
        namespace v1 = pb::controlmessages::v1;
        const auto answer = checked(requests_.rpc(recipient, method, args));
        const auto& responses = answer.response().GetExtension(v1::RPCResponseMessage::RPCResponse);
        EXPECT_EQ(responses.response_size(), 1) << answer.ShortDebugString();
        return responses.response_size() == 1 ? responses.response(0) : v1::RPCResponse();
    }

  private:
    static pb::controlmessages::v1::MessageBase checked(pb::controlmessages::v1::MessageBase answer)
    {
        EXPECT_EQ(answer.response().errors_size(), 0) << answer.ShortDebugString();
        return answer;
    }

    static bool refused_during_state_change(const pb::controlmessages::v1::MessageBase& answer)
    {
        static const std::string refusal = "the engine is already changing state.";
        if (answer.response().errors_size() != 1)
            return false;
        const auto& text = answer.response().errors(0).description();
        return text.size() >= refusal.size() &&
               text.compare(text.size() - refusal.size(), refusal.size(), refusal) == 0;
    }

    pb::controlmessages::v1::MessageBase
    after_state_change(const std::function<pb::controlmessages::v1::MessageBase()>& send)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
        auto answer = send();
        while (refused_during_state_change(answer) && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            answer = send();
        }
        return answer;
    }

    Control_requests requests_;
    int timeout_ms_;
};

} // namespace keldo::test
