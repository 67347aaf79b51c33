// The ONVIF server's bus: each of the three requests reaches a subscribed
// receiver on the publishing thread, before the publisher goes on.
#include "keldo/ext/gsoap/onvif/conf/message.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

namespace conf = keldo::ext::gsoap::onvif::conf;
namespace tt = keldo::ext::gsoap::onvif::data::tt;
namespace tds = keldo::ext::gsoap::onvif::data::tds;
namespace tptz = keldo::ext::gsoap::onvif::data::tptz;

TEST(Server_bus_messages, reach_the_subscribed_receiver_synchronously)
{
    conf::Message_bus bus;
    std::vector<conf::Message_ptr> received;
    std::vector<std::thread::id> threads;
    // The result is a pair that is kept for the whole test; its second part is the id that routes
    // are made for.
    auto receiver = bus.add_receiver(
        [&](const conf::Message_ptr& m)
        {
            received.push_back(m);
            threads.push_back(std::this_thread::get_id());
        });
    // One route per message type leads to the receiver; a type left out here would not be covered
    // by the checks below.
    for (auto type : {conf::Message_type::Set_relay_output_state, conf::Message_type::Continuous_move,
                      conf::Message_type::Stop})
        bus.add_route(receiver.second, type);
    // The sender has an id of its own, different from the receiver's, so the messages do not come
    // from the receiver itself.
    const auto sender = bus.node_id_provider().next();

    const conf::Message_ptr messages[] = {
        conf::Message::make(
            std::make_shared<const tds::Set_relay_output_state>("R_1", tt::Relay_logical_state::active)),
        conf::Message::make(std::make_shared<const tptz::Continuous_move>(
            "P_1", tt::Ptz_speed(std::make_shared<tt::Vector_2d>(1.0f, 0.0f), nullptr), std::nullopt)),
        conf::Message::make(std::make_shared<const tptz::Stop>("P_1", true, false)),
    };
    // The checks follow each send directly, without waiting, so they hold only if the handler has
    // finished before send returns.
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(bus.send(messages[i], sender), 1u);
        // Stops the test if a message is missing, since the next lines index the vectors with i.
        ASSERT_EQ(received.size(), i + 1);
        EXPECT_EQ(received[i], messages[i]);
        EXPECT_EQ(threads[i], std::this_thread::get_id());
    }
    // The type tells which of the three pointers is set; the other two are null, so a receiver
    // must look at the type first.
    EXPECT_EQ(received[0]->type, conf::Message_type::Set_relay_output_state);
    EXPECT_NE(received[0]->set_relay_output_state, nullptr);
    EXPECT_EQ(received[0]->continuous_move, nullptr);
    EXPECT_EQ(received[0]->stop, nullptr);
    EXPECT_EQ(received[1]->continuous_move->velocity.pan_tilt->x, 1.0f);
    EXPECT_EQ(received[2]->stop->pan_tilt, true);
}

// Sending to nobody is no error: send just returns 0, the number of receivers reached.
TEST(Server_bus_messages, without_a_receiver_reach_nobody)
{
    conf::Message_bus bus;
    const auto sender = bus.node_id_provider().next();
    EXPECT_EQ(
        bus.send(conf::Message::make(std::make_shared<const tptz::Stop>("P_1", std::nullopt, std::nullopt)),
                 sender),
        0u);
}

} // namespace
