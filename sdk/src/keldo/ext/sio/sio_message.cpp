/*
 * Builds immutable message trees and converts them to and from nlohmann JSON. The factories pair
 * each value with its kind, and both conversions walk a tree recursively, calling those factories
 * or the getters at every node. Reading limits the nesting depth, while writing refuses binary
 * values, so a tree with a binary node anywhere yields no JSON at all.
 */
#include "keldo/ext/sio/sio_message.h"

#include "keldo/ext/sio/sio_json.h"
#include "keldo/util/json_text.h"

#include <stdexcept>

namespace keldo::ext::sio
{

Message_ptr Message::make_null()
{
    // The constructor is private, so std::make_shared could not reach it; the pointer is built
    // from a plain new inside the class.
    return Message_ptr(new Message(Kind::null, std::monostate{}));
}

Message_ptr Message::make_integer(std::int64_t value)
{
    return Message_ptr(new Message(Kind::integer, value));
}

Message_ptr Message::make_double(double value)
{
    return Message_ptr(new Message(Kind::floating, value));
}

Message_ptr Message::make_text(std::string value)
{
    return Message_ptr(new Message(Kind::text, std::move(value)));
}

Message_ptr Message::make_binary(std::string bytes)
{
    return Message_ptr(new Message(Kind::binary, std::move(bytes)));
}

Message_ptr Message::make_array(Array elements)
{
    return Message_ptr(new Message(Kind::array, std::move(elements)));
}

Message_ptr Message::make_object(Object members)
{
    return Message_ptr(new Message(Kind::object, std::move(members)));
}

Message_ptr Message::make_bool(bool value)
{
    return Message_ptr(new Message(Kind::boolean, value));
}

// Text and binary share the std::string alternative of the variant, so std::get alone would hand
// out binary bytes as text. The kind is the only thing that tells them apart, hence the explicit
// check here and in get_binary.
const std::string& Message::get_string() const
{
    if (kind_ != Kind::text)
        throw std::bad_variant_access();
    return std::get<std::string>(value_);
}

const std::string& Message::get_binary() const
{
    if (kind_ != Kind::binary)
        throw std::bad_variant_access();
    return std::get<std::string>(value_);
}

nlohmann::json to_json(const Message& message)
{
    switch (message.kind())
    {
    case Message::Kind::null:
        return nullptr;
    case Message::Kind::integer:
        return message.get_int();
    case Message::Kind::floating:
        return message.get_double();
    case Message::Kind::text:
        return message.get_string();
    case Message::Kind::binary:
        throw std::invalid_argument("Binary Socket.IO arguments are not sent.");
    case Message::Kind::array:
    {
        // A null pointer among the elements is written as JSON null, so the positions of the other
        // elements do not shift.
        auto array = nlohmann::json::array();
        for (const auto& element : message.get_vector())
            array.push_back(element ? to_json(*element) : nlohmann::json(nullptr));
        return array;
    }
    case Message::Kind::object:
    {
        auto object = nlohmann::json::object();
        for (const auto& [key, member] : message.get_map())
            object[key] = member ? to_json(*member) : nlohmann::json(nullptr);
        return object;
    }
    case Message::Kind::boolean:
        return message.get_bool();
    }
    return nullptr;
}

namespace
{

// Deeper nesting than any event needs is refused before the recursion below
// could exhaust the network thread's stack.
constexpr int max_depth = 256;

// The root has depth 0 and each array or object adds one, so a value at depth 256 is still
// converted and one at 257 throws.
Message_ptr from_json(const nlohmann::json& value, int depth)
{
    if (depth > max_depth)
        throw std::invalid_argument("Socket.IO argument nested too deeply.");
    switch (value.type())
    {
    case nlohmann::json::value_t::boolean:
        return Message::make_bool(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return Message::make_integer(keldo::util::json_number<std::int64_t>(value));
    case nlohmann::json::value_t::number_unsigned:
    {
        // nlohmann parses integers without a minus sign as unsigned. 9223372036854775807 still
        // fits and stays an integer; 9223372036854775808 becomes a double, which keeps the
        // magnitude but may round the low digits.
        const auto number = keldo::util::json_number<std::uint64_t>(value);
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return Message::make_double(static_cast<double>(number));
        return Message::make_integer(static_cast<std::int64_t>(number));
    }
    case nlohmann::json::value_t::number_float:
        return Message::make_double(keldo::util::json_number<double>(value));
    case nlohmann::json::value_t::string:
        return Message::make_text(value.get<std::string>());
    case nlohmann::json::value_t::array:
    {
        Message::Array elements;
        elements.reserve(value.size());
        for (const auto& element : value)
            elements.push_back(from_json(element, depth + 1));
        return Message::make_array(std::move(elements));
    }
    case nlohmann::json::value_t::object:
    {
        Message::Object members;
        for (auto it = value.begin(); it != value.end(); ++it)
            members[it.key()] = from_json(it.value(), depth + 1);
        return Message::make_object(std::move(members));
    }
    // JSON null ends here, as do the library's binary and discarded values.
    default:
        return Message::make_null();
    }
}

} // namespace

Message_ptr from_json(const nlohmann::json& value)
{
    return from_json(value, 0);
}

std::string to_json_text(const Message& message)
{
    // This dump uses the strict default handler: text that is not valid UTF-8 throws nlohmann's
    // type_error, whereas encode_event substitutes such bytes.
    return to_json(message).dump();
}

} // namespace keldo::ext::sio
