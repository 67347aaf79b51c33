// The real keldo_system_service in a test's folder, on a loopback control
// port whose successor (the events port) is free too, with its per-user data
// in that folder; and the command line of a Python client script that drives
// it, one output line per command.
#pragma once

#include "support/command_output.h"
#include "support/peers/free_port.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::test
{

// A free loopback port whose successor is free as well at the moment of the call.
inline int free_loopback_port_pair()
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const int port = free_loopback_port();
        if (detail::bindable(port + 1) != 0)
            return port;
    }
    throw std::runtime_error("no free pair of loopback ports");
}

class Controlled_service
{
  public:
    // folder: the service's working folder, which also holds its per-user
    // data; without a "--v2-pipeline" among the arguments it gets none, and
    // without a "--v2-discovery" its discovery is off.
    explicit Controlled_service(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Starts the service with "--log-to-stdout" at the level, its control
    // endpoint and the arguments, and waits until its layer runs.
    std::unique_ptr<Service_process> start(std::vector<std::string> arguments = {},
                                           const std::string& log_level = "Info")
    {
        port_ = free_loopback_port_pair();
        return launch(std::move(arguments), log_level);
    }

    // start on the endpoints of the last start, as a supervisor starts a
    // service again after it ended.
    std::unique_ptr<Service_process> restart(std::vector<std::string> arguments = {},
                                             const std::string& log_level = "Info")
    {
        return launch(std::move(arguments), log_level);
    }

    std::string control() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    std::string events() const { return "tcp://127.0.0.1:" + std::to_string(port_ + 1); }

    // Runs "<python> <script> <classes> <control> <events> <command>..." and
    // returns one line per command.
    std::vector<std::string> client(const std::string& python, const std::string& script,
                                    const std::filesystem::path& classes,
                                    const std::vector<std::string>& commands) const
    {
        std::string command =
            python + " " + script + " " + classes.string() + " " + control() + " " + events();
        for (const auto& c : commands)
            command += " '" + c + "'";
        auto lines = command_output_lines(command + " 2>&1");
        EXPECT_EQ(lines.size(), commands.size()) << testing::PrintToString(lines);
        lines.resize(commands.size());
        return lines;
    }

  private:
    std::unique_ptr<Service_process> launch(std::vector<std::string> arguments, const std::string& log_level)
    {
        const auto names = [&](const std::string& option)
        { return std::find(arguments.begin(), arguments.end(), option) != arguments.end(); };
        // An option given twice is refused, so the defaults go in only where
        // the test names none. Discovery's own default listens on every interface.
        if (!names("--v2-discovery"))
            arguments.insert(arguments.begin(), {"--v2-discovery", "off"});
        if (!names("--v2-pipeline"))
            arguments.insert(arguments.end(), {"--v2-pipeline", (folder_ / "absent.kdp").string()});
        arguments.insert(arguments.begin(), {"--log-to-stdout", log_level, "--v2-ser-net-url", control()});
        auto service = std::make_unique<Service_process>(
            built_program("keldo_system_service"), arguments, folder_,
            std::vector<std::pair<std::string, std::string>>{{"APPDATA", (folder_ / "appdata").string()}});
        // The layer tells it runs at Info; a caller that logs less waits for
        // what it needs itself.
        if (log_level == "Info" || log_level == "Debug" || log_level == "Trace")
        {
            EXPECT_TRUE(service->wait_for_output("System_v2_layer: Running.")) << service->output();
        }
        return service;
    }

    std::filesystem::path folder_;
    int port_ = 0;
};

} // namespace keldo::test
