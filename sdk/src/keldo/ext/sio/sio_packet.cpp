/*
 * Translates between WebSocket text frames and packet structures. An incoming frame passes through
 * decode_engine_packet, whose remaining data goes to decode_open or decode_socket_packet according
 * to the type digit; decode_event then splits an event's payload into name and arguments. The
 * encoders take the opposite way in one step and write both type digits at once.
 */
#include "keldo/ext/sio/sio_packet.h"

#include "keldo/ext/sio/sio_json.h"
#include "keldo/message_text.h"
#include "keldo/util/json_text.h"

#include <cctype>
#include <limits>

namespace keldo::ext::sio
{

namespace
{

// Reads decimal digits from position at and leaves at on the first character that is no digit, so
// the caller can go on parsing there. At least one digit is required.
std::uint64_t read_number(std::string_view text, std::size_t& at, const char* what)
{
    std::uint64_t number = 0;
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
    {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        // Tests before multiplying, because unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a next digit 5 gives exactly the 64-bit maximum and
        // passes, while a 6 throws.
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            throw Packet_error(format("Socket.IO packet with an oversized %s.", what));
        number = number * 10 + digit;
        ++at;
    }
    if (at == start)
        throw Packet_error(format("Socket.IO packet without its %s.", what));
    return number;
}

// Turns both ways of failing, a refused document and text that does not parse, into Packet_error,
// so that callers handle one exception type.
nlohmann::json parse_json(std::string_view text)
{
    nlohmann::json value;
    try
    {
        value = keldo::util::read_json_value_or_discarded(text);
    }
    catch (const keldo::util::Json_refused& e)
    {
        throw Packet_error(format("Socket.IO packet with a payload refused: %s.", e.what()));
    }
    if (value.is_discarded())
        throw Packet_error("Socket.IO packet with a payload that is no JSON.");
    return value;
}

// A missing key and a refused number both leave number at 0, so they meet the same check as zero
// and negative values and give the same error.
std::int64_t positive_member(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    std::int32_t number = 0;
    try
    {
        if (it != object.end())
            number = keldo::util::json_number<std::int32_t>(*it);
    }
    catch (const keldo::util::Json_refused&)
    {
    }
    if (number <= 0)
        throw Packet_error(format("Engine.IO open packet without a valid \"%s\".", key));
    return number;
}

} // namespace

std::string first_text_argument(const Event& event)
{
    if (event.arguments.empty() || !event.arguments.front() ||
        event.arguments.front()->kind() != Message::Kind::text)
        return std::string();
    return event.arguments.front()->get_string();
}

// For "42[...]" this gives type message and data "2[...]". The data is only a view, so the text
// must outlive the returned packet.
Engine_packet decode_engine_packet(std::string_view text)
{
    if (text.empty() || text[0] < '0' || text[0] > '6')
        throw Packet_error("Engine.IO packet of an unknown type.");
    return {static_cast<Engine_packet_type>(text[0] - '0'), text.substr(1)};
}

Open_parameters decode_open(std::string_view data)
{
    const auto value = parse_json(data);
    if (!value.is_object())
        throw Packet_error("Engine.IO open packet that is no JSON object.");
    Open_parameters parameters;
    const auto sid = value.find("sid");
    if (sid == value.end() || !sid->is_string())
        throw Packet_error("Engine.IO open packet without a session id.");
    parameters.sid = sid->get<std::string>();
    parameters.ping_interval_ms = positive_member(value, "pingInterval");
    parameters.ping_timeout_ms = positive_member(value, "pingTimeout");
    return parameters;
}

// The optional parts have a fixed order, and at moves past each one found. For 51-/chat,7["a"] the
// type is binary_event, attachments 1, nsp "/chat", ack_id 7 and data the array ["a"].
Socket_packet decode_socket_packet(std::string_view text)
{
    if (text.empty() || text[0] < '0' || text[0] > '6')
        throw Packet_error("Socket.IO packet of an unknown type.");
    Socket_packet packet;
    packet.type = static_cast<Socket_packet_type>(text[0] - '0');
    std::size_t at = 1;
    if (packet.type == Socket_packet_type::binary_event || packet.type == Socket_packet_type::binary_ack)
    {
        packet.attachments = read_number(text, at, "attachment count");
        if (at >= text.size() || text[at] != '-')
            throw Packet_error("Socket.IO binary packet without its '-'.");
        ++at;
    }
    if (at < text.size() && text[at] == '/')
    {
        const auto comma = text.find(',', at);
        // Without a comma the namespace takes the rest of the text, as in "0/chat", and no payload
        // follows.
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        packet.nsp = std::string(text.substr(at, end - at));
        at = comma == std::string_view::npos ? text.size() : comma + 1;
    }
    // Digits at this point always count as the acknowledgement id, so a payload is recognised only
    // from the first character that is no digit.
    if (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        packet.ack_id = read_number(text, at, "acknowledgement id");
    if (at < text.size())
        packet.data = from_json(parse_json(text.substr(at)));
    return packet;
}

Event decode_event(const Socket_packet& packet)
{
    // The order of the tests matters: get_vector throws for a message that is no array, and front
    // needs a non-empty one.
    if (!packet.data || packet.data->kind() != Message::Kind::array || packet.data->get_vector().empty() ||
        packet.data->get_vector().front()->kind() != Message::Kind::text)
        throw Packet_error("Socket.IO event without its name.");
    const auto& elements = packet.data->get_vector();
    Event event;
    event.name = elements.front()->get_string();
    // Copies the pointers only; the arguments stay shared with the packet's payload.
    event.arguments.assign(elements.begin() + 1, elements.end());
    return event;
}

// The 4 is the Engine.IO message type and the second digit the Socket.IO type, here connect.
std::string encode_connect()
{
    return "40";
}

std::string encode_disconnect()
{
    return "41";
}

std::string encode_event(const std::string& name, const std::vector<Message_ptr>& arguments)
{
    auto array = nlohmann::json::array();
    array.push_back(name);
    for (const auto& argument : arguments)
        array.push_back(argument ? to_json(*argument) : nlohmann::json(nullptr));
    // Bytes that are not valid UTF-8 become the replacement character instead of making dump
    // throw. An event "chat" with the text "hi" gives 42["chat","hi"].
    return "42" + array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encode_pong()
{
    return "3";
}

} // namespace keldo::ext::sio
