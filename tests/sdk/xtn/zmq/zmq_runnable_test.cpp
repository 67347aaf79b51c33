// The service-list fetcher: queued systems asked for their services by a
// real REQ socket and published to a real PULL socket, both the test's own
// on loopback.
#include "keldo/xtn/zmq/zmq_runnable.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/pb/controlmessages/v1/Service.pb.h"

#include "support/captured_log.h"
#include "support/peers/free_port.h"
#include "support/peers/rep_peer.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <zmq.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace
{

namespace pbc = keldo::pb::controlmessages::v1;
using keldo::xtn::qmdnsengine::Discovered_service_queue;
using keldo::xtn::qmdnsengine::Discovered_service_record;
using keldo::xtn::zmq::Zmq_runnable;
using namespace std::chrono_literals;

std::string loopback(int port)
{
    return "tcp://127.0.0.1:" + std::to_string(port);
}

// A found system, answering each request with what the answer function
// makes of it (nothing: it stays silent).
using System_peer = keldo::test::Rep_peer;

// The discoverer: a PULL socket bound where the fetcher pushes.
class Discoverer
{
  public:
    Discoverer() : port_(keldo::test::free_loopback_port()), socket_(context_, ZMQ_PULL)
    {
        socket_.set(zmq::sockopt::linger, 0);
        socket_.bind(endpoint());
    }
    std::string endpoint() const { return loopback(port_); }

    std::optional<pbc::MessageBase> receive(std::chrono::milliseconds limit = 15s)
    {
        zmq::pollitem_t item{socket_.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, limit) <= 0)
            return std::nullopt;
        zmq::message_t part;
        (void)socket_.recv(part);
        pbc::MessageBase message;
        if (!message.ParseFromArray(part.data(), static_cast<int>(part.size())))
            return std::nullopt;
        return message;
    }

  private:
    int port_;
    zmq::context_t context_;
    zmq::socket_t socket_;
};

pbc::Service service(const std::string& name, const std::string& url, const std::string& urn)
{
    pbc::Service s;
    s.set_name(name);
    s.set_url(url);
    s.set_urn(urn);
    return s;
}

pbc::MessageBase reply_of_type(const pbc::MessageBase& request, pbc::MessageType type)
{
    pbc::MessageBase reply;
    reply.mutable_response()->set_responseto(request.request().id());
    reply.mutable_response()->set_type(type);
    return reply;
}

// The services of a remote system: its own control and events services
// again, a wildcard host (with a nested one) and a named host.
std::optional<pbc::MessageBase> services_answer(const pbc::MessageBase& request)
{
    auto reply = reply_of_type(request, pbc::GET_SERVICES);
    auto* body =
        reply.mutable_response()->MutableExtension(pbc::GetServicesResponseMessage::GetServicesResponse);
    *body->add_services() = service("control", "tcp://*:1", "keldo:service/control");
    *body->add_services() = service("events", "tcp://*:2", "keldo:service/events");
    auto* web = body->add_services();
    *web = service("web", "tcp://*:9000", "keldo:service/web");
    *web->add_services() = service("edit", "tcp://*:9001/edit", "keldo:service/web/edit");
    *body->add_services() = service("ssh", "ssh://box.example:22", "keldo:service/ssh");
    return reply;
}

Discovered_service_record record_for(int port, const std::string& guid, const std::string& hardware_id,
                                     bool debug = false)
{
    Discovered_service_record record;
    record.host_name = "127.0.0.1";
    record.url = loopback(port);
    record.guid = guid;
    record.hardware_id = hardware_id;
    record.debug = debug;
    return record;
}

const pbc::discovery::DiscoveredSystemMessage& system_of(const pbc::MessageBase& message)
{
    return message.events(0).discoveredsystemevent().systems(0);
}

std::vector<std::string> urls_of(const pbc::discovery::DiscoveredSystemMessage& system)
{
    std::vector<std::string> urls;
    for (const auto& s : system.services())
        urls.push_back(s.url());
    return urls;
}

struct Fetcher
{
    std::shared_ptr<Discovered_service_queue> queue = std::make_shared<Discovered_service_queue>();
    Discoverer discoverer;
    Zmq_runnable runnable{queue, "tcp://localhost:12345", discoverer.endpoint()};
};

} // namespace

