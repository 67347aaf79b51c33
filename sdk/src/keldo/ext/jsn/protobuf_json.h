// Protobuf messages to and from JSON by reflection over their descriptors, on
// jansson's object model. Field names as the schema declares them; extensions
// under their full names; enums as numbers out, numbers or names in; bytes as
// standard base64.
#pragma once

#include <jansson.h>

#include <google/protobuf/message.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace keldo::ext::jsn
{

// A conversion failure; tied to a field, its text begins with the field's name and ": ".
#pragma GCC visibility push(default)
class j2pb_error : public std::runtime_error
{
  public:
    explicit j2pb_error(const std::string& text) : std::runtime_error(text) {}
    j2pb_error(const google::protobuf::FieldDescriptor& field, const std::string& text)
        : std::runtime_error(field.name() + ": " + text)
    {
    }
};
#pragma GCC visibility pop

struct Json_deleter
{
    void operator()(json_t* value) const { json_decref(value); }
};
using Json_ptr = std::unique_ptr<json_t, Json_deleter>;

// The message's present fields, ascending by number (extensions included);
// null when the message has no descriptor or reflection. A value that JSON
// cannot hold (a string that is not UTF-8) throws "Fail to convert to json"
// for its field.
Json_ptr message_to_json_object(const google::protobuf::Message& message);

// The object as one line: ", " and ": " separators, UTF-8 unescaped, reals
// with 17 significant digits. Empty without descriptor.
std::string message_to_json(const google::protobuf::Message& message);

// message_to_json; a failure gives the empty text and prints nothing (the
// caller tells it, through a throttle where a peer's data can repeat it).
std::string message_to_json_or_empty(const google::protobuf::Message& message);

// Adds the members of a JSON object to the message (it is never cleared and
// required fields are not checked). A value that is not an object, or an
// empty object, changes nothing. Strict: a member naming no field or known
// extension throws "Unknown field: <name>"; lenient: it is skipped. On a
// failure the members before it stay set.
void json_object_to_message(google::protobuf::Message& message, const json_t* value, bool strict);

// Parses the text as one JSON object ("Load failed: ...", "Malformed JSON:
// not an object") and fills the message from it.
void json_to_message(google::protobuf::Message& message, const char* text, std::size_t length, bool strict);

// json_to_message; a failure gives false with its text in error and prints
// nothing: the text came from a peer, who may send as many as it likes, so
// the caller logs the refusal through a throttle (keldo::log::Refusal_log).
bool json_text_to_message(const std::string& text, google::protobuf::Message& message, bool strict,
                          std::string& error);

// RFC 4648 base64, standard alphabet, padded.
std::string base64_encode(const std::string& bytes);
// Throws std::runtime_error "Invalid base64 data size" (length not a multiple
// of 4) or "Invalid hex data: " and the group of four (a character outside
// the alphabet and "="); "=" counts as zero bits wherever it stands.
std::string base64_decode(const std::string& text);

} // namespace keldo::ext::jsn
