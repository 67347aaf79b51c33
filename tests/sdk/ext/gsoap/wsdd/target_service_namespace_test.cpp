// The WS-Discovery target service and client over real multicast, inside a
// network namespace of the test's own: an independent UDP peer probes and
// resolves, a listener on the group hears Hello and Bye.
#include "keldo/ext/gsoap/disco/client/wsdd_client.h"
#include "keldo/ext/gsoap/disco/conf/wsdd_server_event_handler.h"
#include "keldo/ext/gsoap/disco/server/wsdd_server.h"
#include "keldo/ext/gsoap/wsdd/logging_wsdd_event_handler.h"

#include "support/captured_log.h"
#include "support/data/costly_soap.h"
#include "support/peers/namespace_self_run.h"
#include "support/peers/wsdd_peer.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace gsoap = keldo::ext::gsoap;
using namespace std::chrono_literals;

// The letters are in lower case on purpose: a later Resolve sends the same UUID in upper case and
// must get no answer.
const char* const address = "urn:uuid:6b3f2a10-8c4e-4d2b-9a7e-0c1d2e3f4a5b";
const char* const x_addrs = "http://127.0.0.1:8080/onvif/device_service";

// A handler whose probe fails.
class Failing_handler : public gsoap::wsdd::Logging_wsdd_event_handler
{
  public:
    // Takes no configuration, so whatever the test sees in an answer comes from how the failure is
    // handled.
    Failing_handler() : Logging_wsdd_event_handler("failing", {}) {}
    int probe(struct soap*, const char*, const char*, const char*, const char*, const char*,
              struct wsdd__ProbeMatchesType*) override
    {
        // The text of the exception has to turn up in the log, which the test of the failing
        // handler compares word for word.
        throw std::runtime_error("no matches today");
    }
};

// The target service on its own thread, stopped (and joined) at the end.
class Running_target
{
  public:
    // Without a handler of its own, the target gets the regular one over the same configuration.
    // Building the object already starts the service, but the socket may not be bound yet when the
    // constructor returns.
    explicit Running_target(std::shared_ptr<const gsoap::wsdd::Wsdd_server_configuration> configuration,
                            std::unique_ptr<gsoap::wsdd::Wsdd_event_handler> handler = nullptr)
    {
        if (!handler)
            handler = std::make_unique<gsoap::disco::conf::Wsdd_server_event_handler>(
                configuration, "WSDD Server \"w1\"", gsoap::wsdd::Wsdd_logging_settings{});
        server_ = std::make_unique<gsoap::disco::server::Wsdd_server>(3702, std::string("239.255.255.250"),
                                                                      configuration, std::move(handler),
                                                                      "WSDD Server \"w1\"", std::nullopt);
        // This comes last because the thread uses server_ at once. It keeps a pointer to this
        // object, which therefore must stay at its place while the thread runs.
        thread_ = std::thread([this] { server_->start(); });
    }
    // A std::thread destroyed while still joinable ends the process, so the destructor has to join
    // even if a test returns early.
    ~Running_target() { stop(); }

    // May be called more than once: after the first join the thread is no longer joinable and the
    // call does nothing. A test can thus stop the target itself and still leave the scope
    // normally.
    void stop()
    {
        if (!thread_.joinable())
            return;
        // The stop has to come before the join, which waits for start() to return.
        server_->stop();
        thread_.join();
    }

  private:
    // Declared before the thread, so the server is destroyed after it.
    std::unique_ptr<gsoap::disco::server::Wsdd_server> server_;
    std::thread thread_;
};

// The second scope contains an encoded blank, %20. Scopes are sent as a list separated by blanks,
// so a plain blank would turn it into two.
std::shared_ptr<const gsoap::wsdd::Wsdd_server_configuration> one_target()
{
    return std::make_shared<const gsoap::wsdd::Wsdd_server_configuration>(
        std::vector<gsoap::wsdd::Target_service>{gsoap::wsdd::make_target_service(
            address, {"onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/name/Front%20Door"},
            {x_addrs})});
}

// False for a missing datagram too. An EXPECT_FALSE on it therefore says something only after the
// datagram itself was asserted.
bool has(const std::optional<std::string>& datagram, const std::string& part)
{
    return datagram && datagram->find(part) != std::string::npos;
}

} // namespace

