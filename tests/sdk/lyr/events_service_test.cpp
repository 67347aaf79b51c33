/*
 * Follows events from Events_service to its three kinds of receivers: observers on event_signal(),
 * nodes subscribed over the Service_bus, and outside clients of a ZeroMQ publisher one port above
 * the control port. Events come from publish calls, from log records of a chosen severity or
 * higher, or inside a message sent over the bus. A network subscription takes effect with a delay,
 * so tests with a Subscriber send again on each pass until the event arrives. The last two tests
 * look at the log backend that turns records into event messages.
 */
#include "keldo/log/pb/backend.h"
#include "keldo/lyr/msg/sys/bridge_nodes.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/lyr/msg/system_v2/events_service.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"

#include "support/peers/free_port.h"
#include "support/service/bridged_processor.h"
#include "support/service/service_node_options.h"
#include "support/wait.h"

#include <boost/log/core.hpp>
#include <boost/make_shared.hpp>
#include <boost/program_options/parsers.hpp>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
namespace bpo = boost::program_options;
using namespace std::chrono_literals;

namespace
{
bpo::variables_map parse(const std::vector<std::string>& arguments)
{
    return keldo::test::parse_system_v2_options(arguments);
}

std::string url(int port)
{
    return "tcp://127.0.0.1:" + std::to_string(port);
}

// An independent subscriber of the events socket.
class Subscriber
{
  public:
    explicit Subscriber(const std::string& endpoint) : socket_(context_, zmq::socket_type::sub)
    {
        socket_.set(zmq::sockopt::subscribe, "");
        // A receive gives up after 200 ms with an empty result, so receive_until gets back to its
        // condition and its deadline even when nothing comes.
        socket_.set(zmq::sockopt::rcvtimeo, 200);
        socket_.connect(endpoint);
    }

    // Collects messages until the condition holds on what came, or 5 s pass.
    template <typename Condition> bool receive_until(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            zmq::message_t frame;
            if (socket_.recv(frame))
            {
                v1::MessageBase message;
                message.ParseFromArray(frame.data(), static_cast<int>(frame.size()));
                received.push_back(message);
            }
            // Evaluated on each pass, also after a receive that timed out. The callers rely on
            // this: their conditions publish or send again before they look at what came.
            if (condition(received))
                return true;
        }
        return false;
    }

    // Grows over the life of the subscriber and is not cleared between calls.
    std::vector<v1::MessageBase> received;

  private:
    // Declared before the socket, which is built from it. Members are destroyed in reverse, so the
    // socket closes before the context, whose termination waits for open sockets.
    zmq::context_t context_;
    zmq::socket_t socket_;
};

// An empty text matches on the type alone; otherwise the log message must be equal in full. The
// search covers all events of a message, not just the first.
bool has_event(const std::vector<v1::MessageBase>& messages, v1::events::EventType type,
               const std::string& text = "")
{
    for (const auto& message : messages)
        for (const auto& event : message.events())
            if (event.type() == type && (text.empty() || event.logmessageevent().message() == text))
                return true;
    return false;
}
} // namespace

TEST(Events_service, publishes_on_the_port_after_the_control_port_to_observers_and_subscribers)
{
    const int port = keldo::test::free_loopback_port();
    auto bus = std::make_shared<sys::Service_bus>();
    system_v2::pimpl::Events_service events(bus, url(port), parse({}));
    EXPECT_EQ(events.events_endpoint(), url(port + 1));
    EXPECT_TRUE(events.publisher_connected());

    std::atomic<int> observed{0};
    events.event_signal().connect([&](const sys::Message_handle&) { ++observed; });
    std::atomic<int> subscribed{0};
    // A node subscribes by its id and gets the events through the bus; the handler counts messages
    // marked as events and passes over others.
    sys::Node subscriber_node("subscriber", bus, {},
                              [&](const sys::Message_ptr& m)
                              {
                                  if (m->event)
                                      ++subscribed;
                              });
    events.subscribe(subscriber_node.id());

    Subscriber subscriber(events.events_endpoint());
    // A subscription takes a moment to reach the publisher.
    EXPECT_TRUE(subscriber.receive_until(
        [&](const auto& received)
        {
            events.publish_type(v1::events::SYSTEM_STARTED);
            return has_event(received, v1::events::SYSTEM_STARTED);
        }));
    // At least one and not exactly one, since the condition above may have published several
    // times. The observers need no wait, but the subscribed node does, as its messages are handed
    // over by the pool.
    EXPECT_GE(observed, 1);
    EXPECT_TRUE(keldo::test::wait_until([&] { return subscribed >= 1; }));
    // A null handle has to be tolerated; nothing is checked afterwards, so getting past this line
    // is the test.
    events.publish(nullptr);
    subscriber_node.detach();
}

