// The values that Socket.IO events carry: null, integer, double, text,
// binary, array, object and boolean, shared between the threads that emit
// and the network thread that delivers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace keldo::ext::sio
{

class Message;
using Message_ptr = std::shared_ptr<const Message>;

class Message
{
  public:
    enum class Kind
    {
        null,
        integer,
        floating,
        text,
        binary,
        array,
        object,
        boolean
    };

    using Array = std::vector<Message_ptr>;
    using Object = std::map<std::string, Message_ptr>;

    static Message_ptr make_null();
    static Message_ptr make_integer(std::int64_t value);
    static Message_ptr make_double(double value);
    static Message_ptr make_text(std::string value);
    static Message_ptr make_binary(std::string bytes);
    static Message_ptr make_array(Array elements);
    static Message_ptr make_object(Object members);
    static Message_ptr make_bool(bool value);

    Kind kind() const { return kind_; }

    // Each throws std::bad_variant_access for a message of another kind.
    std::int64_t get_int() const { return std::get<std::int64_t>(value_); }
    double get_double() const { return std::get<double>(value_); }
    const std::string& get_string() const;
    const std::string& get_binary() const;
    const Array& get_vector() const { return std::get<Array>(value_); }
    const Object& get_map() const { return std::get<Object>(value_); }
    bool get_bool() const { return std::get<bool>(value_); }

  private:
    using Value = std::variant<std::monostate, std::int64_t, double, std::string, Array, Object, bool>;
    Message(Kind kind, Value value) : kind_(kind), value_(std::move(value)) {}

    Kind kind_;
    Value value_;
};

// The JSON text of a message; a binary message, also inside an array or an
// object, throws std::invalid_argument (binary attachments are not sent).
std::string to_json_text(const Message& message);

} // namespace keldo::ext::sio