// The test proper runs under the name given here, inside the namespace. The two names must be kept
// in step when one of them changes.
TEST(Wsdd_target_service, announces_answers_and_withdraws_over_multicast)
{
    run_in_own_namespace("Wsdd_target_service_inside.one_target");
}

TEST(Wsdd_target_service, with_an_empty_configuration_stays_silent)
{
    run_in_own_namespace("Wsdd_target_service_inside.empty_configuration");
}

TEST(Wsdd_target_service, a_failing_handler_is_logged_and_answered_with_empty_matches)
{
    run_in_own_namespace("Wsdd_target_service_inside.failing_handler");
}

TEST(Wsdd_target_service, a_datagram_that_is_no_xml_is_dropped_alone)
{
    run_in_own_namespace("Wsdd_target_service_inside.no_xml");
}

TEST(Wsdd_target_service, costly_datagrams_leave_probes_answered)
{
    run_in_own_namespace("Wsdd_target_service_inside.costly_datagrams");
}

TEST(Wsdd_target_service, a_costly_datagram_is_dropped_at_once_in_every_writing)
{
    run_in_own_namespace("Wsdd_target_service_inside.costly_writings");
}

// Probes until the target answers one (it may still be binding).
bool target_answers(const Wsdd_peer& peer, const std::string& name)
{
    // Ten Probes with up to two seconds for each, so a target that never comes up costs about
    // twenty seconds.
    for (int i = 0; i < 10; ++i)
    {
        // Each attempt has its own id, and the closing "<" is part of the search, so an id ending
        // in 1 would not match one ending in 10.
        const std::string id = "urn:uuid:" + name + "-" + std::to_string(i);
        if (peer.send(wsdd_probe(id, "dn:Printer")) && peer.receive_containing("RelatesTo>" + id + "<", 2s))
            return true;
    }
    return false;
}

// The one-target service with its log, a peer, and the first Probe answered.
struct Answering_target
{
    // The members are built in the order of their declaration: the log first, so that it catches
    // what the target reports while starting. They go in reverse, so the log is still there when
    // the target stops.
    Answering_target() : target(one_target()) {}
    // Probing also takes the start-up time out of the tests that measure CPU time or wait for
    // particular answers.
    bool ready() { return peer.ok() && target_answers(peer, "warm-up"); }

    Captured_log log;
    Running_target target;
    Wsdd_peer peer;
};

TEST(Wsdd_target_service_inside, no_xml)
{
    // In a normal run the test is skipped, because it would bind the discovery port and send
    // multicast on the machine's own network.
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Answering_target answering;
    ASSERT_TRUE(answering.ready()) << testing::PrintToString(answering.log.messages());
    const auto& peer = answering.peer;
    const auto& log = answering.log;
    for (int i = 0; i < 3; ++i)
    {
        const std::string id = "urn:uuid:after-hello-" + std::to_string(i);
        ASSERT_TRUE(peer.send("hello"));
        // The pause lets the target take in "hello" by itself before the Probe arrives, so the
        // Probe meets whatever state the bad datagram left behind.
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(peer.send(wsdd_probe(id, "tdn:NetworkVideoTransmitter")));
        EXPECT_TRUE(peer.receive_containing("RelatesTo>" + id + "<", 2s)) << id;
        // Waits once more for the same id. A leftover of the bad datagram must not cause the Probe
        // to be handled a second time.
        EXPECT_FALSE(peer.receive_containing("RelatesTo>" + id + "<", 700ms)) << "answered twice: " << id;
    }
    // The log line is written on the target's thread and may come after the answers, hence the
    // wait.
    EXPECT_TRUE(wait_until(
        [&] { return log.mentions("WSDD Server \"w1\": Dropped 1 datagram(s) that are no XML"); }, 5s))
        << testing::PrintToString(log.messages());
}