// The subscribers get the events counted in the order they were published,
// whichever order the pool hands them over in.
TEST(Events_service, counts_the_events_it_sends_its_subscribers_in_the_order_of_publishing)
{
    auto bus = std::make_shared<sys::Service_bus>();
    system_v2::pimpl::Events_service events(bus, url(keldo::test::free_loopback_port()), parse({}));
    std::mutex mutex;
    std::map<std::uint64_t, int> received; // order -> the event's type
    sys::Node subscriber_node("subscriber", bus, {},
                              [&](const sys::Message_ptr& m)
                              {
                                  const auto control = m->message->read();
                                  const std::lock_guard<std::mutex> lock(mutex);
                                  // An order number that is already in the map is not inserted
                                  // again, so a number used twice would leave fewer than 30
                                  // entries and the wait below would fail.
                                  received.emplace(m->event_order, control->events(0).type());
                              });
    events.subscribe(subscriber_node.id());
    const std::vector<v1::events::EventType> types{v1::events::SYSTEM_STARTED, v1::events::NEW_PIPELINE_STATE,
                                                   v1::events::DATA_CONTENT_UPDATE};
    for (int round = 0; round < 10; ++round)
        for (const auto type : types)
            events.publish_type(type);
    ASSERT_TRUE(keldo::test::wait_until(
        [&]
        {
            const std::lock_guard<std::mutex> lock(mutex);
            return received.size() == 30;
        }));
    std::uint64_t order = 0;
    // The map runs in ascending order whatever the arrival was. The numbers must start at 1 and
    // have no gaps, and the type follows from them: event 5 is types[(5 - 1) % 3], which is
    // NEW_PIPELINE_STATE.
    for (const auto& [counted, type] : received)
    {
        EXPECT_EQ(counted, ++order);
        EXPECT_EQ(type, types[(order - 1) % types.size()]) << "event " << order;
    }
    subscriber_node.detach();
}

TEST(Events_service, log_records_at_the_minimum_severity_become_events)
{
    const int port = keldo::test::free_loopback_port();
    auto bus = std::make_shared<sys::Service_bus>();
    system_v2::pimpl::Events_service events(bus, url(port), parse({"--v2-log-events", "Warning"}));
    std::mutex mutex;
    std::vector<v1::MessageBase> seen;
    events.event_signal().connect(
        [&](const sys::Message_handle& m)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(*m->read());
        });
    // Called after the observer is connected, so that it sees the records from the first one on.
    events.start_log_events();
    KELDO_LOG(Info, "events test: an info line");
    KELDO_LOG(Warning, "events test: a warning line");
    keldo::log::log_message(keldo::log::Log_record_header(keldo::log::Severity::Error),
                            "events test: folded");
    keldo::log::Log_record_header folded(keldo::log::Severity::Error);
    // Set by hand, as a throttle would do after folding three occurrences into one record.
    folded.multiplicity = 3;
    keldo::log::log_message(folded, "events test: three times");
    // Waits for the record logged last, so that the absence of the info line is judged after the
    // later records have come through.
    ASSERT_TRUE(keldo::test::wait_until(
        [&]
        {
            const std::lock_guard<std::mutex> lock(mutex);
            return has_event(seen, v1::events::LOG_MESSAGE, "events test: three times");
        }));
    // Held to the end of the test, since other log records may still reach the observer while the
    // vector is walked.
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(has_event(seen, v1::events::LOG_MESSAGE, "events test: an info line"));
    for (const auto& message : seen)
    {
        const auto& body = message.events(0).logmessageevent();
        if (body.message() == "events test: a warning line")
        {
            EXPECT_EQ(body.severity(), v1::events::LogMessageEventMessage::SEV_WARNING);
            // A record that stands for a single occurrence leaves the field unset, while the
            // folded one below carries its 3.
            EXPECT_FALSE(body.has_multiplicity());
        }
        if (body.message() == "events test: three times")
        {
            EXPECT_EQ(body.severity(), v1::events::LogMessageEventMessage::SEV_ERROR);
            EXPECT_EQ(body.multiplicity(), 3u);
        }
        EXPECT_EQ(body.tag_size(), 0);
    }
}

