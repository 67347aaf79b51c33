// The independent Python client's request commands: the message types that
// the end-to-end tests ask for, the running states that GET_RUNNING_STATE
// reports, and the start that waits out a state change still under way.
#pragma once

#include "support/wait.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace keldo::test
{

namespace message_type
{
constexpr int set_pipeline = 51;
constexpr int start_pipeline = 50;
constexpr int stop_pipeline = 53;
constexpr int discover_devices = 54;
constexpr int running_state = 57;
constexpr int start_recording = 63;
constexpr int stop_recording = 64;
} // namespace message_type

// The running states as the client prints GET_RUNNING_STATE's answer.
namespace running_states
{
inline const std::string initialized = R"("State": "RUNNINGSTATE_INITIALIZED")";
inline const std::string running = R"("State": "RUNNINGSTATE_RUNNING")";
inline const std::string stopped = R"("State": "RUNNINGSTATE_STOPPED")";
} // namespace running_states

// The client's command for a request of the type under the id.
inline std::string request(int type, int id)
{
    return "request:" + std::to_string(type) + ":" + std::to_string(id);
}

// How the client prints an answer to that request without errors.
inline std::string answered(int type, int id)
{
    return R"("response_to": )" + std::to_string(id) + R"(, "type": )" + std::to_string(type) +
           R"(, "errors": [])";
}

// One output line of the client per command.
using Client_commands = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

struct Start_answer
{
    // Whether the service stopped refusing the start as changing state within 20 s.
    bool settled = false;
    // Its last answer.
    std::string text;
};

// START_PIPELINE under the id, asked again while the service still finishes
// the state change before it (the running state may already read
// initialized then).
inline Start_answer start_once_settled(const Client_commands& client, int id)
{
    Start_answer answer;
    answer.settled = wait_until(
        [&]
        {
            answer.text = client({request(message_type::start_pipeline, id)})[0];
            return answer.text.find("the engine is already changing state") == std::string::npos;
        },
        std::chrono::seconds(20));
    return answer;
}

} // namespace keldo::test
