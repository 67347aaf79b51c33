// The Sentence Writer: describes every arriving message in a few English
// sentences (source, size, encryption, coordinates, sensors, system status)
// and sends that text as the ASCII data of a new message.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>

namespace keldo::cmp::plg::text::sentence
{

namespace pbc = keldo::pb::container::v1;

namespace
{

// The text of one message, which stops growing at a limit: one message's
// dimensions restart the value listing each, so its text grows with the
// square of its size.
struct Capped_text
{
    std::ostringstream out;
    // Counted in bytes, not characters.
    std::size_t limit;

    // The test is strict: a text of exactly limit bytes is not full, which matches the
    // written.size() > limit test at the end of describe_message. Callers ask before they write a
    // piece, so the text can pass the limit by the last piece; the exact cut comes later. If the
    // stream has failed, tellp() gives -1, which the cast turns into the largest size, so the
    // loops stop then too.
    bool full() { return static_cast<std::size_t>(out.tellp()) > limit; }
};

// The first count values of the list, each followed by a blank.
template <typename List> void write_values(Capped_text& text, const List& values, std::int64_t count)
{
    // The count comes from a dimension of the message and need not fit the list. With 3 values, a
    // count of 5 writes all 3, and a count of 0 or below writes none.
    const auto n = std::min<std::int64_t>(count, values.size());
    for (int i = 0; i < n && !text.full(); ++i)
        text.out << values.Get(i) << " ";
}

// The sensor keeps a separate list for each data type, and data() says which one to read. A type
// without a case here adds no values, so the sentence around them stays empty.
void write_sensor_values(Capped_text& out, const pbc::sensors::Sensor& sensor, std::int64_t count)
{
    using S = pbc::sensors::Sensor;
    switch (sensor.data())
    {
    case S::STRING:
        write_values(out, sensor.strvalue(), count);
        break;
    case S::INTEGER:
        write_values(out, sensor.intvalue(), count);
        break;
    case S::DOUBLE:
        write_values(out, sensor.doublevalue(), count);
        break;
    case S::FLOAT:
        write_values(out, sensor.floatvalue(), count);
        break;
    case S::LONG:
        write_values(out, sensor.longvalue(), count);
        break;
    case S::UNSIGNED_INTEGER:
        write_values(out, sensor.unsignedintvalue(), count);
        break;
    case S::UNSIGNED_LONG:
        write_values(out, sensor.unsignedlongvalue(), count);
        break;
    default:
        break;
    }
}

} // namespace

// It takes three bytes, and describe_message subtracts its size() in bytes when it makes room for
// it.
const std::string ellipsis = "\xE2\x80\xA6"; // U+2026, in UTF-8

// The text ends with the ellipsis in place of what went beyond the limit;
// capped tells whether it did.
std::string describe_message(const pbc::BaseType& message, std::size_t limit, bool& capped)
{
    // The reference out names the stream inside text, so sentences written through it and values
    // written through text both count towards full().
    Capped_text text{{}, limit};
    auto& out = text.out;
    out << "Source name is " << (message.has_sourceid() ? message.sourceid() + ". " : "unknown. ");
    // The serialized size of the whole protobuf message, not just that of its data.
    out << "The number of bytes is " << static_cast<std::int32_t>(message.ByteSizeLong()) << ". ";
    if (message.encryptions_size() > 0)
    {
        out << "The stream is has encrypted data. ";
        for (const auto& encryption : message.encryptions())
            out << "Stream " << 1 << " has "
                << (encryption.type() == pbc::encryption::Encryption::ENC_EVP ? "evp" : "Unknown")
                << " encryption. ";
    }
    if (message.coordinates_size() > 0)
        out << "The stream has coordinates. ";
    if (message.sensors_size() > 0)
    {
        // The checks of full() in this loop and the ones below limit the work on a large message.
        // They don't make the text fit; the resize at the end does.
        out << "The stream contains sensor information. ";
        for (const auto& sensor : message.sensors())
        {
            if (text.full())
                break;
            out << "Sensor name is " << (sensor.has_name() ? sensor.name() + ". " : "unknown. ");
            out << "The sensor is of dimension size " << sensor.dimension_size() << ". ";
            // A sensor without dimensions gets no value sentence, even if its lists hold values.
            // With dimensions 2 and 3 and the values 7 8 9, the text becomes "7 8 7 8 9 ".
            if (sensor.dimension_size() != 0)
            {
                out << "With the following values, ";
                // Each dimension entry lists the values from the first again.
                for (const auto dimension : sensor.dimension())
                    write_sensor_values(text, sensor, dimension);
                out << ". ";
            }
        }
    }
    for (const auto& info : message.systeminfo())
    {
        if (text.full())
            break;
        out << "The stream is contains system status information. ";
        // Fields that were not set are left out instead of being written as 0, so a missing
        // reading can't pass for a real one.
        if (info.has_cpuusage())
            out << "The cpu usage is " << info.cpuusage() << ". ";
        for (const auto& disk : info.diskspaceinfo())
            if (disk.has_free())
                out << "A disk has " << disk.free() << " available. ";
        // A processor needs a label and a usage other than 0 to be mentioned; an idle one at 0 is
        // left out.
        for (const auto& cpu : info.cpu())
            if (cpu.has_label() && cpu.processing() != 0)
                out << "Cpu  " << cpu.label() << " usage " << cpu.processing() << ". ";
    }
    // Cuts the text so that the ellipsis still fits within the limit. With a limit of 1024, a text
    // of 1500 bytes is shortened to 1021 and the 3 bytes of the ellipsis bring it to 1024, while a
    // text of exactly 1024 bytes stays whole. A limit of 3 or less leaves just the ellipsis.
    std::string written = out.str();
    capped = written.size() > limit;
    if (capped)
    {
        written.resize(limit > ellipsis.size() ? limit - ellipsis.size() : 0);
        written += ellipsis;
    }
    return written;
}

// Turns each base type message into one text message. The property values are read once in
// initialize, and process_message_exclusive works from them. Cut texts are not logged one by one
// but counted in capped_, which stop() closes.
class Sentence_writer final : public Plugin_component_implementation
{
  public:
    // 1,048,576 bytes. It is the default of the property and also the fallback in
    // process_message_exclusive when the property has no value.
    static constexpr std::uint32_t default_text_limit = 1024 * 1024;