// Under each flood, a second peer asks once a second and nearly all its Probes must be answered,
// while the whole process stays below a share of one core.
TEST(Wsdd_target_service_inside, costly_datagrams)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Answering_target answering;
    ASSERT_TRUE(answering.ready()) << testing::PrintToString(answering.log.messages());
    const auto& peer = answering.peer;

    // Probes of about 64 KB, twenty a second: one element with thousands of
    // attributes without values, and sibling elements whose attribute names
    // differ across the message, each within the bounds of one element.
    // Unbounded, either costs gSOAP a tenth of a second and more: the
    // target then spends its time on the flood that the socket's buffer
    // lets in, and Probes wait behind it. Valid Probes of one sender, each
    // its own: their answers wait their random delay, which must not hold
    // the reading of the next datagram; from many ports of another host in
    // turn, they are that one host's share of the answers.
    const std::string types = "<d:Types>dn:Printer</d:Types>";
    struct Flood
    {
        std::string what;
        // Gets the running number of the datagram, so that a flood can send either the same bytes
        // each time or a new message id.
        std::function<std::string(int)> datagram;
        std::chrono::microseconds period;
        int ports = 1;            // of the flooding host, in turn
        std::string address = {}; // the flooding host's, when not the prober's
        double cpu_share = 0.05;  // of a core at most for the whole flood
    };
    // The datagram is built once and only copied for each sending. The sender runs in the measured
    // process, so building 60 KB each time would count against the target.
    const auto costly = [](const std::string& element)
    {
        const std::string datagram = wsdd_envelope("Probe", "urn:uuid:costly", element);
        return [datagram](int) { return datagram; };
    };
    const auto valid = [](int n) { return wsdd_probe("urn:uuid:flood-" + std::to_string(n), "dn:Printer"); };
    // A period of 50 ms makes 20 datagrams a second and 1667 us about 600. Spread over 800 ports,
    // that leaves each port one Probe in about 1.3 seconds, so no single port looks busy.
    const std::vector<Flood> floods = {
        {"attributes without values",
         costly("<d:Probe" + costly_attributes(62000, "") + ">" + types + "</d:Probe>"), 50ms},
        {"sibling elements of 250 distinct attribute names",
         costly("<d:Probe>" + costly_siblings(60000) + types + "</d:Probe>"), 50ms},
        {"valid Probes, 4 a second from one sender", valid, 250ms},
        {"valid Probes, 20 a second from one sender", valid, 50ms},
        // Each of these Probes is parsed and answered: about a fourteenth of
        // a core here, their sending included.
        {"valid Probes from 800 ports of one host in turn, 600 a second", valid, 1667us, 800, "127.0.0.2",
         0.25},
    };
    // Goes into the ids of the Probes, so a late answer from one flood is not counted in the next.
    int round = 0;
    for (const auto& [what, make_datagram, period, ports, address, cpu_share] : floods)
    {
        // A UDP datagram over IPv4 holds at most 65507 bytes; a larger one could not be sent, and
        // the flood would test nothing.
        ASSERT_LT(make_datagram(0).size(), 65000u) << what;
        std::vector<std::unique_ptr<Wsdd_peer>> senders;
        for (int i = 0; i < ports; ++i)
        {
            // The address here is the flood's own field, which hides the constant of the same name
            // above. The peers stay open during the flood, so each keeps its port.
            senders.push_back(std::make_unique<Wsdd_peer>(false, address));
            ASSERT_TRUE(senders.back()->ok()) << what;
        }
        // Read after the sockets were opened, since opening 800 of them is not the target's work.
        const double cpu_before = process_cpu_seconds();
        const auto flood_start = std::chrono::steady_clock::now();
        // Atomic, because this thread clears it while the flood's thread reads it.
        std::atomic<bool> flooding{true};
        // Structured bindings cannot be captured directly before C++20, so the function and the
        // period are captured as new copies.
        std::thread flood(
            [&flooding, &senders, make = make_datagram, pause = period, flood_start]
            {
                for (int n = 0; flooding; ++n)
                {
                    senders[static_cast<std::size_t>(n) % senders.size()]->send(make(n));
                    // The times are counted from the start, not from the last sending, so a slow
                    // sending does not lower the rate: at 50 ms, datagram 3 is due at 150 ms
                    // however long the others took.
                    std::this_thread::sleep_until(flood_start + pause * (n + 1));
                }
            });
        // A set, so that an answer received twice counts once.
        std::set<std::string> answered;
        const std::string asked = "RelatesTo>urn:uuid:probe-" + std::to_string(round++) + "-";
        // Reads for the full time even if the answer is already there. That spaces the Probes a
        // second apart and picks up late answers to earlier ones.
        const auto collect = [&](std::chrono::milliseconds during)
        {
            const auto until = std::chrono::steady_clock::now() + during;
            while (std::chrono::steady_clock::now() < until)
            {
                const auto datagram = peer.receive(50ms);
                const auto at = datagram ? datagram->find(asked) : std::string::npos;
                // Answers with other ids are passed over. The stored text runs up to the next "<",
                // for instance "RelatesTo>urn:uuid:probe-0-7".
                if (at != std::string::npos)
                    answered.insert(datagram->substr(at, datagram->find('<', at) - at));
            }
        };
        for (int i = 0; i < 20; ++i)
        {
            // substr(10) cuts off the ten characters of "RelatesTo>", which leaves the message id
            // that the answer has to refer to.
            ASSERT_TRUE(peer.send(wsdd_probe(asked.substr(10) + std::to_string(i), "dn:Printer"))) << what;
            collect(1s);
        }
        // The last Probe's answer gets another second beyond its own, for a flood of about 21
        // seconds in all.
        collect(1s);
        // Cleared before the join, because the flood's thread ends only when it sees this.
        flooding = false;
        flood.join();
        const double cpu = process_cpu_seconds() - cpu_before;
        const std::chrono::duration<double> flooded = std::chrono::steady_clock::now() - flood_start;
        // One of the twenty may be lost, as UDP promises no delivery.
        EXPECT_GE(answered.size(), 19u) << what << testing::PrintToString(answered);
        // The CPU time covers the target and the flood's sender alike. Over 21 seconds a share of
        // 0.05 allows about one second, and 0.25 a little over five.
        EXPECT_LT(cpu, cpu_share * flooded.count())
            << what << ": " << cpu << " s of CPU in " << flooded.count() << " s";
    }
}

