// The serial System V2 link: two instances on the ends of a pseudo-terminal
// pair pass messages by number, and the frames on the line are those of an
// independent HDLC encoder (tests/support/peers/devices/hdlc_x25.py).
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/peers/pty_pair.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace
{

using namespace keldo::test;
using namespace std::chrono_literals;
namespace pbc = keldo::pb::container::v1;

const std::string plugin = "ksv2_serial_serial_ksv2";

std::shared_ptr<pbc::BaseType> container(const std::string& source, const std::string& payload = "")
{
    auto c = std::make_shared<pbc::BaseType>();
    c->set_sourceid(source);
    if (!payload.empty())
        c->add_data()->set_buffer(payload);
    return c;
}

std::string serialized_hex(const pbc::BaseType& message)
{
    std::string bytes;
    message.SerializePartialToString(&bytes);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes)
    {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Frames of the independent encoder, one per "<address>:<payload hex>".
std::vector<std::uint8_t> reference_frames(const std::vector<std::string>& frames)
{
    std::string command = std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_DEVICES + "/hdlc_x25.py";
    for (const auto& f : frames)
        command += " " + f;
    std::vector<std::uint8_t> wire;
    for (const auto& line : command_output_lines(command))
    {
        const auto bytes = hex_bytes(line);
        wire.insert(wire.end(), bytes.begin(), bytes.end());
    }
    return wire;
}

std::string source_of(const keldo::cmp::Component::Input_message& message)
{
    return keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message)
        ->get_base_type_safe()
        ->read()
        ->sourceid();
}

class Serial_ksv2_test : public ::testing::Test
{
  protected:
    std::shared_ptr<keldo::cmp::Component> link(const std::string& id, const std::string& device)
    {
        auto component = create_plugin(plugin, id);
        set_value(*component, "serial-url", device);
        return component;
    }

    static bool deliver(keldo::cmp::Component& component, const std::string& pipe,
                        std::shared_ptr<pbc::BaseType> message)
    {
        return component.receive(pipe, base_type_message(std::move(message)), keldo::cmp::Delivery_record{});
    }

    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
    Temporary_folder folder_;
};

TEST_F(Serial_ksv2_test, two_links_pass_messages_by_number)
{
    Pty_pair pair(folder_.path());
    auto left = link("left", pair.a());
    auto right = link("right", pair.b());
    Component_outputs at_right(*right);
    Component_outputs at_left(*left);
    ASSERT_TRUE(left->initialize_component({}));
    ASSERT_TRUE(right->initialize_component({}));
    ASSERT_TRUE(left->start_component());
    ASSERT_TRUE(right->start_component());

    EXPECT_TRUE(deliver(*left, "I-5", container("five", std::string(3000, '\x7e'))));
    ASSERT_TRUE(wait_until([&] { return at_right.count() == 2; }));
    const auto all = at_right.all();
    EXPECT_EQ(all[0].pipe, "O-5");
    EXPECT_EQ(all[1].pipe, "ALL");
    EXPECT_EQ(source_of(all[0].message), "five");
    const auto o5 = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(all[0].message);
    const auto any = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(all[1].message);
    EXPECT_EQ(o5->get_base_type_safe(), any->get_base_type_safe()) << "both outputs share one container";
    EXPECT_EQ(o5->get_base_type_safe()->read()->data(0).buffer(), std::string(3000, '\x7e'));

    // And back the other way, on every number.
    for (int n = 2; n <= 6; ++n)
        EXPECT_TRUE(deliver(*right, "I-" + std::to_string(n), container("to" + std::to_string(n))));
    ASSERT_TRUE(wait_until([&] { return at_left.count() == 10; }));
    for (int n = 2; n <= 6; ++n)
    {
        const auto on = at_left.on("O-" + std::to_string(n));
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(source_of(on[0]), "to" + std::to_string(n));
    }
    EXPECT_EQ(at_left.on("ALL").size(), 5u);
    left->stop_component();
    right->stop_component();
}

TEST_F(Serial_ksv2_test, frames_on_the_line_are_those_of_the_reference_encoder)
{
    Pty_pair pair(folder_.path());
    auto component = link("link", pair.a());
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    Pty_end peer(pair.b());
    const auto four = container("four", "x");
    const auto sync = container("sync");
    EXPECT_TRUE(deliver(*component, "I-4", four));
    EXPECT_TRUE(deliver(*component, "SYNC", sync));
    const auto expected = reference_frames({"4:" + serialized_hex(*four), "0:" + serialized_hex(*sync)});
    EXPECT_EQ(peer.read(expected.size()), expected);
    component->stop_component();
}

TEST_F(Serial_ksv2_test, received_frames_by_address_and_payload_and_a_bad_frame_before_a_good_one)
{
    keldo::test::Captured_log log;
    Pty_pair pair(folder_.path());
    auto component = link("link", pair.a());
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    Pty_end peer(pair.b());

    const std::string three = serialized_hex(*container("three"));
    // Addresses 0, 1 and 7, an empty payload and one that is no BaseType give nothing.
    peer.write(reference_frames({"0:" + three, "1:" + three, "7:" + three, "2:", "2:ffff"}));
    auto damaged = reference_frames({"3:" + three});
    damaged[4] ^= 0x01;
    peer.write(damaged);
    peer.write(reference_frames({"3:" + three}));
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 2; }));
    std::this_thread::sleep_for(200ms);
    const auto all = outputs.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].pipe, "O-3");
    EXPECT_EQ(all[1].pipe, "ALL");
    EXPECT_EQ(source_of(all[0].message), "three");
    EXPECT_TRUE(log.mentions("HDLC could not decode message (1 time(s), 1 so far)"));
    component->stop_component();
}

