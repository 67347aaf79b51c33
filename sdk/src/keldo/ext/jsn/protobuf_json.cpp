/*
 * Converts protobuf messages to JSON and back through reflection, so it works for any message type
 * without generated code. Writing runs from message_object through checked_value to field_value,
 * which calls message_object again for nested messages; reading mirrors this with
 * json_object_to_message and json_value_to_field. Both directions must agree on the
 * representation: bytes as base64, unsigned 64-bit numbers as signed ones with the same bits,
 * extensions under their full name. Failures are thrown, except in message_to_json_or_empty and
 * json_text_to_message, which turn them into return values.
 */
#include "keldo/ext/jsn/protobuf_json.h"

#include "keldo/util/json_text.h"

#include <google/protobuf/descriptor.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace keldo::ext::jsn
{

namespace
{

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// A character's position is its 6-bit value; base64_encode indexes the array and base64_index
// searches it, so the order serves both directions.
const char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Declared ahead because field_value and message_object call each other for nested messages.
Json_ptr message_object(const Message& message);

// One value of the field: the singular value, or the element at index of a repeated field.
json_t* field_value(const Message& message, const Reflection& reflection, const FieldDescriptor& field,
                    int index)
{
    // For a singular field index is not used; message_object passes -1.
    const bool repeated = field.is_repeated();
    switch (field.cpp_type())
    {
    case FieldDescriptor::CPPTYPE_INT32:
        return json_integer(repeated ? reflection.GetRepeatedInt32(message, &field, index)
                                     : reflection.GetInt32(message, &field));
    case FieldDescriptor::CPPTYPE_INT64:
        return json_integer(repeated ? reflection.GetRepeatedInt64(message, &field, index)
                                     : reflection.GetInt64(message, &field));
    case FieldDescriptor::CPPTYPE_UINT32:
        return json_integer(repeated ? reflection.GetRepeatedUInt32(message, &field, index)
                                     : reflection.GetUInt32(message, &field));
    case FieldDescriptor::CPPTYPE_UINT64:
        // JSON integers are signed 64-bit: the same bits, read as signed.
        return json_integer(static_cast<json_int_t>(repeated
                                                        ? reflection.GetRepeatedUInt64(message, &field, index)
                                                        : reflection.GetUInt64(message, &field)));
    // json_real returns null for NaN and infinity, which JSON cannot express, and checked_value
    // turns that into an error.
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return json_real(repeated ? reflection.GetRepeatedDouble(message, &field, index)
                                  : reflection.GetDouble(message, &field));
    // Widened to double, so 0.1f is printed as 0.10000000149011612; narrowing it on the way back
    // gives the same float.
    case FieldDescriptor::CPPTYPE_FLOAT:
        return json_real(repeated ? reflection.GetRepeatedFloat(message, &field, index)
                                  : reflection.GetFloat(message, &field));
    case FieldDescriptor::CPPTYPE_BOOL:
        return json_boolean(repeated ? reflection.GetRepeatedBool(message, &field, index)
                                     : reflection.GetBool(message, &field));
    // Written as the number, never the name, so a value unknown to the enum can still be written.
    // Reading accepts either form.
    case FieldDescriptor::CPPTYPE_ENUM:
        return json_integer(repeated ? reflection.GetRepeatedEnumValue(message, &field, index)
                                     : reflection.GetEnumValue(message, &field));
    case FieldDescriptor::CPPTYPE_STRING:
    {
        // Reflection may return a reference into the message or fill scratch and return that, so
        // scratch has to live as long as text is used.
        std::string scratch;
        const std::string& text =
            repeated ? reflection.GetRepeatedStringReference(message, &field, index, &scratch)
                     : reflection.GetStringReference(message, &field, &scratch);
        if (field.type() == FieldDescriptor::TYPE_BYTES)
        {
            const auto encoded = base64_encode(text);
            return json_stringn(encoded.data(), encoded.size());
        }
        // Null for text that is not UTF-8.
        return json_stringn(text.data(), text.size());
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
        // Gives up ownership as a raw pointer, which checked_value takes over again. A nested
        // message without descriptor or reflection yields null and so becomes an error there.
        return message_object(repeated ? reflection.GetRepeatedMessage(message, &field, index)
                                       : reflection.GetMessage(message, &field))
            .release();
    }
    return nullptr;
}

// The single place where a null from field_value is caught: non-UTF-8 text, a non-finite number, a
// failed allocation or a nested message that has no object.
Json_ptr checked_value(const Message& message, const Reflection& reflection, const FieldDescriptor& field,
                       int index)
{
    Json_ptr value(field_value(message, reflection, field, index));
    if (!value)
        throw j2pb_error(field, "Fail to convert to json");
    return value;
}

Json_ptr message_object(const Message& message)
{
    const auto* descriptor = message.GetDescriptor();
    const auto* reflection = message.GetReflection();
    if (!descriptor || !reflection)
        return nullptr;
    Json_ptr object(json_object());
    std::vector<const FieldDescriptor*> fields;
    // Lists only fields that are set and repeated fields that have elements, so unset fields do
    // not appear in the JSON at all, and a message with nothing set becomes an empty object.
    reflection->ListFields(message, &fields);
    for (const auto* field : fields)
    {
        Json_ptr value;
        if (field->is_repeated())
        {
            const int count = reflection->FieldSize(message, field);
            if (count == 0)
                continue;
            value.reset(json_array());
            // The _new call takes over the reference, hence release(); the array then owns the
            // element.
            for (int i = 0; i < count; ++i)
                json_array_append_new(value.get(), checked_value(message, *reflection, *field, i).release());
        }
        else
            value = checked_value(message, *reflection, *field, -1);
        // The full name, such as "pkg.ext", cannot clash with an ordinary field, and it is the
        // name by which json_object_to_message looks extensions up.
        const std::string& name = field->is_extension() ? field->full_name() : field->name();
        json_object_setn_new(object.get(), name.data(), name.size(), value.release());
    }
    return object;
}

// T must be exactly the type that format_text makes jansson write through the pointer: json_int_t
// for "I", double for "F", int for "b". A mismatch would not be caught by the compiler.
template <typename T> T unpack(const FieldDescriptor& field, const json_t* value, const char* format_text)
{
    T result{};
    json_error_t error;
    // The cast is only for jansson's signature; unpacking a value does not change it. A wrong JSON
    // type fails here, so "I" refuses 3.0 while "F" takes both 3 and 3.0.
    if (json_unpack_ex(const_cast<json_t*>(value), &error, JSON_STRICT, format_text, &result) != 0)
        throw j2pb_error(field, std::string("Failed to unpack: ") + error.text);
    return result;
}

std::string json_text(const FieldDescriptor& field, const json_t* value)
{
    if (!json_is_string(value))
        throw j2pb_error(field, "Not a string");
    // Built with the explicit length, so text containing a zero byte is not cut short.
    return std::string(json_string_value(value), json_string_length(value));
}

// Takes a number or an exact, case-sensitive value name. It never returns null: a wrong JSON type
// and an unknown value each throw.
const google::protobuf::EnumValueDescriptor* enum_value(const FieldDescriptor& field, const json_t* value)
{
    const auto* type = field.enum_type();
    const google::protobuf::EnumValueDescriptor* found = nullptr;
    if (json_is_integer(value))
    {
        const json_int_t number = json_integer_value(value);
        // Checked before the cast, as 4294967297 would otherwise become 1 and match the wrong
        // value.
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            found = type->FindValueByNumber(static_cast<int>(number));
    }
    else if (json_is_string(value))
        found = type->FindValueByName(std::string(json_string_value(value), json_string_length(value)));
    else
        throw j2pb_error(field, "Not an integer or string");
    if (!found)
        throw j2pb_error(field, "Enum value not found");
    return found;
}

// Sets the singular field, or adds one element to the repeated field.
void json_value_to_field(Message& message, const Reflection& reflection, const FieldDescriptor& field,
                         const json_t* value, bool strict)
{
    // Every case below either appends one element or sets the field, so the caller must already
    // have taken an array apart.
    const bool repeated = field.is_repeated();
    switch (field.cpp_type())
    {
    case FieldDescriptor::CPPTYPE_INT32:
    {
        const auto v = static_cast<std::int32_t>(unpack<json_int_t>(field, value, "I"));
        repeated ? reflection.AddInt32(&message, &field, v) : reflection.SetInt32(&message, &field, v);
        return;
    }
    case FieldDescriptor::CPPTYPE_INT64:
    {
        const auto v = static_cast<std::int64_t>(unpack<json_int_t>(field, value, "I"));
        repeated ? reflection.AddInt64(&message, &field, v) : reflection.SetInt64(&message, &field, v);
        return;
    }
    case FieldDescriptor::CPPTYPE_UINT32:
    {
        const auto v = static_cast<std::uint32_t>(unpack<json_int_t>(field, value, "I"));
        repeated ? reflection.AddUInt32(&message, &field, v) : reflection.SetUInt32(&message, &field, v);
        return;
    }
    case FieldDescriptor::CPPTYPE_UINT64:
    {
        // Undoes the signed reading made by field_value: -1 becomes 18446744073709551615 again.
        const auto v = static_cast<std::uint64_t>(unpack<json_int_t>(field, value, "I"));
        repeated ? reflection.AddUInt64(&message, &field, v) : reflection.SetUInt64(&message, &field, v);
        return;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE:
    {
        const auto v = unpack<double>(field, value, "F");
        repeated ? reflection.AddDouble(&message, &field, v) : reflection.SetDouble(&message, &field, v);
        return;
    }
    case FieldDescriptor::CPPTYPE_FLOAT:
    {
        const auto v = static_cast<float>(unpack<double>(field, value, "F"));
        repeated ? reflection.AddFloat(&message, &field, v) : reflection.SetFloat(&message, &field, v);
        return;
    }
    case FieldDescriptor::CPPTYPE_BOOL:
    {
        // "b" accepts only true and false, not 0 or 1, and stores its result in an int.
        const bool v = unpack<int>(field, value, "b") != 0;
        repeated ? reflection.AddBool(&message, &field, v) : reflection.SetBool(&message, &field, v);
        return;
    }
    case FieldDescriptor::CPPTYPE_ENUM:
    {
        const auto* v = enum_value(field, value);
        repeated ? reflection.AddEnum(&message, &field, v) : reflection.SetEnum(&message, &field, v);
        return;
    }
    case FieldDescriptor::CPPTYPE_STRING:
    {
        auto text = json_text(field, value);
        // Malformed base64 throws a std::runtime_error from the decoder, which does not name the
        // field, unlike the other conversion errors here.
        if (field.type() == FieldDescriptor::TYPE_BYTES)
            text = base64_decode(text);
        repeated ? reflection.AddString(&message, &field, std::move(text))
                 : reflection.SetString(&message, &field, std::move(text));
        return;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
    {
        // The submessage becomes part of the parent before its members are read, so an error
        // further down leaves it there partly filled.
        Message* sub =
            repeated ? reflection.AddMessage(&message, &field) : reflection.MutableMessage(&message, &field);
        json_object_to_message(*sub, value, strict);
        return;
    }
    }
}

int base64_index(char c)
{
    // Padding counts as zero bits, so that a padded group still adds up to 24 bits; base64_decode
    // then drops the bytes it stands for. Any other character outside the alphabet gives -1.
    if (c == '=')
        return 0;
    for (int i = 0; i < 64; ++i)
        if (base64_alphabet[i] == c)
            return i;
    return -1;
}

} // namespace

Json_ptr message_to_json_object(const Message& message)
{
    return message_object(message);
}

// A message with no fields set gives "{}", so an empty string means that no JSON could be made.
// Conversion errors of single fields still throw.
std::string message_to_json(const Message& message)
{
    const auto object = message_to_json_object(message);
    if (!object)
        return std::string();
    // json_dumps returns a malloc'd string that the caller must free. Seventeen significant digits
    // are enough to read back exactly the same double.
    std::unique_ptr<char, decltype(&std::free)> text(json_dumps(object.get(), JSON_REAL_PRECISION(17)),
                                                     &std::free);
    return text ? std::string(text.get()) : std::string();
}

// Any exception becomes an empty string, with its reason lost; callers who need the reason use
// message_to_json.
std::string message_to_json_or_empty(const Message& message)
{
    try
    {
        return message_to_json(message);
    }
    catch (const std::exception&)
    {
        return std::string();
    }
}

// Merges into the message without clearing it: singular fields are overwritten, array elements go
// after those already present. Fields are set one by one, so an exception leaves the earlier ones
// changed.
void json_object_to_message(Message& message, const json_t* value, bool strict)
{
    const auto* descriptor = message.GetDescriptor();
    const auto* reflection = message.GetReflection();
    if (!descriptor || !reflection)
        throw j2pb_error("No descriptor or reflection");
    // Any other JSON value, null included, leaves the message unchanged without an error;
    // json_to_message therefore makes its own check for the root.
    if (!json_is_object(value))
        return;
    auto* object = const_cast<json_t*>(value);
    for (void* it = json_object_iter(object); it; it = json_object_iter_next(object, it))
    {
        const std::string name(json_object_iter_key(it), json_object_iter_key_len(it));
        const json_t* member = json_object_iter_value(it);
        const FieldDescriptor* field = descriptor->FindFieldByName(name);
        // Extensions are not among the descriptor's own fields, so they get a second lookup by
        // full name.
        if (!field)
            field = reflection->FindKnownExtensionByName(name);
        if (!field)
        {
            // strict is handed down through nested messages, so one unknown name at any depth
            // fails the whole conversion; otherwise the member is skipped.
            if (strict)
                throw j2pb_error("Unknown field: " + name);
            continue;
        }
        if (field->is_repeated())
        {
            // A lone value is not taken as an array of one. An empty array is accepted and adds
            // nothing.
            if (!json_is_array(member))
                throw j2pb_error(*field, "Not array");
            for (std::size_t i = 0; i < json_array_size(member); ++i)
                json_value_to_field(message, *reflection, *field, json_array_get(member, i), strict);
        }
        else
            json_value_to_field(message, *reflection, *field, member, strict);
    }
}

void json_to_message(Message& message, const char* text, std::size_t length, bool strict)
{
    std::string error;
    // Owns the parsed tree until the message is filled, also when the conversion throws.
    const Json_ptr root(keldo::util::read_jansson(std::string_view(text, length), error));
    if (!root)
        throw j2pb_error("Load failed: " + error);
    if (!json_is_object(root.get()))
        throw j2pb_error("Malformed JSON: not an object");
    json_object_to_message(message, root.get(), strict);
}

// error is written only on failure and keeps its old content on success. After false the message
// may hold the fields read before the failure.
bool json_text_to_message(const std::string& text, Message& message, bool strict, std::string& error)
{
    try
    {
        json_to_message(message, text.data(), text.size(), strict);
        return true;
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
}

std::string base64_encode(const std::string& bytes)
{
    std::string text;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3)
    {
        // The number of real bytes in the group, less than 3 only in the last one; missing bytes
        // enter the group as zeros.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes need n + 1 characters and the rest is padding. The single byte 0x4D makes the
        // group 0x4D0000, whose first two indices are 19 and 16, so the text is "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            text.push_back(k <= n ? base64_alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return text;
}

std::string base64_decode(const std::string& text)
{
    if (text.empty())
        return std::string();
    // Text must come in whole groups of four, padding included; line breaks or spaces are not
    // skipped and fail in the lookup below.
    if (text.size() % 4 != 0)
        throw std::runtime_error("Invalid base64 data size");
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4)
    {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k)
        {
            const int index = base64_index(text[i + k]);
            if (index < 0)
                throw std::runtime_error("Invalid hex data: " + text.substr(i, 4));
            group = (group << 6) | static_cast<std::uint32_t>(index);
        }
        // Four times 6 bits fill 24, so the shift leaves exactly one byte. "TQ==" gives 0x4D0000:
        // 0x4D is kept, and the two padding characters suppress the second and third byte.
        bytes.push_back(static_cast<char>(group >> 16));
        if (text[i + 2] != '=')
            bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (text[i + 3] != '=')
            bytes.push_back(static_cast<char>(group & 0xFF));
    }
    return bytes;
}

} // namespace keldo::ext::jsn