TEST(Zmq_runnable, publishes_each_queued_system_with_its_fetched_services)
{
    System_peer peer(services_answer);
    Fetcher fetcher;
    fetcher.queue->push(record_for(peer.port(), "g-1", "hw-1"));
    fetcher.queue->push(record_for(peer.port(), "g-2", ""));
    fetcher.runnable.run_once();
    EXPECT_EQ(fetcher.queue->size(), 0u);

    auto first = fetcher.discoverer.receive();
    auto second = fetcher.discoverer.receive();
    ASSERT_TRUE(first && second);
    // The systems are fetched side by side: in either order.
    if (system_of(*first).guid() != "g-1")
        std::swap(first, second);
    // Each system's published message takes one id, its fetch the next.
    std::vector<std::int32_t> ids = peer.request_ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::set<std::int32_t>({first->request().id(), second->request().id()}),
              (std::set<std::int32_t>{1, 3}));
    EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 4}));

    for (const auto* message : {&*first, &*second})
    {
        EXPECT_EQ(message->request().type(), pbc::DISCOVER_SYSTEMS);
        ASSERT_EQ(message->events_size(), 1);
        EXPECT_EQ(message->events(0).type(), pbc::events::DISCOVERED_SYSTEM);
        const auto& system = system_of(*message);
        EXPECT_EQ(system.system(), pbc::discovery::DiscoveredSystemMessage::SystemV2);
        EXPECT_EQ(system.system_version(), 2);
        EXPECT_EQ(system.hostname(), "127.0.0.1");
        EXPECT_FALSE(system.svg_icon().empty());
        // The two services from the announcement; the answer's own control
        // and events entries are dropped; wildcard hosts become the host name.
        EXPECT_EQ(urls_of(system),
                  (std::vector<std::string>{loopback(peer.port()), loopback(peer.port() + 1),
                                            "tcp://127.0.0.1:9000", "ssh://box.example:22"}));
        ASSERT_EQ(system.services(2).services_size(), 1);
        EXPECT_EQ(system.services(2).services(0).url(), "tcp://127.0.0.1:9001/edit");
        EXPECT_EQ(system.services(0).urn(), "keldo:service/control");
        EXPECT_EQ(system.services(0).protocol(), pbc::Service::P_ZMQ_REP);
        EXPECT_EQ(system.services(1).urn(), "keldo:service/events");
        EXPECT_EQ(system.services(1).protocol(), pbc::Service::P_ZMQ_PUB);
    }
    EXPECT_EQ(system_of(*first).guid(), "g-1");
    EXPECT_EQ(system_of(*first).hardware_id(), "hw-1");
    EXPECT_EQ(system_of(*second).guid(), "g-2");
    EXPECT_FALSE(system_of(*second).has_hardware_id());

    // An empty queue: nothing is asked or sent.
    fetcher.runnable.run_once();
    EXPECT_FALSE(fetcher.discoverer.receive(300ms));
    EXPECT_EQ(peer.request_ids().size(), 2u);
}

TEST(Zmq_runnable, a_system_without_a_services_answer_is_published_without_services)
{
    struct Case
    {
        const char* name;
        System_peer::Answer answer;
        bool info_line;
    };
    const std::vector<Case> cases{
        {"answer of another type",
         [](const pbc::MessageBase& r) { return std::optional(reply_of_type(r, pbc::GET_SYSTEM_GUID)); },
         false},
        {"silent system", [](const pbc::MessageBase&) { return std::optional<pbc::MessageBase>(); }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        System_peer peer(c.answer);
        Fetcher fetcher;
        keldo::test::Captured_log log;
        fetcher.queue->push(record_for(peer.port(), "g-1", "hw-1"));
        fetcher.runnable.run_once();
        const auto message = fetcher.discoverer.receive();
        ASSERT_TRUE(message);
        EXPECT_EQ(system_of(*message).services_size(), 0);
        EXPECT_EQ(system_of(*message).guid(), "g-1");
        EXPECT_EQ(
            log.contains("Zeroconf: could not fetch services from : " + loopback(peer.port()) + " security:"),
            c.info_line);
    }
}

TEST(Zmq_runnable, traces_its_steps_only_for_records_with_the_debug_flag)
{
    System_peer peer(services_answer);
    for (const bool debug : {true, false})
    {
        SCOPED_TRACE(debug);
        Fetcher fetcher;
        std::string out;
        {
            keldo::test::Captured_log captured;
            fetcher.queue->push(record_for(peer.port(), "g-7", "hw-7", debug));
            fetcher.runnable.run_once();
            out = captured.take("");
        }
        ASSERT_TRUE(fetcher.discoverer.receive());
        const std::string url = loopback(peer.port());
        // A record for each step, its lines escaped within it.
        for (const std::string& text :
             {"Discovered the following v2 service \\n  url: " + url +
                  "\\n  ip : 127.0.0.1\\n  guid: g-7\\n"
                  "  hwid : hw-7\\n  security : \n",
              "Zeroconf: trying to fetch services from: " + url + "\n",
              std::string(
                  "Zeroconf: runnable <-> discovered client settings:\\n client_generate_client_keys : \\n"),
              std::string("\\n curve_client : \\n"),
              "Zeroconf: fetching services from: " + url + " completed.\n",
              std::string("Zeroconf: merge services.\n"), std::string("Zeroconf: merge services done.\n"),
              std::string("Published discovery JSON: \\n{")})
            EXPECT_EQ(out.find(text) != std::string::npos, debug) << text << "\nin:\n" << out;
    }
}

TEST(Zmq_runnable, passes_go_on_without_a_discoverer_reading)
{
    System_peer peer(services_answer);
    auto queue = std::make_shared<Discovered_service_queue>();
    // Nobody binds the discoverer endpoint.
    Zmq_runnable runnable(queue, "tcp://localhost:12345", loopback(keldo::test::free_loopback_port()));
    for (int pass = 0; pass < 2; ++pass)
    {
        queue->push(record_for(peer.port(), "g-1", ""));
        runnable.run_once();
        EXPECT_EQ(queue->size(), 0u);
    }
    EXPECT_EQ(peer.request_ids().size(), 2u);
}

TEST(Zmq_runnable, runs_its_first_pass_one_period_after_the_start_until_stopped)
{
    System_peer peer(services_answer);
    Fetcher fetcher;
    EXPECT_EQ(fetcher.runnable.type(), keldo::run::Runnable::blocking);
    EXPECT_TRUE(fetcher.runnable.has_capability("system_v2_service"));
    fetcher.queue->push(record_for(peer.port(), "g-1", ""));
    const auto started = std::chrono::steady_clock::now();
    std::thread host([&] { fetcher.runnable.start(); });
    const auto message = fetcher.discoverer.receive();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    fetcher.runnable.stop();
    host.join();
    ASSERT_TRUE(message);
    EXPECT_GE(elapsed, 1900ms);
    EXPECT_EQ(system_of(*message).guid(), "g-1");
}
