/*
 * Builds a JSON file piece by piece without holding it in memory: open writes the head with the
 * type definitions, each add_entry appends one key with its coordinate list, and close adds the
 * closing braces, so the file is complete JSON only after close. The definitions are rendered once
 * in the constructor, from protobuf descriptors collected into a sorted table, and reused for each
 * file the object opens. Nothing here locks, so the owner has to keep calls on one object apart.
 */
#include "meta_file_writer.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/log/log_stream.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/util/regular_file.h"

#include <google/protobuf/descriptor.h>

#include <cctype>
#include <exception>
#include <iostream>

namespace keldo::xtn::diskio
{
namespace
{
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

std::string lower(std::string text)
{
    // tolower needs the value of an unsigned char; a negative char would be undefined behaviour.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string quoted(const std::string& text)
{
    // Adds no escapes, so it suits only protobuf names and fixed words; text from messages goes
    // through json_string.
    return "\"" + text + "\"";
}

std::string list_flag(const FieldDescriptor& field)
{
    return field.is_repeated() ? "true" : "false";
}

std::string extension_entry(const FieldDescriptor& extension)
{
    // The type is the message being extended, not the type of the extension's value. An extension
    // Foo of a.B that is not repeated gives "foo":{"type" : "a.B","list" : "false"}, with the flag
    // as a string.
    return quoted(lower(extension.name())) + ":{" + quoted("type") + " : " +
           quoted(extension.containing_type()->full_name()) + "," + quoted("list") + " : " +
           quoted(list_flag(extension)) + "}";
}

std::string enum_field_entry(const FieldDescriptor& field)
{
    return quoted(lower(field.name())) + ":{" + quoted("type") + " : " +
           quoted(field.enum_type()->full_name()) + "}";
}

std::string value_field_entry(const FieldDescriptor& field)
{
    return quoted(lower(field.name())) + ":{" + quoted("type") + " : " +
           quoted(FieldDescriptor::CppTypeName(field.cpp_type())) + "," + quoted("list") + " : " +
           quoted(list_flag(field)) + "}";
}

std::string enum_entry(const google::protobuf::EnumDescriptor& type)
{
    // Without outer braces, which render_definitions puts around all entries of a type.
    std::string text = quoted("type") + " : " + quoted("enum") + "," + quoted("values") + " : {";
    for (int i = 0; i < type.value_count(); ++i)
    {
        if (i > 0)
            text += ",";
        text += quoted(type.value(i)->name()) + ":" + std::to_string(type.value(i)->number());
    }
    return text + "}";
}
// The length of the well-formed UTF-8 character at the position; 0 when there is none.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (first >= 0xc2 && first <= 0xdf)
        length = 2;
    else if (first >= 0xe0 && first <= 0xef)
    {
        length = 3;
        // The second byte has a narrower range after some first bytes: from 0xa0 after 0xe0 to
        // keep out overlong forms, and up to 0x9f after 0xed to keep out surrogates.
        low = first == 0xe0 ? 0xa0 : 0x80;
        high = first == 0xed ? 0x9f : 0xbf;
    }
    else if (first >= 0xf0 && first <= 0xf4)
    {
        length = 4;
        low = first == 0xf0 ? 0x90 : 0x80;
        high = first == 0xf4 ? 0x8f : 0xbf;
    }
    else
        return 0;
    // Tested before any further byte is read, so a character cut off at the end of the text counts
    // as malformed.
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
            return 0;
    return length;
}
} // namespace

void describe_message_type(const Descriptor& type, Definitions_table& table)
{
    // A type is entered before its fields are visited, so for a message that contains itself,
    // directly or through others, the recursion ends here.
    if (table.count(type.full_name()) != 0)
        return;
    std::set<std::string>& entries = table[type.full_name()];
    for (int i = 0; i < type.extension_count(); ++i)
        entries.insert(extension_entry(*type.extension(i)));
    for (int i = 0; i < type.field_count(); ++i)
    {
        const FieldDescriptor& field = *type.field(i);
        switch (field.cpp_type())
        {
        case FieldDescriptor::CPPTYPE_MESSAGE:
            describe_message_type(*field.message_type(), table);
            break;
        case FieldDescriptor::CPPTYPE_ENUM:
            // Looked up again: describing a message type above may have added entries.
            table[type.full_name()].insert(enum_field_entry(field));
            if (table.count(field.enum_type()->full_name()) == 0)
                table[field.enum_type()->full_name()].insert(enum_entry(*field.enum_type()));
            break;
        default:
            table[type.full_name()].insert(value_field_entry(field));
            break;
        }
    }
}

std::string render_definitions(const Definitions_table& table)
{
    std::string text = "{";
    bool first_type = true;
    // Map and set are sorted, so the same types give the same text whatever order they were
    // described in.
    for (const auto& [name, entries] : table)
    {
        if (!first_type)
            text += ",";
        first_type = false;
        text += quoted(name) + ":{";
        bool first_entry = true;
        for (const std::string& entry : entries)
        {
            if (!first_entry)
                text += ",";
            first_entry = false;
            text += entry;
        }
        text += "}";
    }
    return text + "}";
}

std::string json_string(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();)
    {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\')
        {
            out += '\\';
            out += static_cast<char>(byte);
            ++i;
        }
        else if (byte < 0x20)
        {
            // A newline, 0x0a, becomes the escape with the digits 000a: the high four bits pick
            // '0', the low four 'a'.
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
            ++i;
        }
        else if (const std::size_t length = utf8_sequence_length(text, i))
        {
            out.append(text, i, length);
            i += length;
        }
        else
        {
            // A byte that is no part of a UTF-8 character.
            out += "\\ufffd";
            // Only one byte is skipped, so each malformed byte gets a replacement of its own: a
            // text cut off after 0xe2 0x82 ends in two of them.
            ++i;
        }
    }
    return out + "\"";
}

