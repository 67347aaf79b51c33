// The mDNS extension object, its runnable factory and the mDNS runnable's
// requests to the local service (a REP socket of the test's own on loopback).
#include "qmdnsengine_extension.h"

#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/lyr/program_option.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"
#include "keldo/xtn/zmq/zmq_runnable.h"

#include "support/captured_log.h"
#include "support/peers/free_port.h"
#include "support/peers/rep_peer.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/program_options.hpp>
#include <boost/property_tree/ptree.hpp>

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace
{

namespace bpo = boost::program_options;
namespace pbc = keldo::pb::controlmessages::v1;
using namespace keldo::xtn::qmdnsengine;
using namespace std::chrono_literals;

bpo::variables_map parsed(const std::vector<std::string>& arguments)
{
    bpo::options_description options;
    keldo::lyr::msg::system_v2::ser_net_url_option().add_to(keldo::lyr::Option_registrar(options));
    // The extension's own option list is empty, so discoverer-url has to be declared here; the
    // parser throws on an option it does not know.
    options.add_options()("discoverer-url", bpo::value<std::string>());
    // The parser skips the first entry as the program's name. The other pointers borrow the
    // strings of arguments, which live until the parsing is done.
    std::vector<const char*> argv{"program"};
    for (const auto& a : arguments)
        argv.push_back(a.c_str());
    bpo::variables_map variables;
    bpo::store(bpo::parse_command_line(static_cast<int>(argv.size()), argv.data(), options), variables);
    return variables;
}

// The local service: answers the requests with the replies made in turn,
// and stays silent once they are used up.
class Local_service_peer
{
  public:
    using Reply = std::function<pbc::MessageBase(const pbc::MessageBase&)>;

    explicit Local_service_peer(std::deque<Reply> replies) : replies_(std::move(replies)) {}
    std::string endpoint() const { return peer_.endpoint(); }
    int requests() const { return static_cast<int>(peer_.request_ids().size()); }

  private:
    // Taken from by the peer's thread alone.
    std::deque<Reply> replies_;
    // Declared after replies_, so the queue exists before the peer can call the lambda and is
    // destroyed after the peer is gone.
    keldo::test::Rep_peer peer_{[this](const pbc::MessageBase& request) -> std::optional<pbc::MessageBase>
                                {
                                    if (replies_.empty())
                                        return std::nullopt;
                                    // The reply is made before the pop, because the function being
                                    // called lives in the queue and popping would destroy it.
                                    auto reply = replies_.front()(request);
                                    replies_.pop_front();
                                    return reply;
                                }};
};

// The reply carries the request's id, but its type is given separately, so a test can answer the
// right request with the wrong type.
pbc::MessageBase response(const pbc::MessageBase& request, pbc::MessageType type)
{
    pbc::MessageBase reply;
    reply.mutable_response()->set_responseto(request.request().id());
    reply.mutable_response()->set_type(type);
    return reply;
}

pbc::MessageBase guid_reply(const pbc::MessageBase& request, bool with_guid)
{
    auto reply = response(request, pbc::GET_SYSTEM_GUID);
    // Asking for the mutable extension creates the body, so the answer without a guid still has a
    // body, just with the field unset.
    auto* body =
        reply.mutable_response()->MutableExtension(pbc::GetSystemGuidResponseMessage::GetSystemGuidResponse);
    if (with_guid)
        body->set_guid("0123456789abcdef");
    return reply;
}

} // namespace

TEST(Qmdnsengine_extension, names_itself_and_offers_options_and_runnables)
{
    Qmdnsengine_extension extension;
    EXPECT_EQ(extension.name(), "keldo::xtn::qmdnsengine::Qmdnsengine_extension");
    EXPECT_TRUE(extension.has_capability("program_options"));
    EXPECT_TRUE(extension.has_capability("runnable_factory"));
    const auto options = extension.options_description();
    std::ostringstream printed;
    printed << options;
    EXPECT_EQ(printed.str().rfind("QMdnsEngine extension:", 0), 0u) << printed.str();
    EXPECT_TRUE(options.options().empty());
    EXPECT_EQ(extension.runnable_factory(), extension.factory());
}

TEST(Qmdnsengine_extension, only_debug_true_turns_the_traces_on)
{
    // The value is compared exactly: "True" and "1" leave debugging off, as does a missing key.
    struct Case
    {
        const char* value; // nullptr: no key
        bool debug;
    };
    for (const Case c : {Case{"true", true}, Case{"True", false}, Case{"1", false}, Case{nullptr, false}})
    {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        Qmdnsengine_extension extension;
        boost::property_tree::ptree settings;
        settings.put("enabled", "true");
        if (c.value)
            settings.put("debug", c.value);
        std::string out;
        {
            // The capture is limited to this block, so it covers set_settings() alone and not the
            // creation of the server below.
            keldo::test::Captured_log captured;
            extension.set_settings(settings);
            out = captured.take("");
        }
        EXPECT_EQ(extension.factory()->debug(), c.debug);
        // Checks both directions: the message appears when debugging is on and is absent when it
        // is off.
        EXPECT_EQ(out == "QMdnsEngine extension: debugging enabled\n", c.debug) << out;
        const auto server = std::dynamic_pointer_cast<Qmdnsengine_server>(extension.factory()->create(1));
        ASSERT_TRUE(server);
    }
}