// Line noise gives a decode error per burst, as often as it comes: one
// Error line tells the first, the later ones are counted.
TEST_F(Serial_ksv2_test, noise_bursts_are_counted_not_logged_one_by_one)
{
    keldo::test::Captured_log log;
    Pty_pair pair(folder_.path());
    auto component = link("link", pair.a());
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    Pty_end peer(pair.b());
    auto damaged = reference_frames({"3:" + serialized_hex(*container("three"))});
    damaged[4] ^= 0x01;
    for (int i = 0; i < 50; ++i)
    {
        peer.write(damaged);
        std::this_thread::sleep_for(5ms);
    }
    peer.write(reference_frames({"3:" + serialized_hex(*container("three"))}));
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 2; }));
    component->stop_component();
    int lines = 0;
    for (const auto& m : log.messages())
        lines += m.find("HDLC could not decode message") != std::string::npos;
    EXPECT_EQ(lines, 1) << testing::PrintToString(log.messages());
}

TEST_F(Serial_ksv2_test, a_device_that_cannot_be_opened_fails_the_initialization)
{
    keldo::test::Captured_log log;
    auto component = create_plugin(plugin, "link");
    EXPECT_EQ(std::get<std::string>(component->properties().get_property("serial-url")->get_value()),
              "/dev/ttyACM0");
    set_value(*component, "serial-url", (folder_.path() / "no-tty").string());
    EXPECT_FALSE(component->initialize_component({}));
    bool logged = false;
    for (const auto& m : log.messages())
        logged = logged || m.rfind("Serial-client failed: open", 0) == 0;
    EXPECT_TRUE(logged) << testing::PrintToString(log.messages());
}

// The line goes: what cannot be written is counted in an Error line, not
// dropped without a word.
TEST_F(Serial_ksv2_test, lost_messages_are_logged_with_their_number)
{
    auto pair = std::make_unique<Pty_pair>(folder_.path());
    auto component = link("link", pair->a());
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    keldo::test::Captured_log log;
    testing::internal::CaptureStdout();
    pair.reset();
    ASSERT_TRUE(wait_until(
        [&]
        {
            for (const auto& m : log.messages())
                if (m.find("failed while reading") != std::string::npos)
                    return true;
            return false;
        }));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(deliver(*component, "I-2", container("lost")));
    testing::internal::GetCapturedStdout();
    int lost_lines = 0;
    for (const auto& m : log.messages())
        lost_lines += m.find("Serial Keldo System V2 'link': 1 message(s) lost: writing to '") == 0;
    EXPECT_EQ(lost_lines, 1) << testing::PrintToString(log.messages());
    component->stop_component();
}

} // namespace