    Sentence_writer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          stream_index_(prop::stream_index_property_definition(std::string("1"))),
          text_limit_(
              "text_limit", "Text limit",
              "The most bytes of text written for one message; a longer text ends with '\xE2\x80\xA6'.",
              std::nullopt, default_text_limit)
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group<prop::Stream_index>(*this, stream_index_);
        // The text limit has no tag type like the two groups above, so a lambda registers it under
        // its own id.
        builtin::add_property_group_by<prop::Unsigned_property_definition_record>(
            [this] { add_property(text_limit_.id(), text_limit_.create_property()); });
    }

    static const Component_info& static_component_info()
    {
        // Built at the first call and shared by all instances. The key "output" must stay the same
        // as the one process_message_exclusive sends to.
        static const Component_info info(
            "keldo::cmp::plg::text::sentence::Sentence_writer",
            builtin::make_pipes({{"input", {message_type::base_type_safe()}, "Input", "Data to view."}}),
            builtin::make_pipes({{"output", {message_type::base_type_safe()}, "Output", "Sentences."}}),
            message_processing_policy::Exclusive, "Sentence Writer",
            "Creates 'sentences' from incomming messages.", {Component_keyword::sensor()}, icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        // The definitions also hold the current values, so a changed property takes effect here
        // and not in the middle of the stream. The stream index must have a value at this point;
        // its text is kept for the builder of every output message.
        branch_.read_value(property_access());
        stream_index_.read_value(property_access());
        stream_index_text_ = stream_index_.value().value();
        text_limit_.read_value(property_access());
        return true;
    }

    bool stop() override
    {
        capped_.close();
        return true;
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        // The null test has to come first, as the type is read through the pointer. A message that
        // is empty or of another type is skipped with true, so it does not count as a failure.
        if (!message || message->get_type() != message_type::base_type_safe())
            return true;
        std::string text;
        bool capped = false;
        {
            // What read() returns lives until the end of the whole statement, so the reference
            // given to describe_message holds during the call. The text is a string of its own and
            // outlives this block, which drops the input before the output is built.
            const auto input = message_cast<msg::Base_type_safe_message>(message);
            text = describe_message(*input->get_base_type_safe()->read(),
                                    text_limit_.value().value_or(default_text_limit), capped);
        }
        // Counts messages, not the bytes that were cut.
        if (capped)
            capped_.count();
        // The output is a fresh container: its source is this component, not the source of the
        // described message, which appears only in the text.
        builtin::Base_type_builder builder(stream_index_text_);
        builder.set_source_id(instance_id());
        builder.add_data_bytes(std::move(text)).mutable_metadata().set_text_codec(pbc::data::Codec::ASCII);
        send_output_message(std::unique_ptr<Message>(new msg::Base_type_safe_message(
                                std::make_shared<msg::Base_type_safe>(builder.take_container()))),
                            "output");
        return true;
    }

  private:
    static std::string icon_svg()
    {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
               "<rect x=\"8\" y=\"10\" width=\"48\" height=\"44\" rx=\"4\" fill=\"none\" stroke=\"#4a4a4a\" "
               "stroke-width=\"4\"/><path d=\"M16 24h32M16 34h32M16 44h20\" stroke=\"#2f6fb0\" "
               "stroke-width=\"4\"/></svg>";
    }

    prop::Unsigned_property_definition_record branch_;
    prop::Text_property_definition_record stream_index_;
    prop::Unsigned_property_definition_record text_limit_;
    std::string stream_index_text_;
    // The handler reads text_limit_ through this. Members are destroyed in reverse order, so
    // capped_, declared last, goes first, while the limit still exists; keep it below text_limit_.
    log::Counting_throttle capped_{
        std::chrono::seconds(10), [this](const log::Counting_throttle::Report& report)
        {
            // A report marked as closing writes no log line.
            if (report.closing)
                return;
            KELDO_LOG(Warning, make_log_message(format("%s message(s) described beyond the text limit of %s "
                                                       "bytes; their text was cut (%s so far).",
                                                       std::to_string(report.count),
                                                       std::to_string(text_limit_.value().value_or(0)),
                                                       std::to_string(report.total))
                                                    .str()));
        }};
};

} // namespace keldo::cmp::plg::text::sentence

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::text::sentence::Sentence_writer)
