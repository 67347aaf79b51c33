/*
 * Checks the packet codec on plain strings, without a connection. Incoming text passes through up
 * to three steps: decode_engine_packet takes off the leading type digit, decode_open or
 * decode_socket_packet reads what is left, and decode_event turns a socket packet into a name and
 * arguments. encode_event goes the other way and writes both type digits at once.
 */
#include "keldo/ext/sio/sio_packet.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace keldo::ext::sio;

TEST(Sio_packet, decodes_the_open_packet_and_refuses_one_without_its_parameters)
{
    const auto packet = decode_engine_packet(
        R"(0{"sid":"abc","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
    ASSERT_EQ(packet.type, Engine_packet_type::open);
    const auto open = decode_open(packet.data);
    EXPECT_EQ(open.sid, "abc");
    EXPECT_EQ(open.ping_interval_ms, 25000);
    EXPECT_EQ(open.ping_timeout_ms, 20000);

    // Refused in turn: empty text, an array, a missing pingTimeout, a sid that is a number, a
    // negative interval, a time-out beyond 32 bits and JSON cut short.
    for (const char* bad :
         {"", "[]", R"({"sid":"a","pingInterval":1})", R"({"sid":1,"pingInterval":1,"pingTimeout":1})",
          R"({"sid":"a","pingInterval":-5,"pingTimeout":1})",
          R"({"sid":"a","pingInterval":1,"pingTimeout":99999999999})", "{"})
        EXPECT_THROW(decode_open(bad), Packet_error) << bad;
}

TEST(Sio_packet, decodes_the_parts_of_socket_packets)
{
    struct Case
    {
        const char* text;
        Socket_packet_type type;
        const char* nsp;
        std::uint64_t attachments;
        std::optional<std::uint64_t> ack;
        bool has_data;
    };
    // After the type digit come, each optional, an attachment count ended by "-", a namespace from
    // "/" to ",", an ack number and the JSON data. So 212["ev"] is type 2 with ack 12, and
    // 2/admin,7["ev"] has ack 7. Without a namespace the result is "/".
    const Case cases[] = {
        {"0", Socket_packet_type::connect, "/", 0, std::nullopt, false},
        {R"(0{"sid":"x"})", Socket_packet_type::connect, "/", 0, std::nullopt, true},
        {R"(2["ev","a"])", Socket_packet_type::event, "/", 0, std::nullopt, true},
        {R"(212["ev"])", Socket_packet_type::event, "/", 0, 12, true},
        {R"(2/admin,["ev"])", Socket_packet_type::event, "/admin", 0, std::nullopt, true},
        {R"(2/admin,7["ev"])", Socket_packet_type::event, "/admin", 0, 7, true},
        {R"(51-["ev",{"_placeholder":true,"num":0}])", Socket_packet_type::binary_event, "/", 1, std::nullopt,
         true},
        {"1", Socket_packet_type::disconnect, "/", 0, std::nullopt, false},
        {R"(4{"message":"no"})", Socket_packet_type::connect_error, "/", 0, std::nullopt, true},
    };
    for (const auto& c : cases)
    {
        const auto packet = decode_socket_packet(c.text);
        EXPECT_EQ(packet.type, c.type) << c.text;
        EXPECT_EQ(packet.nsp, c.nsp) << c.text;
        EXPECT_EQ(packet.attachments, c.attachments) << c.text;
        EXPECT_EQ(packet.ack_id, c.ack) << c.text;
        EXPECT_EQ(packet.data != nullptr, c.has_data) << c.text;
    }
}

TEST(Sio_packet, refuses_malformed_packets)
{
    // Besides bad types and broken JSON, this covers a binary event without a usable attachment
    // count, an ack number too long for 64 bits, a byte that is not UTF-8 and text after the data.
    for (const char* bad : {"", "7", "x", "2[\"ev\"", "2{", "5[\"ev\"]", "5x-[]",
                            "299999999999999999999999[\"a\"]", "2\xff", "2[\"ev\"]trailing"})
        EXPECT_THROW(decode_socket_packet(bad), std::exception) << bad;
    for (const char* bad : {"", "9", "a"})
        EXPECT_THROW(decode_engine_packet(bad), Packet_error) << bad;
    // An event needs a name first.
    for (const char* bad : {"2", "2[]", "2[1,\"a\"]", "2{\"a\":1}"})
        EXPECT_THROW(decode_event(decode_socket_packet(bad)), Packet_error) << bad;
    // Nesting deeper than any event needs is refused, not recursed into.
    EXPECT_THROW(decode_socket_packet("2" + std::string(10000, '[') + std::string(10000, ']')),
                 std::exception);
}

TEST(Sio_packet, round_trips_events_with_every_kind_of_argument)
{
    const std::vector<Message_ptr> arguments{
        Message::make_null(),
        Message::make_integer(-42),
        Message::make_double(2.5),
        Message::make_text("t\"ext\n"),
        Message::make_bool(true),
        Message::make_array({Message::make_integer(1), Message::make_text("x")}),
        Message::make_object({{"k", Message::make_bool(false)}})};
    const std::string text = encode_event("ev", arguments);
    ASSERT_EQ(text.substr(0, 2), "42");
    // Drops the "4" of the engine layer, as decode_socket_packet expects its text to start at the
    // socket type, here "2".
    const auto event = decode_event(decode_socket_packet(text.substr(1)));
    EXPECT_EQ(event.name, "ev");
    ASSERT_EQ(event.arguments.size(), arguments.size());
    EXPECT_EQ(event.arguments[0]->kind(), Message::Kind::null);
    EXPECT_EQ(event.arguments[1]->get_int(), -42);
    EXPECT_DOUBLE_EQ(event.arguments[2]->get_double(), 2.5);
    EXPECT_EQ(event.arguments[3]->get_string(), "t\"ext\n");
    EXPECT_TRUE(event.arguments[4]->get_bool());
    EXPECT_EQ(event.arguments[5]->get_vector().at(1)->get_string(), "x");
    EXPECT_FALSE(event.arguments[6]->get_map().at("k")->get_bool());

    // Binary data has no form in a text packet, so encoding it throws and does not send something
    // altered.
    EXPECT_THROW(encode_event("ev", {Message::make_binary("\x01")}), std::invalid_argument);
    // A getter of the wrong kind throws; the integer is not converted to text.
    EXPECT_THROW(Message::make_integer(1)->get_string(), std::bad_variant_access);
}

} // namespace