// Sends one costly datagram at a time and measures it, where the flood test looks at the load over
// many seconds.
TEST(Wsdd_target_service_inside, costly_writings)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Answering_target answering;
    ASSERT_TRUE(answering.ready()) << testing::PrintToString(answering.log.messages());
    const auto& peer = answering.peer;
    int n = 0;
    for (const auto& [what, element] : costly_elements("d:Probe", "<d:Types>dn:Printer</d:Types>"))
    {
        const std::string id = "urn:uuid:costly-" + std::to_string(n);
        // The increment stands in the second id, so both ids of a round carry the same number.
        const std::string after = "urn:uuid:after-costly-" + std::to_string(n++);
        const std::string costly = wsdd_envelope("Probe", id, element);
        ASSERT_LT(costly.size(), 65000u) << what;
        const double before = process_cpu_seconds();
        ASSERT_TRUE(peer.send(costly));
        // Sent straight after the costly one, so its answer shows that the target has got past
        // that datagram.
        ASSERT_TRUE(peer.send(wsdd_probe(after, "dn:Printer")));
        bool answered = false;
        bool costly_answered = false;
        const auto until = std::chrono::steady_clock::now() + 2s;
        // Ends as soon as the valid Probe is answered, so the CPU time read next includes little
        // besides the two datagrams.
        while (!answered && std::chrono::steady_clock::now() < until)
            if (const auto datagram = peer.receive(100ms))
            {
                answered = answered || has(datagram, "RelatesTo>" + after + "<");
                costly_answered = costly_answered || has(datagram, "RelatesTo>" + id + "<");
            }
        EXPECT_TRUE(answered) << what;
        // Ten milliseconds of CPU for both datagrams together, sending and waiting included. The
        // value is read before the extra wait below.
        EXPECT_LT(process_cpu_seconds() - before, 0.010) << what;
        // If the costly one was answered already, the wait is skipped; otherwise an answer still
        // has 100 ms to turn up and fail the test.
        EXPECT_FALSE(costly_answered || peer.receive_containing("RelatesTo>" + id + "<", 100ms)) << what;
    }
}