TEST(Qmdnsengine_factory, endpoints_follow_the_options_with_the_wildcard_as_localhost)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string control;
        std::string discoverer;
    };
    const std::vector<Case> cases{
        {{}, "tcp://localhost:12345", "tcp://localhost:5556"},
        {{"--v2-ser-net-url", "tcp://*:23456"}, "tcp://localhost:23456", "tcp://localhost:5556"},
        {{"--v2-ser-net-url", "tcp://10.1.2.3:23456", "--discoverer-url", "tcp://10.1.2.4:7000"},
         "tcp://10.1.2.3:23456",
         "tcp://10.1.2.4:7000"},
        {{"--discoverer-url", "tcp://*:7000"}, "tcp://localhost:12345", "tcp://localhost:7000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        Qmdnsengine_extension extension;
        // The options must be processed before the endpoints are read and the runnables created,
        // since the factory takes its endpoints from them.
        EXPECT_EQ(extension.process(parsed(c.arguments)), std::nullopt);
        const auto& factory = *extension.factory();
        EXPECT_EQ(factory.control_endpoint(), c.control);
        EXPECT_EQ(factory.discoverer_endpoint(), c.discoverer);
        EXPECT_EQ(factory.count(), 2u);
        // Index 0 is the runnable that gets the discoverer's endpoint and index 1 the server that
        // gets the control endpoint. With a count of 2, index 2 yields null.
        const auto fetcher =
            std::dynamic_pointer_cast<keldo::xtn::zmq::Zmq_runnable>(extension.factory()->create(0));
        ASSERT_TRUE(fetcher);
        EXPECT_EQ(fetcher->discoverer_endpoint(), c.discoverer);
        const auto server = std::dynamic_pointer_cast<Qmdnsengine_server>(extension.factory()->create(1));
        ASSERT_TRUE(server);
        EXPECT_EQ(server->control_endpoint(), c.control);
        EXPECT_EQ(server->type(), keldo::run::Runnable::non_blocking);
        EXPECT_TRUE(server->has_capability("system_v2_service"));
        EXPECT_FALSE(extension.factory()->create(2));
    }
}

TEST(Qmdnsengine_server, stop_ends_the_wait_for_a_local_service_that_never_answers)
{
    // A python3-zmq REP socket in place of the local service: it takes the
    // request and never answers.
    keldo::test::Temporary_folder folder;
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    // The line is printed after recv() returns and flushed at once, so seeing it means the server
    // has sent its request and is waiting for the answer.
    keldo::test::Service_process silent("/usr/bin/python3",
                                        {"-c",
                                         "import sys, time, zmq\n"
                                         "s = zmq.Context().socket(zmq.REP)\n"
                                         "s.bind(sys.argv[1])\n"
                                         "s.recv()\n"
                                         "print('request taken', flush=True)\n"
                                         "time.sleep(600)\n",
                                         endpoint},
                                        folder.path());
    auto server =
        std::make_shared<Qmdnsengine_server>(std::make_shared<Discovered_service_queue>(), endpoint);
    keldo::test::Captured_log log;
    std::thread host([&] { server->start(); });
    // The result is kept and checked after the join. An ASSERT here would leave the function with
    // the thread still joinable, and its destructor would end the whole test program.
    const bool taken = silent.wait_for_output("request taken");
    const auto stopping = std::chrono::steady_clock::now();
    server->stop();
    host.join();
    EXPECT_TRUE(taken) << silent.output();
    // Covers both stop() and the join, so start() itself must have returned within 1.5 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1500ms);
    // A wait ended by stop() is not logged as a failure to start, unlike the missing answers in
    // the next test.
    EXPECT_FALSE(log.mentions("unable to start avahi server"));
    EXPECT_TRUE(server->info().instance_name.empty());
}

TEST(Qmdnsengine_server, announces_nothing_without_a_guid_or_a_catalog)
{
    using Reply = Local_service_peer::Reply;
    struct Case
    {
        const char* name;
        std::deque<Reply> replies;
        int requests;
    };
    const Reply no_guid = [](const pbc::MessageBase& r) { return guid_reply(r, false); };
    const Reply guid = [](const pbc::MessageBase& r) { return guid_reply(r, true); };
    const Reply no_catalog = [](const pbc::MessageBase& r) { return response(r, pbc::GET_SYSTEM_CATALOG); };
    // An answer to another request type is not taken: the request goes again.
    const Reply other = [](const pbc::MessageBase& r) { return response(r, pbc::PING); };
    std::vector<Case> cases;
    // The catalog is requested even though the first answer had no guid, which makes two requests.
    cases.push_back({"no guid in the answer", {no_guid, no_catalog}, 2});
    cases.push_back({"no catalog in the answer", {guid, no_catalog}, 2});
    // Each answer of the wrong type costs one more request: the guid and the catalog are both
    // asked for twice, which makes four.
    cases.push_back({"answers of another type first", {other, guid, other, no_catalog}, 4});
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Local_service_peer peer(std::move(c.replies));
        Qmdnsengine_server server(std::make_shared<Discovered_service_queue>(), peer.endpoint());
        keldo::test::Captured_log log;
        // Runs on the test's own thread, as the scripted replies bring it to an end without
        // stop(). One request more than there are replies would meet silence.
        server.start();
        EXPECT_TRUE(log.contains("unable to start avahi server"));
        EXPECT_EQ(peer.requests(), c.requests);
        EXPECT_TRUE(server.info().instance_name.empty());
    }
}
