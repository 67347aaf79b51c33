// Starts the pipeline of a service that was given one at its start, over its
// control socket (START_PIPELINE), as a client of the service would.
#pragma once

#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/component/pipeline_text.h"
#include "support/service/controlled_service.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

// Empty when a response without errors came within the time, else what came.
inline std::string start_pipeline(const std::string& control,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    namespace v1 = keldo::pb::controlmessages::v1;
    v1::MessageBase message;
    message.mutable_request()->set_id(1);
    message.mutable_request()->set_type(v1::START_PIPELINE);
    message.mutable_request()->MutableExtension(v1::StartPipelineRequestMessage::StartPipelineRequest);
    ::zmq::context_t context(1);
    ::zmq::socket_t request(context, ZMQ_REQ);
    request.set(::zmq::sockopt::linger, 0);
    request.set(::zmq::sockopt::rcvtimeo, static_cast<int>(limit.count()));
    request.connect(control);
    request.send(::zmq::buffer(message.SerializePartialAsString()), ::zmq::send_flags::none);
    ::zmq::message_t reply;
    if (!request.recv(reply, ::zmq::recv_flags::none))
        return "no answer";
    v1::MessageBase answer;
    if (answer.ParsePartialFromArray(reply.data(), static_cast<int>(reply.size())) && answer.has_response() &&
        answer.response().errors_size() == 0)
        return {};
    return answer.ShortDebugString();
}

// The service started with the pipeline of the text (written to the file in
// the folder), its plugins from the build, logging at Debug, the extra
// arguments, and its pipeline started; the test fails where a step does.
inline std::unique_ptr<Service_process> start_service_with_pipeline(Controlled_service& service,
                                                                    const std::filesystem::path& file,
                                                                    const std::string& text,
                                                                    std::vector<std::string> extra = {})
{
    EXPECT_TRUE(keldo::pb::controlmessages::write_pipeline_file(parse_pipeline(text), file));
    std::vector<std::string> arguments{"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR, "--v2-pipeline",
                                       file.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto process = service.start(arguments, "Debug");
    EXPECT_TRUE(process->wait_for_output("The scheduler engine is initialized.")) << process->output();
    EXPECT_EQ(start_pipeline(service.control()), "") << process->output();
    return process;
}

} // namespace keldo::test