TEST(Wsdd_target_service_inside, failing_handler)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Captured_log log;
    // The configuration is empty, yet an answer is expected: here it comes from the failure of the
    // handler and not from any target.
    Running_target target(std::make_shared<const gsoap::wsdd::Wsdd_server_configuration>(),
                          std::make_unique<Failing_handler>());
    Wsdd_peer peer;
    ASSERT_TRUE(peer.ok());
    // The target may still be binding: probe until it answers.
    std::optional<std::string> matches;
    for (int i = 0; i < 10 && !matches; ++i)
    {
        ASSERT_TRUE(peer.send(wsdd_probe("urn:uuid:failing-" + std::to_string(i), "dn:Printer")));
        matches = peer.receive_containing("ProbeMatches", 2s);
    }
    ASSERT_TRUE(matches) << testing::PrintToString(log.messages());
    // The answer has to be a ProbeMatches without a single match inside.
    EXPECT_FALSE(has(matches, "<wsdd:ProbeMatch>")) << *matches;
    // The number at the end of the id is left open, because the answer may belong to any of the
    // Probes sent so far.
    EXPECT_TRUE(has(matches, "RelatesTo>urn:uuid:failing-")) << *matches;
    EXPECT_TRUE(log.contains("WSDD Probe event handler failed: no matches today"))
        << testing::PrintToString(log.messages());
}

TEST(Wsdd_target_service_inside, one_target)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Captured_log log;
    // A second listener on 3702 first: address reuse lets the target bind too.
    Wsdd_peer listener(true);
    ASSERT_TRUE(listener.ok());
    // Started only after the listener is ready, since the Hello goes out at the start and would
    // otherwise be missed.
    Running_target target(one_target());

    const auto hello = listener.receive_containing("/discovery/Hello<", 10s);
    ASSERT_TRUE(hello) << testing::PrintToString(log.messages());
    EXPECT_TRUE(has(hello, std::string("<wsa:Address>") + address + "</wsa:Address>")) << *hello;
    EXPECT_TRUE(has(hello, std::string("XAddrs>") + x_addrs + "<")) << *hello;
    // Both scopes in the order of the configuration, with one blank between them and %20 left
    // encoded.
    EXPECT_TRUE(
        has(hello, "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Front%20Door"));
    EXPECT_TRUE(has(hello, "urn:schemas-xmlsoap-org:ws:2005:04:discovery")) << *hello;
    // WS-Discovery of April 2005 builds on the WS-Addressing of August 2004, so the later
    // addressing namespace must not appear.
    EXPECT_FALSE(has(hello, "http://www.w3.org/2005/08/addressing")) << *hello;

    // A peer apart from the listener: it asks from its own port and gets the answers there, away
    // from the multicast traffic.
    Wsdd_peer peer;
    ASSERT_TRUE(peer.ok());
    // Every Probe is answered, whatever type it asks for.
    ASSERT_TRUE(peer.send(wsdd_probe("urn:uuid:probe-1", "dn:Printer")));
    const auto matches = peer.receive_containing("ProbeMatches", 5s);
    ASSERT_TRUE(matches) << testing::PrintToString(log.messages());
    EXPECT_TRUE(has(matches, "RelatesTo>urn:uuid:probe-1<")) << *matches;
    EXPECT_TRUE(has(matches, "tdn:NetworkVideoTransmitter")) << *matches;
    EXPECT_TRUE(has(matches, std::string("XAddrs>") + x_addrs + "<")) << *matches;
    EXPECT_TRUE(has(matches, "/discovery/ProbeMatches<")) << *matches;
    EXPECT_TRUE(has(matches, "InstanceId=\"0\"")) << *matches;
    EXPECT_FALSE(has(matches, "http://www.w3.org/2005/08/addressing")) << *matches;

    // Resolve: the address byte for byte, not in other letter case.
    ASSERT_TRUE(peer.send(wsdd_resolve("urn:uuid:resolve-1", address)));
    const auto resolved = peer.receive_containing("ResolveMatches", 5s);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(has(resolved, "RelatesTo>urn:uuid:resolve-1<")) << *resolved;
    EXPECT_TRUE(has(resolved, std::string("XAddrs>") + x_addrs + "<")) << *resolved;
    ASSERT_TRUE(
        peer.send(wsdd_resolve("urn:uuid:resolve-2", "URN:UUID:6B3F2A10-8C4E-4D2B-9A7E-0C1D2E3F4A5B")));
    // A negative check has to wait out its full time. 1.5 seconds leave room for a delayed answer.
    EXPECT_FALSE(peer.receive_containing("ResolveMatches", 1500ms));

    // Without Action: WS-Addressing's sender fault, no match.
    ASSERT_TRUE(peer.send(wsdd_probe("urn:uuid:probe-2", "tdn:NetworkVideoTransmitter", false)));
    // The argument false above leaves the Action header out, so the message cannot be assigned to
    // an operation.
    const auto fault = peer.receive_containing("Fault", 5s);
    ASSERT_TRUE(fault);
    EXPECT_TRUE(
        has(fault, "A required message information header, To, MessageID, or Action, is not present."))
        << *fault;
    EXPECT_TRUE(has(fault, "MessageInformationHeaderRequired")) << *fault;
    EXPECT_FALSE(peer.receive_containing("RelatesTo>urn:uuid:probe-2<", 1s));

    // A ProbeMatches at a target: one warning, no answer.
    ASSERT_TRUE(peer.send(wsdd_envelope(
        "ProbeMatches", "urn:uuid:pm-1",
        "<d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:other</a:Address>"
        "</a:EndpointReference><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches>")));
    EXPECT_TRUE(wait_until(
        [&] { return log.contains("WSDD Server \"w1\": Received unexpected WSDD Probe Matches."); }, 5s))
        << testing::PrintToString(log.messages());

    // The project's own client finds it, then the target withdraws.
    {
        const auto conversation = gsoap::disco::client::Wsdd_client_context::open_multicast();
        // The client collects answers until this time-out of half a second, so it also sets how
        // long the probe below takes.
        conversation->set_timeout(0.5);
        gsoap::disco::data::wsdd::Probe_type request;
        request.types = "tdn:NetworkVideoTransmitter";
        const auto found = conversation->client().probe(request);
        ASSERT_TRUE(found);
        // Asserted, because front() of an empty list is undefined. A second entry would mean the
        // one target was counted twice.
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ(found->front().endpoint_reference.address, address);
        EXPECT_EQ(found->front().x_addrs, std::optional<std::string>(x_addrs));
        ASSERT_TRUE(found->front().scopes);
        EXPECT_EQ(found->front().metadata_version, 1u);
    }
    // Stopped by hand, because the Bye has to be sent while the listener is still being read. The
    // destructor's later stop then does nothing.
    target.stop();
    const auto bye = listener.receive_containing("/discovery/Bye<", 5s);
    ASSERT_TRUE(bye);
    EXPECT_TRUE(has(bye, std::string("<wsa:Address>") + address + "</wsa:Address>")) << *bye;
}

