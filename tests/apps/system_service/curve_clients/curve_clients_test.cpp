// CURVE on the control and events sockets of the real service: with the
// client allow-list only listed keys get through, refusals are logged with
// the peer's address, bad key files are skipped; without it every client that
// knows the server key is admitted. The service's own clients (the fixture
// extension's PING) reach the control socket with CURVE on and off.
#include "keldo/ext/zmq/curve_keys.h"

#include "support/component/fixture_extension/extension_folders.h"
#include "support/service/controlled_service_test.h"

#include <gtest/gtest.h>

#include <csignal>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using ext::zmq::Curve_key_pair;
using ext::zmq::generate_curve_key_pair;

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class Curve_clients : public Controlled_service_test
{
  protected:
    Curve_clients()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT}),
          server_(generate_curve_key_pair()), listed_(generate_curve_key_pair()),
          unlisted_(generate_curve_key_pair()), key_file_(folder_.path() / "server.priv"),
          clients_(folder_.path() / "clients")
    {
        ext::zmq::write_curve_key_file(key_file_, server_.secret_key);
        ext::zmq::write_curve_key_file(clients_ / "listed.pub", listed_.public_key);
        // One key with a line break after it: not the form of a key file.
        write_text(clients_ / "unlisted.pub", unlisted_.public_key + "\n");
        write_text(clients_ / "empty.pub", "");
    }

    std::string keys(const Curve_key_pair& client) const
    {
        return "keys," + server_.public_key + "," + client.public_key + "," + client.secret_key;
    }

    std::vector<std::string> curve_arguments(bool allow_list) const
    {
        std::vector<std::string> arguments{"--v2-ser-net-curve", key_file_.string()};
        if (allow_list)
            arguments.insert(arguments.end(), {"--v2-ser-net-curve-clients", clients_.string()});
        return arguments;
    }

    Curve_key_pair server_;
    Curve_key_pair listed_;
    Curve_key_pair unlisted_;
    fs::path key_file_;
    fs::path clients_;
};

// Request 87 without a pipeline is answered after a Warning, which the
// service publishes as a log event: a way to make an event on demand.
TEST_F(Curve_clients, with_the_allow_list_only_listed_keys_reach_control_and_events)
{
    auto service = start(curve_arguments(true));
    const auto lines = client({keys(listed_), "subscribe", "request:87:1", "events:3", keys(unlisted_),
                               "request:58:2", "subscribe", keys(listed_), "request:87:3", "events:2"});
    EXPECT_EQ(lines[1], "subscribed ok");
    EXPECT_EQ(lines[2], "answered 1");
    EXPECT_EQ(lines[3], "received");
    EXPECT_EQ(lines[5], "timeout");
    EXPECT_EQ(lines[6], "subscribed refused");
    EXPECT_EQ(lines[8], "answered 3");
    EXPECT_EQ(lines[9], "none");

    const auto output = service->output();
    for (const std::string file : {"unlisted.pub", "empty.pub"})
        EXPECT_NE(output.find("The CURVE client key file '" + (clients_ / file).string() +
                              "' does not hold one 40-character Z85 key; it is skipped."),
                  std::string::npos)
            << output;
    // Two refusals from one address, seconds apart: the log names it once
    // (at most once in ten seconds).
    EXPECT_EQ(occurrences(output, "CURVE client refused from 127.0.0.1: its public key is not on the client "
                                  "allow-list."),
              1u)
        << output;
    EXPECT_EQ(output.find(unlisted_.public_key), std::string::npos);

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Curve_clients, without_the_allow_list_every_client_with_the_server_key_is_admitted)
{
    auto service = start(curve_arguments(false));
    const auto lines = client({keys(unlisted_), "subscribe", "request:87:1", "events:3"});
    EXPECT_EQ(lines[1], "subscribed ok");
    EXPECT_EQ(lines[2], "answered 1");
    EXPECT_EQ(lines[3], "received");
    EXPECT_EQ(service->output().find("CURVE client refused"), std::string::npos);
}

TEST_F(Curve_clients, an_allow_list_that_cannot_be_had_ends_the_start_with_the_security_error)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"--v2-ser-net-curve", key_file_.string(), "--v2-ser-net-curve-clients",
          (folder_.path() / "missing").string()},
         "The folder of the CURVE client keys could not be found."},
        {{"--v2-ser-net-curve-clients", clients_.string()},
         "A client allow-list needs CURVE, and '--v2-ser-net-curve' is off."},
    };
    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.insert(arguments.begin(), {"--v2-discovery", "off", "--v2-ser-net-url",
                                             "tcp://127.0.0.1:" + std::to_string(free_loopback_port())});
        auto process = std::make_unique<Service_process>(
            built_program("keldo_system_service"), arguments, folder_.path(),
            std::vector<std::pair<std::string, std::string>>{
                {"APPDATA", (folder_.path() / "appdata").string()}});
        EXPECT_EQ(process->wait_for_exit(), 1) << process->output();
        const auto output = process->output();
        EXPECT_NE(output.find("Security error, Keldo System V2 is terminated. " + c.reason),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("System_v2_layer: Running."), std::string::npos) << output;
    }
}

// The fixture extension asks the SDK for its client part, as every client
// inside the service does; its key is on no list and is admitted all the same.
TEST_F(Curve_clients, the_service_s_own_clients_reach_it_with_curve_on_and_off)
{
    const auto extensions = folder_.path() / "extensions";
    add_library(extensions / "fixture", "fixture");
    write_settings(extensions / "fixture", R"({"enabled": true})");
    struct Case
    {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{}, "Fixture ping: curve off, answered 41"},
        {curve_arguments(false), "Fixture ping: curve on, answered 41"},
        {curve_arguments(true), "Fixture ping: curve on, answered 41"},
    };
    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.insert(arguments.end(),
                         {"--extensions-path", extensions.string(), "--fixture-ping-control"});
        auto service = start(arguments);
        EXPECT_TRUE(service->wait_for_output("Fixture ping: ", std::chrono::seconds(30)))
            << service->output();
        EXPECT_NE(service->output().find(c.line), std::string::npos) << service->output();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    }
}

} // namespace
} // namespace keldo::test
