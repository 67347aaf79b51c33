// A test of the real keldo_system_service driven by an independent Python
// client script: the service in the test's own folder (see
// controlled_service.h) and the schemas' Python classes, made once for the
// whole test program.
#pragma once

#include "support/service/controlled_service.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The running states that the pipeline-state event carries.
enum class Pipeline_state
{
    running = 1,
    initialized = 2,
    stopped = 3,
};

// What the client needs: the interpreter, its script, and protoc with the
// folder that holds keldo/pb/controlmessages/v1.
struct Python_client_files
{
    std::string python;
    std::string script;
    std::string protoc;
    std::string proto_root;
};

// The client's command that waits up to the seconds for the
// pipeline-state event (EventType 50) with that state.
inline std::string pipeline_state_event(Pipeline_state state, int seconds)
{
    return "wait_event:50/" + std::to_string(static_cast<int>(state)) + ":" + std::to_string(seconds);
}

class Controlled_service_test : public ::testing::Test
{
  protected:
    explicit Controlled_service_test(Python_client_files files) : files_(std::move(files)) {}

    void SetUp() override { ASSERT_TRUE(classes().ready()); }

    const Python_schema_classes& classes() const
    {
        return shared_python_schema_classes(files_.protoc, files_.proto_root);
    }

    // The service with the arguments; see Controlled_service::start.
    std::unique_ptr<Service_process> start(std::vector<std::string> arguments = {},
                                           const std::string& log_level = "Info")
    {
        return service_.start(std::move(arguments), log_level);
    }

    std::string control() const { return service_.control(); }
    std::string events() const { return service_.events(); }

    // One output line of the script per command.
    std::vector<std::string> client(const std::vector<std::string>& commands) const
    {
        return service_.client(files_.python, files_.script, classes().path(), commands);
    }

    // The same with another client script of the same interpreter.
    std::vector<std::string> client_script(const std::string& script, const std::vector<std::string>& commands) const
    {
        return service_.client(files_.python, script, classes().path(), commands);
    }

    // Whether GET_RUNNING_STATE answers, within 20 s, with the state's name in it.
    bool reaches(const std::string& state) const
    {
        return wait_until([&] { return contains(client({"request:57:99"})[0], state); },
                          std::chrono::seconds(20));
    }

    // GET_PIPELINE_COMPONENT_PLUGINS asked again, for up to `wait`, until the
    // answer lists the components (the first answers are empty while the
    // service describes them); the last answer.
    std::string component_plugins(std::chrono::seconds wait) const
    {
        std::string answer;
        wait_until(
            [&]
            {
                answer = client({"request:55:1"})[0];
                return contains(answer, "PipelineComponentPlugins");
            },
            wait);
        return answer;
    }

    static std::string state_event(Pipeline_state state, int seconds)
    {
        return pipeline_state_event(state, seconds);
    }

    Temporary_folder folder_;

  private:
    Python_client_files files_;
    Controlled_service service_{folder_.path()};
};

} // namespace keldo::test