Meta_file_writer::Meta_file_writer()
{
    using namespace keldo::pb::container::v1::coordinates;
    Definitions_table table;
    describe_message_type(*Coordinate::descriptor(), table);
    // A descriptor lists only the extensions declared inside its own type, so any that these two
    // types declare would not be found through Coordinate alone.
    describe_message_type(*Geographic::descriptor(), table);
    describe_message_type(*Time::descriptor(), table);
    definitions_ = render_definitions(table);
}

Meta_file_writer::~Meta_file_writer()
{
    close();
}

int Meta_file_writer::open(const std::filesystem::path& path)
{
    util::rec::Name_choice names;
    return open(path, util::rec::name_stamp_now(), names);
}

int Meta_file_writer::open(const std::filesystem::path& path, const std::string& stamp,
                           util::rec::Name_choice& names)
{
    if (file_)
        return already_open;
    auto created = util::rec::create_recording_file(path, stamp, names);
    auto* opened = std::get_if<util::rec::Created_file>(&created);
    if (!opened)
        return cannot_open;
    file_ = ::fdopen(opened->file.descriptor(), "w");
    if (!file_)
        return cannot_open;
    // Given up only once fdopen has succeeded, since fclose closes the descriptor from then on.
    // Released earlier, it would be left without an owner when fdopen fails.
    opened->file.release();
    const std::string head = "{\"definitions\" : " + definitions_ + ",\n\"entries\" : {";
    std::fwrite(head.data(), 1, head.size(), file_);
    return ok;
}

int Meta_file_writer::add_entry(const std::string& stem, const pb::container::v1::data::Data& item,
                                const pb::container::v1::BaseType& message)
{
    if (!file_)
        return not_open;
    // The comma goes before each entry but the first, so none is left over when close ends the
    // object.
    std::string text = first_entry_ ? "" : ",";
    first_entry_ = false;
    // Escaped, so that the file stays JSON whatever the message's ids hold.
    text += json_string(stem) + ":[";
    bool first_item = true;
    const auto add = [&](const pb::container::v1::coordinates::Coordinate& coordinate)
    {
        try
        {
            // Converted before text is touched, so a coordinate that fails is left out whole, with
            // no stray comma, and the others still go in.
            scratch_ = ext::jsn::message_to_json(coordinate);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG_STREAM(Warning) << "exception:" << e.what() << std::endl;
            return;
        }
        if (!first_item)
            text += ",";
        first_item = false;
        text += scratch_;
        text += "\n";
    };
    for (const auto& coordinate : item.coordinates())
        add(coordinate);
    for (const auto& coordinate : message.coordinates())
        add(coordinate);
    text += "]";
    // When neither the item nor its message has coordinates, the entry is still written, with an
    // empty list.
    std::fwrite(text.data(), 1, text.size(), file_);
    return ok;
}

int Meta_file_writer::close()
{
    if (file_)
    {
        std::fputs("}}\n", file_);
        std::fclose(file_);
        file_ = nullptr;
    }
    // Closing twice changes nothing more, which lets the destructor and other callers close
    // without asking first.
    first_entry_ = true;
    return ok;
}

} // namespace keldo::xtn::diskio