TEST(Events_service, a_message_sent_to_it_over_the_bus_is_published_and_answered)
{
    const int port = keldo::test::free_loopback_port();
    auto bus = std::make_shared<sys::Service_bus>();
    system_v2::pimpl::Events_service events(bus, url(port), parse({}));
    Subscriber subscriber(events.events_endpoint());
    keldo::test::Bridged_endpoint endpoint(bus);
    auto& processor = endpoint.processor;

    EXPECT_TRUE(subscriber.receive_until(
        [&](const auto& received)
        {
            // One message carries both a request and an event: the event goes out on the socket,
            // and the request is answered under its own id, 77.
            v1::MessageBase request;
            request.mutable_request()->set_id(77);
            request.mutable_request()->set_type(v1::DISCOVER_SYSTEMS);
            request.add_events()->set_type(v1::events::DISCOVERED_SYSTEM);
            const auto answer = processor.request(sys::make_message_handle(request));
            const auto control = answer->read();
            EXPECT_TRUE(control->has_response());
            EXPECT_EQ(control->response().responseto(), 77);
            return has_event(received, v1::events::DISCOVERED_SYSTEM);
        }));
}

TEST(Events_service, a_taken_events_port_leaves_the_observers_served)
{
    const int port = keldo::test::free_loopback_port();
    zmq::context_t context;
    zmq::socket_t squatter(context, zmq::socket_type::pub);
    // Occupies the port the service would publish on. The constructor has to get over the failed
    // bind and report it through publisher_connected() instead of throwing.
    squatter.bind(url(port + 1));
    auto bus = std::make_shared<sys::Service_bus>();
    system_v2::pimpl::Events_service events(bus, url(port), parse({}));
    EXPECT_FALSE(events.publisher_connected());
    std::atomic<int> observed{0};
    events.event_signal().connect([&](const sys::Message_handle&) { ++observed; });
    events.publish_type(v1::events::SHUTTING_DOWN);
    // Exactly one and without a wait: the observers are called before publish_type returns, and a
    // missing publisher does not keep the event from them.
    EXPECT_EQ(observed, 1);
}

TEST(Log_backend, a_record_holding_line_breaks_and_control_bytes_is_one_line_in_its_event)
{
    // Made with Boost's make_shared because the logging core takes its sinks as boost::shared_ptr.
    const auto sink = boost::make_shared<keldo::log::pb::Sink>();
    std::vector<std::string> texts;
    sink->locked_backend()->signal().connect([&](const keldo::log::pb::Message_handle& message)
                                              { texts.push_back(message->read()->events(0).logmessageevent().message()); });
    boost::log::core::get()->add_sink(sink);
    KELDO_LOG(Warning, "backend test: id '../../x\n\x01'.\r\nMARKER line");
    // The core is shared by the whole process and the connected slot refers to the local vector,
    // so the sink has to come off before the test ends.
    boost::log::core::get()->remove_sink(sink);
    // Read without waiting, so the record must have passed the backend by the time KELDO_LOG
    // returns. One entry also shows that the line breaks did not split it.
    ASSERT_EQ(texts.size(), 1u);
    // A raw literal: the line feeds, the carriage return and the byte 1 must arrive as backslash
    // sequences, while quotes, dots and slashes stay as they are.
    EXPECT_EQ(texts[0], R"(backend test: id '../../x\n\x01'.\r\nMARKER line)");
}

TEST(Log_backend, severities_map_both_ways)
{
    // One pair per severity: second() leads from the log's severity to the event's and first()
    // leads back. A new severity needs its own pair and a new count here.
    const auto& table = keldo::log::pb::severity_event_table();
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(table.second(keldo::log::Severity::Fatal), v1::events::LogMessageEventMessage::SEV_FATAL);
    EXPECT_EQ(table.first(v1::events::LogMessageEventMessage::SEV_DEBUG), keldo::log::Severity::Debug);
}