TEST(Wsdd_target_service_inside, empty_configuration)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Wsdd_peer listener(true);
    ASSERT_TRUE(listener.ok());
    {
        // The inner block ends the target's life before the listener is read, so a Bye sent on
        // stopping would be among the datagrams.
        Running_target target(std::make_shared<const gsoap::wsdd::Wsdd_server_configuration>());
        const auto conversation = gsoap::disco::client::Wsdd_client_context::open_multicast();
        conversation->set_timeout(0.5);
        const auto started = std::chrono::steady_clock::now();
        const auto found = conversation->client().probe({});
        // Silence is not an error for the client: it returns a result, and that result is an empty
        // list.
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->empty());
        // The client must have waited for its time-out instead of giving up early. 450 of the 500
        // ms leave some slack for the clock.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 450ms);
    }
    // Only the client's own Probe went over the group: no Hello, no Bye.
    for (auto datagram = listener.receive(500ms); datagram; datagram = listener.receive(500ms))
    {
        // The loop goes on until half a second passes without a datagram, so all that is queued
        // gets checked, not just the first.
        EXPECT_FALSE(has(datagram, "/discovery/Hello<")) << *datagram;
        EXPECT_FALSE(has(datagram, "/discovery/Bye<")) << *datagram;
    }
}

} // namespace keldo::test
