#include "keldo/lyr/msg/sys/bridge_nodes.h"
#include "keldo/lyr/msg/sys/ping_service_node.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/pb/controlmessages/control_message.h"

#include "support/service/bridged_processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
using namespace std::chrono_literals;

namespace
{
using keldo::test::request_message;

// Answers every request of its type after the delay, from a pool thread.
class Delayed_answerer
{
  public:
    Delayed_answerer(std::shared_ptr<sys::Service_bus> bus, v1::MessageType type,
                     std::chrono::milliseconds delay)
        : node_("delayed", std::move(bus), {type},
                [this, delay](const sys::Message_ptr& message)
                {
                    if (message->is_response)
                        return;
                    std::this_thread::sleep_for(delay);
                    keldo::pb::controlmessages::make_response(*message->message->write());
                    node_.reply(message);
                })
    {
    }
    ~Delayed_answerer() { node_.detach(); }

  private:
    sys::Node node_;
};

using Endpoint = keldo::test::Bridged_endpoint;
} // namespace

// The endpoint spins only briefly: an answer that takes far longer is still
// waited for and taken, and one that is ready before the wait begins (PING,
// answered in the sender's thread) is taken at once.
TEST(Synchronous_to_asynchronous_node, takes_answers_that_come_long_after_the_spin_and_before_it)
{
    auto bus = std::make_shared<sys::Service_bus>();
    const Delayed_answerer slow(bus, v1::GET_PIPELINE, 60ms);
    const sys::pimpl::Ping_service_node ping(bus);
    Endpoint endpoint(bus);

    for (int id = 1; id <= 3; ++id)
    {
        const auto sent = request_message(v1::GET_PIPELINE, id);
        const auto started = std::chrono::steady_clock::now();
        const auto answer = endpoint.processor.send_and_wait(sent, 5s);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms);
        ASSERT_EQ(answer.get(), sent.get());
        EXPECT_TRUE(answer->read()->has_response());
    }
    for (int id = 4; id <= 100; ++id)
    {
        const auto sent = request_message(v1::PING, id);
        const auto answer = endpoint.processor.send_and_wait(sent, 5s);
        ASSERT_EQ(answer.get(), sent.get());
        ASSERT_TRUE(answer->read()->has_response());
        EXPECT_EQ(answer->read()->response().responseto(), id);
    }
}
