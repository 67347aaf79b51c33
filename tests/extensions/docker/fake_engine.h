// The fake Docker Engine of fake_docker_engine.py as a test fixture: its
// answers file, its port and the requests it recorded.
#pragma once

#include "support/peers/namespace_self_run.h"
#include "support/peers/network_namespace.h"
#include "support/peers/python_fake_service.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

class Fake_engine
{
  public:
    struct Request
    {
        std::string method;
        std::string target;
        std::string body;
        std::string content_type;
    };

    // Port 0: a free port of the system's choice.
    explicit Fake_engine(int port = 0, const std::string& address = "127.0.0.1")
    {
        answer(nlohmann::json::object());
        process_ = std::make_unique<Service_process>(
            "/usr/bin/python3",
            std::vector<std::string>{KELDO_TEST_FAKE_ENGINE, address, std::to_string(port), answers_file()},
            folder_.path());
        process_->wait_for_output("port ");
        const auto ports = lines_after_prefix(process_->output(), "port ");
        port_ = ports.empty() ? 0 : std::stoi(ports.front());
    }

    // Replaces the answers: operation name to {"status", "body"}, or "silent".
    void answer(const nlohmann::json& answers) const
    {
        std::ofstream(answers_file() + ".new") << answers.dump();
        std::rename((answers_file() + ".new").c_str(), answers_file().c_str());
    }

    std::vector<Request> requests() const
    {
        std::vector<Request> found;
        for (const auto& line : lines_after_prefix(process_->output(), "request "))
        {
            const auto record = nlohmann::json::parse(line);
            found.push_back({record.at("method"), record.at("target"), record.at("body"),
                             record.at("content_type").is_string()
                                 ? record.at("content_type").get<std::string>()
                                 : std::string()});
        }
        return found;
    }

    // "<method> <target>" of every request.
    std::vector<std::string> request_lines() const
    {
        std::vector<std::string> lines;
        for (const auto& request : requests())
            lines.push_back(request.method + " " + request.target);
        return lines;
    }

    int port() const { return port_; }
    std::string output() const { return process_->output(); }

  private:
    std::string answers_file() const { return (folder_.path() / "answers.json").string(); }

    Temporary_folder folder_;
    std::unique_ptr<Service_process> process_;
    int port_ = 0;
};

// Its tests run inside a network namespace of their own (run_in_own_namespace,
// INSIDE_ONLY), where the Engine's fixed port is the test's alone.

} // namespace keldo::test
