/*
 * Walks a protobuf message through reflection and appends its set fields to one growing string, so
 * no generated class is needed here. append_json writes the braces, names and commas and hands
 * each value to append_value, which calls append_json again for a nested message. Names and texts
 * go through append_string, which does the quoting and escaping. Nothing clears the string, so
 * text the caller already holds stays in front.
 */
#include "json_line.h"

#include "keldo/util/stored_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/strutil.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace keldo::cmp::plg::database_writer
{

namespace
{

namespace gp = google::protobuf;

// Works byte by byte. Bytes from 0x80 up pass through untouched, so a UTF-8 sequence such as C3 A9
// comes out as it went in.
void append_string(const std::string& value, std::string& text)
{
    text += '"';
    for (const char c : value)
    {
        switch (c)
        {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\b':
            text += "\\b";
            break;
        case '\f':
            text += "\\f";
            break;
        default:
            // The cast matters where char is signed: byte C3 would compare as -61 and be escaped
            // as a control character.
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
                text += escaped;
            }
            else
                text += c;
        }
    }
    text += '"';
}

// NaN and the infinities are texts in the mapping.
template <typename Real> void append_real(Real value, const std::string& digits, std::string& text)
{
    // JSON has no number for these, so the digits the caller prepared are dropped and a quoted
    // text is written.
    if (std::isnan(value))
        text += "\"NaN\"";
    else if (std::isinf(value))
        text += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    else
        text += digits;
}

// An index of 0 or more picks that element of a repeated field; -1 reads a singular field. The two
// must match the field, because reflection treats the wrong kind of getter as a fatal usage error.
void append_value(const gp::Message& message, const gp::FieldDescriptor& field, int index, std::string& text)
{
    const gp::Reflection& r = *message.GetReflection();
    const bool element = index >= 0;
    switch (field.cpp_type())
    {
    case gp::FieldDescriptor::CPPTYPE_INT32:
        text += std::to_string(element ? r.GetRepeatedInt32(message, &field, index)
                                       : r.GetInt32(message, &field));
        break;
    case gp::FieldDescriptor::CPPTYPE_UINT32:
        text += std::to_string(element ? r.GetRepeatedUInt32(message, &field, index)
                                       : r.GetUInt32(message, &field));
        break;
    case gp::FieldDescriptor::CPPTYPE_INT64:
        // Quoted because many JSON readers hold numbers as doubles, which are exact only up to
        // 2^53: 9007199254740993 would come back as 9007199254740992.
        text += '"' +
                std::to_string(element ? r.GetRepeatedInt64(message, &field, index)
                                       : r.GetInt64(message, &field)) +
                '"';
        break;
    case gp::FieldDescriptor::CPPTYPE_UINT64:
        text += '"' +
                std::to_string(element ? r.GetRepeatedUInt64(message, &field, index)
                                       : r.GetUInt64(message, &field)) +
                '"';
        break;
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
    {
        const double value =
            element ? r.GetRepeatedDouble(message, &field, index) : r.GetDouble(message, &field);
        append_real(value, gp::SimpleDtoa(value), text);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_FLOAT:
    {
        const float value =
            element ? r.GetRepeatedFloat(message, &field, index) : r.GetFloat(message, &field);
        append_real(value, gp::SimpleFtoa(value), text);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_BOOL:
        text += (element ? r.GetRepeatedBool(message, &field, index) : r.GetBool(message, &field)) ? "true"
                                                                                                   : "false";
        break;
    case gp::FieldDescriptor::CPPTYPE_ENUM:
    {
        const int number =
            element ? r.GetRepeatedEnumValue(message, &field, index) : r.GetEnumValue(message, &field);
        const gp::EnumValueDescriptor* value = field.enum_type()->FindValueByNumber(number);
        // An open enumeration can carry a number its descriptor does not list; that number is then
        // written bare, without quotes.
        if (value)
            append_string(value->name(), text);
        else
            text += std::to_string(number);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_STRING:
    {
        // The getters may return a reference to this string instead of the field's own storage, so
        // it must live as long as value.
        std::string scratch;
        const std::string& value = element ? r.GetRepeatedStringReference(message, &field, index, &scratch)
                                           : r.GetStringReference(message, &field, &scratch);
        // Strings and bytes share one C++ type, so the declared type decides. The bytes 00 01 02
        // become "AAEC".
        if (field.type() == gp::FieldDescriptor::TYPE_BYTES)
        {
            std::string encoded;
            gp::Base64Escape(value, &encoded);
            append_string(encoded, text);
        }
        else if (keldo::util::is_stored_unchanged(value))
            append_string(value, text);
        else
            append_string(keldo::util::stored_text(value), text);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_MESSAGE:
        append_json(element ? r.GetRepeatedMessage(message, &field, index) : r.GetMessage(message, &field),
                    text);
        break;
    }
}

} // namespace

// ListFields yields only fields that are set, ordered by field number, extensions among them. An
// empty repeated field is therefore left out instead of written as [], and a message with nothing
// set gives {}.
void append_json(const gp::Message& message, std::string& text)
{
    const gp::Reflection& reflection = *message.GetReflection();
    std::vector<const gp::FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    text += '{';
    bool first = true;
    for (const gp::FieldDescriptor* field : fields)
    {
        if (!first)
            text += ',';
        first = false;
        append_string(field->is_extension() ? "[" + field->full_name() + "]" : field->json_name(), text);
        text += ':';
        if (field->is_repeated())
        {
            text += '[';
            const int count = reflection.FieldSize(message, field);
            for (int i = 0; i < count; ++i)
            {
                if (i)
                    text += ',';
                append_value(message, *field, i, text);
            }
            text += ']';
        }
        else
            append_value(message, *field, -1, text);
    }
    text += '}';
}

} // namespace keldo::cmp::plg::database_writer
