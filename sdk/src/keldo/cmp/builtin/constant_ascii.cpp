/*
 * Watches one sensor of each incoming container and answers a high value with a text prepared in
 * advance. Initialization reads the properties and turns the configured text into the final bytes,
 * decoding hexadecimal digits and adding the line end. Processing then only tests the sensor and
 * sends those bytes, so it relies on initialization having run. A message that does not trigger is
 * passed over without an error.
 */
#include "keldo/cmp/builtin/constant_ascii.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"

#include <boost/algorithm/hex.hpp>

#include <iterator>

namespace keldo::cmp::builtin
{

namespace
{

const std::string input_key = "input";
const std::string output_key = "output";

const char* const constant_ascii_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 56 56">)svg"
    R"svg(<path fill="#e9e9e0" d="M36.985 0H7.963C7.155 0 6.5 0.655 6.5 1.926V55c0 0.345 0.655 1 1.463 1h40.074c0.808 0 1.463-0.655 1.463-1V12.978c0-0.696-0.093-0.92-0.257-1.085L37.607 0.257C37.442 0.093 37.218 0 36.985 0z"/>)svg"
    R"svg(<path fill="#d9d7ca" d="M37.5 0.151V12h11.849z"/>)svg"
    R"svg(<g fill="#c8bdb8"><path d="M12.5 13h6c0.553 0 1-0.448 1-1s-0.447-1-1-1h-6c-0.553 0-1 0.448-1 1s0.447 1 1 1z"/>)svg"
    R"svg(<path d="M12.5 18h14c0.553 0 1-0.448 1-1s-0.447-1-1-1h-14c-0.553 0-1 0.448-1 1s0.447 1 1 1z"/>)svg"
    R"svg(<path d="M42.5 21h-30c-0.553 0-1 0.448-1 1s0.447 1 1 1h30c0.553 0 1-0.448 1-1s-0.447-1-1-1z"/>)svg"
    R"svg(<path d="M42.5 26h-30c-0.553 0-1 0.448-1 1s0.447 1 1 1h30c0.553 0 1-0.448 1-1s-0.447-1-1-1z"/>)svg"
    R"svg(<path d="M42.5 31h-30c-0.553 0-1 0.448-1 1s0.447 1 1 1h30c0.553 0 1-0.448 1-1s-0.447-1-1-1z"/></g>)svg"
    R"svg(<path fill="#95a5a5" d="M48.037 56H7.963C7.155 56 6.5 55.345 6.5 54.537V39h43v15.537c0 0.808-0.655 1.463-1.463 1.463z"/>)svg"
    R"svg(<g fill="#ffffff"><path d="M21.867 42.924v1.121h-3.008V53h-1.654v-8.955h-3.008v-1.121h7.67z"/>)svg"
    R"svg(<path d="M28.443 48.105L31.204 53h-1.806l-2.078-3.924L25.174 53h-1.832l2.857-4.895-2.871-4.936h1.832l2.161 3.924 2.079-3.924h1.804l-2.761 4.936z"/>)svg"
    R"svg(<path d="M40.529 42.924v1.121h-3.008V53h-1.654v-8.955h-3.008v-1.121h7.67z"/></g>)svg"
    R"svg(</svg>)svg";

} // namespace

const std::string Constant_ascii::ascii_buffer_key = "ascii buffer id";
const std::string Constant_ascii::sensor_index_key = "sensor index id";
const std::string Constant_ascii::newline_key = "newline";

Constant_ascii::Constant_ascii(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
    // The members' initial values are handed to the properties, so the sensor index starts at 0
    // and the newline is on.
    add_property(ascii_buffer_key, prop::make_text_property(
                                       "Ascii text", "The ascii buffer to output on message", text_buffer_));
    add_property(sensor_index_key,
                 prop::make_int_property("Sensor index", "Sensor index to use", sensor_index_));
    add_property(newline_key, prop::make_bool_property("Newline", "add newline to the buffer.", newline_));
}

Constant_ascii::~Constant_ascii() = default;

const Component_info& Constant_ascii::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Constant_ascii",
        make_pipes({{input_key, {"base_type_safe"}, "Input", "Base type safe message"}}),
        make_pipes({{output_key, {"base_type_safe"}, "Output", "Base type safe message"}}), 0,
        "Constant ascii", "Transform a logical one sensor value (> 0.5) to a set ascii buffer.",
        {Component_keyword::control()}, constant_ascii_icon);
    return info;
}

bool Constant_ascii::initialize(const Component_context&)
{
    // The buffer is read afresh from the property on each call, so a repeated initialization
    // neither decodes twice nor adds a second line end.
    text_buffer_ = prop::read_string(properties(), ascii_buffer_key);
    sensor_index_ = prop::read_int(properties(), sensor_index_key);
    newline_ = prop::read_bool(properties(), newline_key);
    // Only a lower-case "0x" at the very start selects hexadecimal; "0X41" stays plain text. A
    // text shorter than two characters compares unequal and is left as it is.
    if (text_buffer_.compare(0, 2, "0x") == 0)
    {
        // The bytes are collected separately because the iterators below read from text_buffer_.
        // If unhex throws, the buffer still holds the undecoded text.
        std::string bytes;
        boost::algorithm::unhex(text_buffer_.begin() + 2, text_buffer_.end(), std::back_inserter(bytes));
        text_buffer_ = std::move(bytes);
    }
    // The line end is added after decoding, since a space or line feed among the digits would make
    // unhex throw. With the newline on, "0x4142" becomes "AB" and then four bytes: A, B, a space
    // and a line feed.
    if (newline_)
        text_buffer_ += " \n";
    return true;
}

bool Constant_ascii::process_message(const std::string& input_pipe_id, const Input_message& message,
                                     const Delivery_record&)
{
    // A message of another class throws here, before any sensor is looked at.
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    {
        // The block limits the read access to the test, so the container is released before the
        // output is built and sent.
        const auto container = safe->get_base_type_safe()->read();
        // The index comes from a property and may be negative or too large for this container.
        // With two sensors, 0 and 1 are usable; any other index ends processing with true and
        // sends nothing.
        if (sensor_index_ < 0 || sensor_index_ >= container->sensors_size())
            return true;
        const auto& sensor = container->sensors(sensor_index_);
        // Only the list of double values counts, so a sensor with just integer values never
        // triggers. The negated comparison also turns away NaN: 0.5 triggers, 0.49 and NaN do not.
        // There is no memory of earlier values, so each message at or above the limit sends the
        // text again.
        if (sensor.doublevalue_size() == 0 || !(sensor.doublevalue(0) >= 0.5))
            return true;
    }
    Base_type_builder builder{std::string()};
    builder.set_source_id(instance_id());
    // The codec is ASCII for typed text and for decoded bytes alike.
    builder.add_data_bytes(text_buffer_).mutable_metadata().set_text_codec(pbc::data::Codec::ASCII);
    // The incoming message and its pipe go along with the output, and the result of the send
    // becomes the result of processing.
    return send_derived(input_pipe_id, message, builder.make_message(), output_key);
}

} // namespace keldo::cmp::builtin
