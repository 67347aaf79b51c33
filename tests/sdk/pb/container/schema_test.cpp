// The container schemas as the generated code sees them: extension names and
// ranges, enum defaults and aliases, required fields at any depth, the wire
// bytes of small messages and what happens to values and extensions that the
// schema in use does not know.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/commands/SerialCommand.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/ImageArray.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace
{

using namespace keldo::pb::container::v1;
using google::protobuf::Message;

// Encodes a base-128 varint: seven bits per byte, lowest first, with the top bit set on every byte
// but the last. For 300 the low seven bits are 0x2C, written as AC, and the remaining 2 gives 02.
// The loop tests at its end, so 0 yields one 00 byte rather than an empty string.
std::string varint(std::uint64_t value)
{
    std::string out;
    do
    {
        unsigned char byte = value & 0x7F;
        value >>= 7;
        // value is already shifted here, so this asks whether further bytes follow.
        if (value)
            byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value);
    return out;
}

// Packs field number and wire type into one varint. Field 301 with wire type 0 is 301 * 8 = 2408,
// which encodes as E8 12. Wire type 0 announces a varint, 2 a length followed by that many bytes.
std::string key(int field, int wire_type)
{
    return varint(static_cast<std::uint64_t>(field) << 3 | wire_type);
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // With a signed char, bytes from 0x80 up would be negative and b >> 4 would index before the
    // start of digits.
    for (const unsigned char b : bytes)
    {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

TEST(Container_schema, every_file_is_compiled_as_proto2_for_speed_in_its_folder_package)
{
    namespace fs = std::filesystem;
    const fs::path root = KELDO_TEST_PROTO_ROOT;
    int count = 0;
    // Starts from the files on disk and not from the generated code, so a schema that exists but
    // was not compiled in is noticed.
    for (const auto& entry : fs::recursive_directory_iterator(root / "keldo/pb/container/v1"))
    {
        if (entry.path().extension() != ".proto")
            continue;
        ++count;
        const fs::path relative = fs::relative(entry.path(), root);
        // Generated files are registered under their path relative to the proto root, so the
        // lookup uses the same relative path.
        const auto* file =
            google::protobuf::DescriptorPool::generated_pool()->FindFileByName(relative.string());
        ASSERT_NE(file, nullptr) << relative << " is not in the generated code";
        EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2) << relative;
        EXPECT_EQ(file->options().optimize_for(), google::protobuf::FileOptions::SPEED) << relative;
        // SPEED is also the default of this option, so the value alone would not show that the
        // file states it.
        EXPECT_TRUE(file->options().has_optimize_for()) << relative;
        std::string package = "keldo.pb.container.v1";
        // A file directly in v1 keeps the base package; one in a subfolder adds the folder's name,
        // so coordinates/Time.proto belongs to keldo.pb.container.v1.coordinates.
        if (relative.parent_path() != "keldo/pb/container/v1")
            package += "." + relative.parent_path().filename().string();
        EXPECT_EQ(file->package(), package) << relative;
    }
    // Has to be adjusted whenever a schema file is added or removed.
    EXPECT_EQ(count, 28);

    const auto* base_type = BaseType::descriptor()->file();
    std::string imports;
    for (int i = 0; i < base_type->dependency_count(); ++i)
        imports += fs::path(base_type->dependency(i)->name()).stem().string() + " ";
    // Just the file stems are compared, but in the order of the import statements, so reordering
    // the imports fails as well.
    EXPECT_EQ(imports, "Coordinate Data BaseSystemInfo Sensor Command Event Encryption Gps ");
}

TEST(Container_schema, extensions_are_declared_in_their_payload_messages)
{
    // An extension declared inside a message takes that message's scope in its name, while its
    // number counts in the message it extends. That is why Geographic.coordinate and
    // PTZ.ptzCommand can both be 100.
    const struct
    {
        const char* name;
        const char* extendee;
        int number;
    } cases[] = {
        {"keldo.pb.container.v1.coordinates.Geographic.coordinate",
         "keldo.pb.container.v1.coordinates.Coordinate", 100},
        {"keldo.pb.container.v1.coordinates.Time.coordinate", "keldo.pb.container.v1.coordinates.Coordinate",
         101},
        {"keldo.pb.container.v1.commands.PTZ.ptzCommand", "keldo.pb.container.v1.commands.Command", 100},
        {"keldo.pb.container.v1.commands.SerialCommand.command", "keldo.pb.container.v1.commands.Command",
         101},
        {"keldo.pb.container.v1.attributes.GenericAttributeMessage.GenericAttribute",
         "keldo.pb.container.v1.attributes.Attribute", 101},
        {"keldo.pb.container.v1.events.GenericEventMessage.GenericEvent",
         "keldo.pb.container.v1.events.Event", 100},
        {"keldo.pb.container.v1.encryption.EVP_Encryption.encryption",
         "keldo.pb.container.v1.encryption.Encryption", 100},
        {"keldo.pb.container.v1.data.LadybugCodecProperties.LadybugProperties",
         "keldo.pb.container.v1.data.CodecProperties", 100},
        {"keldo.pb.container.v1.data.MediaCodecProperties.MediaProperties",
         "keldo.pb.container.v1.data.CodecProperties", 200},
        {"keldo.pb.container.v1.data.VideoCodecProperties.VideoProperties",
         "keldo.pb.container.v1.data.MediaCodecProperties", 300},
        {"keldo.pb.container.v1.data.AudioCodecProperties.AudioProperties",
         "keldo.pb.container.v1.data.MediaCodecProperties", 400},
    };
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const auto& c : cases)
    {
        const auto* extension = pool->FindExtensionByName(c.name);
        ASSERT_NE(extension, nullptr) << c.name;
        EXPECT_EQ(extension->containing_type()->full_name(), c.extendee) << c.name;
        EXPECT_EQ(extension->number(), c.number) << c.name;
        EXPECT_FALSE(extension->is_repeated()) << c.name;
        EXPECT_EQ(extension->type(), google::protobuf::FieldDescriptor::TYPE_MESSAGE) << c.name;
    }

    const struct
    {
        const google::protobuf::Descriptor* message;
        // Both ends are inclusive here, whereas a descriptor's range end is one past the last
        // number, hence the - 1 in the comparison. 536870911 is 2^29 - 1, the highest field number
        // protobuf allows.
        int first, last;
    } ranges[] = {
        {coordinates::Coordinate::descriptor(), 100, 150},
        {commands::Command::descriptor(), 100, 150},
        {attributes::Attribute::descriptor(), 100, 200},
        {events::Event::descriptor(), 100, 150},
        {encryption::Encryption::descriptor(), 100, 150},
        {data::CodecProperties::descriptor(), 100, 536870911},
        {data::MediaCodecProperties::descriptor(), 300, 536870911},
        {systeminfo::BaseSystemInfo::descriptor(), 100, 150},
        {systeminfo::CpuInfo::descriptor(), 100, 150},
        {systeminfo::GpuInfo::descriptor(), 100, 150},
        {systeminfo::SpaceInfo::descriptor(), 100, 150},
    };
    for (const auto& r : ranges)
    {
        ASSERT_EQ(r.message->extension_range_count(), 1) << r.message->full_name();
        EXPECT_EQ(r.message->extension_range(0)->start, r.first) << r.message->full_name();
        EXPECT_EQ(r.message->extension_range(0)->end - 1, r.last) << r.message->full_name();
    }
    EXPECT_EQ(BaseType::descriptor()->extension_range_count(), 0);
    EXPECT_EQ(data::VideoCodecProperties::descriptor()->extension_range_count(), 0);
}

TEST(Container_schema, media_enumerations_keep_their_numbering_and_aliases)
{
    const auto* codec = data::MediaCodecProperties::MediaCodecId_descriptor();
    // Counts names, not distinct numbers, so each alias adds one.
    EXPECT_EQ(codec->value_count(), 356);
    EXPECT_TRUE(codec->options().allow_alias());
    // The first name declared for a number is its name.
    EXPECT_EQ(
        data::MediaCodecProperties::MediaCodecId_Name(data::MediaCodecProperties::CODEC_ID_DVD_SUBTITLE),
        "CODEC_ID_FIRST_SUBTITLE");
    // The marker is declared before TTF and shares its number: a lookup by number finds the
    // marker, while a lookup by name still leads from TTF to 98304.
    EXPECT_EQ(codec->FindValueByNumber(98304)->name(), "CODEC_ID_FIRST_UNKNOWN");
    EXPECT_EQ(codec->FindValueByName("CODEC_ID_TTF")->number(), 98304);
    EXPECT_EQ(codec->FindValueByNumber(57), nullptr);
    // Four-character codes, first character in the most significant byte.
    EXPECT_EQ(data::MediaCodecProperties::CODEC_ID_HEVC, ('H' << 24) | ('2' << 16) | ('6' << 8) | '5');
    EXPECT_EQ(data::MediaCodecProperties::CODEC_ID_G2M, ('G' << 16) | ('2' << 8) | 'M');
    EXPECT_EQ(data::MediaCodecProperties::CODEC_ID_MSS2, 169);
    EXPECT_EQ(data::MediaCodecProperties::CODEC_ID_OPUS_DEPRECATED, 86077);
    EXPECT_EQ(data::MediaCodecProperties::CODEC_ID_PF_MODULATED, 131073);

    const auto* pixel = data::VideoCodecProperties::PixelFormatType_descriptor();
    EXPECT_EQ(pixel->value_count(), 156);
    EXPECT_EQ(data::VideoCodecProperties::PIX_FMT_XYZ12BE, 111);
    EXPECT_EQ(pixel->FindValueByNumber(112), nullptr);
    EXPECT_EQ(data::VideoCodecProperties::PIX_FMT_RGBA64BE, 291);
    EXPECT_EQ(data::VideoCodecProperties::PIX_FMT_NB, 333);
    EXPECT_EQ(pixel->value(pixel->value_count() - 1)->number(), -1);

    // Unset fields read as the first declared value, whatever its number.
    EXPECT_EQ(data::VideoCodecProperties().pixelformat(), data::VideoCodecProperties::PIX_FMT_YUV420P);
    // The sample format declares NONE first and so reads as NONE when unset. The pixel format
    // declares its -1 last and reads as YUV420P, a real format, so code that needs to know has to
    // ask has_pixelformat.
    EXPECT_EQ(data::AudioCodecProperties().sampleformat(), data::AudioCodecProperties::SAMPLE_FMT_NONE);
    EXPECT_EQ(data::CodecProperties().mytype(), data::CodecProperties::LADYBUG);
    EXPECT_EQ(data::Codec().majortype(), data::Codec::UNKNOWN_CODECTYPE);
    EXPECT_EQ(attributes::Attribute().type(), attributes::Attribute::HeatAttribute);
    EXPECT_EQ(commands::Orientation().offset(), commands::Orientation::UNKNOWN_OFFSETTYPE);

    // The one explicit default, which is not the first value.
    data::LadybugCodecProperties ladybug;
    ladybug.set_stippledformat(data::LadybugCodecProperties::LADYBUG_BGGR);
    // Clear has to bring back the declared default, RGGB, and drop the presence bit; a field
    // merely zeroed would read as some other value.
    ladybug.Clear();
    EXPECT_EQ(ladybug.stippledformat(), data::LadybugCodecProperties::LADYBUG_RGGB);
    EXPECT_FALSE(ladybug.has_stippledformat());
}

TEST(Container_schema, vocabulary_names_are_kept_as_spelled)
{
    // Text output and lookups by name use these strings. Changing a spelling leaves binary data
    // readable but breaks both of those.
    EXPECT_EQ(sensors::Sensor::StructureType_Name(sensors::Sensor::UNKOWN_STRUCTURE), "UNKOWN_STRUCTURE");
    EXPECT_EQ(units::Unit::UnitType_Name(units::Unit::Celcius), "Celcius");
    // g and G differ by letter case alone and are separate units, so unit names must not be folded
    // to one case.
    EXPECT_EQ(units::Unit::g, 24);
    EXPECT_EQ(units::Unit::G, 25);
    EXPECT_EQ(units::Unit::UnitType_descriptor()->value_count(), 37);
    EXPECT_EQ(encryption::Encryption::EncType_Name(encryption::Encryption::ENC_UNKOWN), "ENC_UNKOWN");
    EXPECT_EQ(commands::Orientation::OrientationType_Name(commands::Orientation::UNKNOWN_Orientation),
              "UNKNOWN_Orientation");
}

// A container with one item whose validity depends on a required field,
// possibly deep inside an extension.
struct Validity_case
{
    const char* name;
    // Runs on a message whose source id is already set, so a case adds or removes just the part in
    // question.
    std::function<void(BaseType&)> fill;
    bool initialized;
};

// Returns the new Time, complete and still owned by the list, so that a case can clear a single
// required field and know that nothing else is missing.
coordinates::Time& add_time(google::protobuf::RepeatedPtrField<coordinates::Coordinate>& list)
{
    coordinates::Coordinate& coordinate = *list.Add();
    coordinate.set_mytype(coordinates::Coordinate::Time);
    coordinates::Time& time = *coordinate.MutableExtension(coordinates::Time::coordinate);
    time.set_source(coordinates::Time::Grabber);
    time.set_stamp(1);
    time.set_format(coordinates::Time::UtcEpoch);
    return time;
}

// Fills five of the six required Ladybug fields and leaves imageinfo to the caller. The bare
// result is therefore incomplete, and one mutable_imageinfo() completes it.
data::LadybugCodecProperties& add_ladybug(BaseType& b)
{
    data::CodecProperties& properties =
        *b.add_data()->mutable_metadata()->mutable_codec()->mutable_properties();
    // Index 0 is the item added just above, so the helper needs a container that has no data yet.
    // Without the major type the codec would be incomplete whatever the Ladybug fields hold.
    b.mutable_data(0)->mutable_metadata()->mutable_codec()->set_majortype(data::Codec::MEDIA);
    data::LadybugCodecProperties& ladybug =
        *properties.MutableExtension(data::LadybugCodecProperties::LadybugProperties);
    ladybug.set_stippled(false);
    ladybug.set_dataformat(1);
    ladybug.set_resolution(2);
    ladybug.set_rows(3);
    ladybug.set_columns(4);
    return ladybug;
}

TEST(Container_schema, required_fields_are_checked_at_every_depth)
{
    const Validity_case cases[] = {
        {"source id only", [](BaseType&) {}, true},
        {"no source id", [](BaseType& b) { b.clear_sourceid(); }, false},
        {"unit without value", [](BaseType& b) { b.add_sensors()->mutable_units(); }, false},
        {"sensor without values", [](BaseType& b) { b.add_sensors(); }, true},
        {"data without metadata", [](BaseType& b) { b.add_data()->set_buffer(""); }, true},
        {"metadata without codec", [](BaseType& b) { b.add_data()->mutable_metadata(); }, false},
        {"explicitly unknown codec",
         [](BaseType& b) {
             // The value equals the default, but required means that the field is set, not that it
             // differs from the default.
             b.add_data()->mutable_metadata()->mutable_codec()->set_majortype(data::Codec::UNKNOWN_CODECTYPE);
         },
         true},
        {"time base with numerator only",
         [](BaseType& b)
         {
             data::Metadata& m = *b.add_data()->mutable_metadata();
             // Completes the codec, so the missing denominator is what makes this case incomplete.
             m.mutable_codec()->set_majortype(data::Codec::MEDIA);
             m.mutable_timebase()->set_numerator(1);
         },
         false},
        {"time coordinate without its extension",
         [](BaseType& b) { b.add_coordinates()->set_mytype(coordinates::Coordinate::Time); }, true},
        {"time without stamp", [](BaseType& b) { add_time(*b.mutable_coordinates()).clear_stamp(); }, false},
        {"time without format in a data item",
         [](BaseType& b) { add_time(*b.add_data()->mutable_coordinates()).clear_format(); }, false},
        {"ptz command without its extension",
         [](BaseType& b) { b.add_commands()->set_mytype(commands::Command::PTZ); }, true},
        {"orientation without its axis",
         [](BaseType& b)
         {
             commands::Command& command = *b.add_commands();
             command.set_mytype(commands::Command::PTZ);
             // The axis is missing inside an orientation inside an extension. IsInitialized
             // follows extensions that are present; one that is absent, as in the case before,
             // does not count as missing.
             command.MutableExtension(commands::PTZ::ptzCommand)->add_orientation()->set_quantity(2);
         },
         false},
        {"attribute without type", [](BaseType& b) { b.add_data()->add_attributes(); }, false},
        {"generic attribute without value",
         [](BaseType& b)
         {
             attributes::Attribute& a = *b.add_coordinates()->add_attributes();
             b.mutable_coordinates(0)->set_mytype(coordinates::Coordinate::Geographic);
             a.set_type(attributes::Attribute::GENERIC);
             a.MutableExtension(attributes::GenericAttributeMessage::GenericAttribute)->set_key("k");
         },
         false},
        {"explicitly unknown event",
         [](BaseType& b) { b.add_events()->set_type(events::Event::UNKNOWN_EVENT); }, true},
        {"event without type", [](BaseType& b) { b.add_events(); }, false},
        {"generic event without its text",
         [](BaseType& b)
         {
             events::Event& e = *b.add_events();
             e.set_type(events::Event::GENERIC);
             e.MutableExtension(events::GenericEventMessage::GenericEvent)->set_id("i");
         },
         false},
        {"space info without free",
         [](BaseType& b)
         {
             systeminfo::SpaceInfo& s = *b.add_systeminfo()->add_diskspaceinfo();
             s.set_path("/");
             s.set_available(1);
             s.set_capacity(2);
         },
         false},
        {"evp type without envelope",
         [](BaseType& b) { b.add_encryptions()->set_type(encryption::Encryption::ENC_EVP); }, true},
        {"ladybug properties without image info", [](BaseType& b) { add_ladybug(b); }, false},
        {"ladybug properties with the six required fields",
         [](BaseType& b) { add_ladybug(b).mutable_imageinfo(); }, true},
        {"empty almanac", [](BaseType& b) { b.add_gps()->mutable_almanac(); }, true},
    };
    for (const Validity_case& c : cases)
    {
        BaseType message;
        message.set_sourceid("s");
        c.fill(message);
        EXPECT_EQ(message.IsInitialized(), c.initialized) << c.name;

        // Either way the bytes are written and read back whole; only the
        // check tells the two apart.
        const std::string bytes = message.SerializePartialAsString();
        // The partial form is needed because ParseFromString returns false for the incomplete
        // cases.
        BaseType parsed;
        ASSERT_TRUE(parsed.ParsePartialFromString(bytes)) << c.name;
        // The same answer after parsing also shows that extensions were resolved: left among the
        // unknown fields, an incomplete one would have no required fields to check and the message
        // would count as complete.
        EXPECT_EQ(parsed.IsInitialized(), c.initialized) << c.name;
        EXPECT_EQ(parsed.SerializePartialAsString(), bytes) << c.name;
    }
}

TEST(Container_schema, checking_parse_of_an_incomplete_container_fails_without_ending_the_process)
{
    // Field 50 with wire type 2 gives the key 402, so the input is 92 03 followed by a zero
    // length.
    const std::string bytes = key(50, 2) + varint(0); // one coordinate, no source id
    BaseType message;
    // The same bytes fail here and pass on the next line, so the failure comes from the missing
    // required fields and not from the encoding.
    EXPECT_FALSE(message.ParseFromString(bytes));
    EXPECT_TRUE(message.ParsePartialFromString(bytes));
    EXPECT_FALSE(message.IsInitialized());
    // The length byte announces five characters and two follow. The literal is split because a hex
    // escape takes in every hex digit after it, and "ab" would become part of \x05.
    EXPECT_FALSE(message.ParsePartialFromString(std::string("\x0A\x05"
                                                            "ab",
                                                            4)))
        << "truncated";
}

struct Wire_case
{
    const char* name;
    // A factory for the base class lets cases of different message types share one table.
    std::function<std::unique_ptr<Message>()> make;
    // Used in both directions: as the expected output and as the input to parse.
    std::string bytes;
};

// Turns a fill function for one message type into a factory for the base class. The closure keeps
// its own copy of fill, so it may outlive the argument. M cannot be deduced from a lambda, so
// callers have to name it.
template <typename M> std::function<std::unique_ptr<Message>()> make(std::function<void(M&)> fill)
{
    return [fill]
    {
        auto message = std::make_unique<M>();
        fill(*message);
        return std::unique_ptr<Message>(std::move(message));
    };
}

TEST(Container_schema, small_messages_have_these_bytes)
{
    // A negative int32 or enum value is extended to 64 bits before encoding: nine groups of seven
    // one-bits give nine FF bytes, and the last bit gives 01.
    const std::string ten_byte_minus_one = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01";
    // Expected bytes that contain a zero are given with their length, because a string built from
    // a bare literal would end at the first zero.
    const Wire_case cases[] = {
        {"one-letter source id", make<BaseType>([](BaseType& m) { m.set_sourceid("a"); }), "\x0A\x01\x61"},
        {"empty source id", make<BaseType>([](BaseType& m) { m.set_sourceid(""); }),
         std::string("\x0A\x00", 2)},
        {"ptz stop", make<commands::PTZ>([](commands::PTZ& m) { m.set_stop(true); }), "\x50\x01"},
        {"empty almanac", make<gps::Gps>([](gps::Gps& m) { m.mutable_almanac(); }),
         std::string("\x2A\x00", 2)},
        {"three unpacked ints",
         make<sensors::Sensor>(
             [](sensors::Sensor& m)
             {
                 // Each value is written with a key of its own, 58, which is field 11 with wire
                 // type 0.
                 for (int v : {1, 2, 3})
                     m.add_intvalue(v);
             }),
         "\x58\x01\x58\x02\x58\x03"},
        {"negative int", make<sensors::Sensor>([](sensors::Sensor& m) { m.add_intvalue(-1); }),
         "\x58" + ten_byte_minus_one},
        {"no pixel format",
         make<data::VideoCodecProperties>([](data::VideoCodecProperties& m)
                                          { m.set_pixelformat(data::VideoCodecProperties::PIX_FMT_NONE); }),
         key(301, 0) + ten_byte_minus_one},
        {"no sample format",
         make<data::AudioCodecProperties>(
             [](data::AudioCodecProperties& m)
             { m.set_sampleformat(data::AudioCodecProperties::SAMPLE_FMT_NONE); }),
         key(403, 0) + ten_byte_minus_one},
        {"two-byte image array keys",
         make<data::ImageArray>(
             [](data::ImageArray& m)
             {
                 // Field numbers from 16 up need a key of at least two bytes. The stream index,
                 // field 100 with a length, has the key 802, or A2 06; the offset, field 104 as a
                 // varint, has 832, or C0 06.
                 m.set_streamindex("x");
                 m.set_offset(5);
             }),
         "\xA2\x06\x01x\xC0\x06\x05"},
        {"empty buffer that was set", make<data::Data>([](data::Data& m) { m.set_buffer(""); }),
         std::string("\x12\x00", 2)},
        {"buffer never set", make<data::Data>([](data::Data& m) { m.add_streamindices("1"); }),
         "\x22\x01\x31"},
        {"empty codec properties", make<data::CodecProperties>([](data::CodecProperties&) {}), ""},
        {"explicitly unknown codec type",
         make<data::Codec>([](data::Codec& m) { m.set_majortype(data::Codec::UNKNOWN_CODECTYPE); }),
         "\x08\x01"},
        {"index entry with data",
         make<IndexEntry>(
             [](IndexEntry& m)
             {
                 // The offset is written as 08 00 although it is zero, because it was set. 300
                 // becomes AC 02, and the empty item in field 60 still takes its key E2 03 and a
                 // zero length.
                 m.set_offset(0);
                 m.set_length(300);
                 m.add_data();
             }),
         std::string("\x08\x00\x10\xAC\x02\xE2\x03\x00", 8)},
        {"negative ladybug border",
         make<data::LadybugImageBorder>([](data::LadybugImageBorder& m) { m.set_uitoprows(-1); }),
         "\x08" + ten_byte_minus_one},
        {"ladybug gain adjust unpacked",
         make<data::LadybugImageInfo>(
             [](data::LadybugImageInfo& m)
             {
                 // The five gain values each follow a key of 08; the shutter value, in field 8,
                 // follows 40.
                 for (unsigned v = 1; v <= 5; ++v)
                     m.add_arulgainadjust(v);
                 m.add_ulshutter(9);
             }),
         "\x08\x01\x08\x02\x08\x03\x08\x04\x08\x05\x40\x09"},
        // Extensions take their place among the fields by number.
        {"extension between fields",
         make<coordinates::Coordinate>(
             [](coordinates::Coordinate& m)
             {
                 // In the expected bytes 08 65 is the type, 101. 5A 02 opens the two-byte
                 // attribute 10 66. AA 06 is the key of extension 101 and 07 its length; inside,
                 // 08 02 is the source, 10 03 the stamp and F0 01 06 the format in field 30.
                 m.set_mytype(coordinates::Coordinate::Time);
                 m.add_attributes()->set_type(attributes::Attribute::IDENTIFIER);
                 coordinates::Time& t = *m.MutableExtension(coordinates::Time::coordinate);
                 t.set_source(coordinates::Time::Device);
                 t.set_stamp(3);
                 t.set_format(coordinates::Time::Cycle);
             }),
         "\x08\x65\x5A\x02\x10\x66\xAA\x06\x07\x08\x02\x10\x03\xF0\x01\x06"},
    };
    for (const Wire_case& c : cases)
    {
        const std::unique_ptr<Message> message = c.make();
        const std::string bytes = message->SerializePartialAsString();
        EXPECT_EQ(hex(bytes), hex(c.bytes)) << c.name;
        // New gives an empty message of the same concrete type, which the loop knows only through
        // the base class.
        std::unique_ptr<Message> parsed(message->New());
        // Parses the expected bytes rather than those just written, so that reading is checked
        // independently of writing.
        ASSERT_TRUE(parsed->ParsePartialFromString(c.bytes)) << c.name;
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*parsed, *message)) << c.name;
    }
}

TEST(Container_schema, packed_runs_from_other_writers_are_read)
{
    sensors::Sensor sensor;
    // Here field 11 comes as one run: key 5A, length 3, then the values without keys. Readers
    // accept this form even though the schema's own writer does not produce it.
    ASSERT_TRUE(sensor.ParsePartialFromString(key(11, 2) + varint(3) + "\x01\x02\x03"));
    ASSERT_EQ(sensor.intvalue_size(), 3);
    EXPECT_EQ(sensor.intvalue(2), 3);

    std::string packed, unpacked;
    for (unsigned v = 10; v < 16; ++v)
    {
        // Each value here is below 128 and takes one byte, so the packed run is six bytes long,
        // while the unpacked form repeats the key 40 before each value and takes twelve.
        packed += varint(v);
        unpacked += key(8, 0) + varint(v);
    }
    data::LadybugImageInfo from_packed, from_unpacked;
    ASSERT_TRUE(from_packed.ParsePartialFromString(key(8, 2) + varint(packed.size()) + packed));
    ASSERT_TRUE(from_unpacked.ParsePartialFromString(unpacked));
    EXPECT_EQ(from_packed.ulshutter_size(), 6);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(from_packed, from_unpacked));
    // A packed run is written back unpacked: the message stays equal, but its bytes differ from
    // the input.
    EXPECT_EQ(from_packed.SerializePartialAsString(), unpacked);
}

struct Unknown_value_case
{
    const char* name;
    // Each case owns the message that the loop parses into, which is why the table is not const.
    std::unique_ptr<Message> prototype;
    const char* field;
    std::string known_bytes; // fields of lower number that precede the unknown one
    int number;
    // Unsigned and 64 bits wide, so that a negative enum number can be given in the sign-extended
    // form it has on the wire.
    std::uint64_t value;
};

TEST(Container_schema, undeclared_enum_numbers_leave_the_field_unset_and_survive)
{
    Unknown_value_case cases[] = {
        {"codec id 57", std::make_unique<data::MediaCodecProperties>(), "CodecId", "", 202, 57},
        {"codec id 1000", std::make_unique<data::MediaCodecProperties>(), "CodecId", "", 202, 1000},
        {"sample format 12", std::make_unique<data::AudioCodecProperties>(), "SampleFormat", "", 403, 12},
        {"lens offset 4", std::make_unique<commands::Lens>(), "Offset", key(1, 0) + varint(2), 4, 4},
        {"time format 7", std::make_unique<coordinates::Time>(), "Format", key(2, 0) + varint(1), 30, 7},
        {"unit 6", std::make_unique<units::Unit>(), "UnitValue", "", 1, 6},
        {"stippled format 7", std::make_unique<data::LadybugCodecProperties>(), "StippledFormat", "", 10, 7},
        {"negative pixel format", std::make_unique<data::VideoCodecProperties>(), "PixelFormat", "", 301,
         static_cast<std::uint64_t>(-2)},
    };
    for (Unknown_value_case& c : cases)
    {
        // Serialising writes known fields first and unknown ones after them, so the undeclared
        // value has to come last in the input for the output to match byte for byte.
        const std::string bytes = c.known_bytes + key(c.number, 0) + varint(c.value);
        Message& message = *c.prototype;
        ASSERT_TRUE(message.ParsePartialFromString(bytes)) << c.name;
        // The cases differ in message type, so the field is reached by name through reflection
        // instead of a generated getter.
        const auto* field = message.GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_FALSE(message.GetReflection()->HasField(message, field)) << c.name;
        // A reader who looks at the value alone sees the default; the number that was sent, such
        // as 57, shows up only among the unknown fields.
        EXPECT_EQ(message.GetReflection()->GetEnum(message, field), field->default_value_enum()) << c.name;
        const auto& unknown = message.GetReflection()->GetUnknownFields(message);
        ASSERT_EQ(unknown.field_count(), 1) << c.name;
        EXPECT_EQ(unknown.field(0).number(), c.number) << c.name;
        EXPECT_EQ(unknown.field(0).varint(), c.value) << c.name;
        EXPECT_EQ(hex(message.SerializePartialAsString()), hex(bytes)) << c.name;
    }

    // A Unit that holds only an undeclared number lacks its required value.
    units::Unit unit;
    // 6 goes to the unknown fields and leaves the required value unset, so the checking parse
    // returns false.
    EXPECT_FALSE(unit.ParseFromString(key(1, 0) + varint(6)));

    // The largest stippled format is a declared value.
    data::LadybugCodecProperties ladybug;
    // The largest int32 is a declared number here and is stored in the field, unlike the
    // undeclared 7 in the table above.
    ASSERT_TRUE(ladybug.ParsePartialFromString(key(10, 0) + varint(2147483647)));
    EXPECT_EQ(ladybug.stippledformat(), data::LadybugCodecProperties::LADYBUG_STIPPLED_FORCE_QUADLET);
}

// Builds a pool of the given generated files without the ones that import
// them, as a program that does not carry those files sees the schemas.
class Partial_pool
{
  public:
    // A file can be built only when the files it imports are already in the pool, so the list has
    // to name imported files before the ones that use them.
    explicit Partial_pool(std::initializer_list<const google::protobuf::FileDescriptor*> files)
    {
        for (const auto* file : files)
        {
            google::protobuf::FileDescriptorProto proto;
            // Descriptors belong to the pool that made them, so each file is copied into its
            // message form and built anew here.
            file->CopyTo(&proto);
            EXPECT_NE(pool_.BuildFile(proto), nullptr) << file->name();
        }
    }
    // The caller owns the returned message, but its type lives in this object's pool and factory,
    // so the message has to be destroyed before the Partial_pool.
    std::unique_ptr<Message> make(const std::string& type)
    {
        const auto* descriptor = pool_.FindMessageTypeByName(type);
        EXPECT_NE(descriptor, nullptr) << type;
        return std::unique_ptr<Message>(factory_.GetPrototype(descriptor)->New());
    }

  private:
    // Declared before factory_, which refers to it; members are destroyed in reverse order, so the
    // factory goes first.
    google::protobuf::DescriptorPool pool_;
    google::protobuf::DynamicMessageFactory factory_{&pool_};
};

TEST(Container_schema, extensions_of_files_a_program_lacks_are_forwarded_unchanged)
{
    BaseType message;
    message.set_sourceid("s");
    commands::Command& command = *message.add_commands();
    command.set_mytype(commands::Command::SERIAL);
    // The payload begins with a zero byte, so its length is given explicitly, and a copy that
    // treated it as a C string would lose all of it.
    command.MutableExtension(commands::SerialCommand::command)->set_buffer(std::string("\x00\x7E\x7D", 3));
    const std::string bytes = message.SerializePartialAsString();

    // The file of SerialCommand is not listed, so nothing in this pool declares extension 101 of
    // Command.
    Partial_pool pool({attributes::Attribute::descriptor()->file(),
                       coordinates::Coordinate::descriptor()->file(),
                       commands::Command::descriptor()->file()});
    const std::unique_ptr<Message> lacking = pool.make("keldo.pb.container.v1.commands.Command");
    // Just the command is parsed, as the pool does not contain the BaseType schema.
    ASSERT_TRUE(lacking->ParsePartialFromString(command.SerializePartialAsString()));
    const auto& unknown = lacking->GetReflection()->GetUnknownFields(*lacking);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 101);
    // The payload is kept as raw bytes under its number, so a program that cannot interpret it
    // still passes it on whole.
    EXPECT_EQ(lacking->SerializePartialAsString(), command.SerializePartialAsString());

    // And the other way round: the full schema reads the forwarded bytes.
    BaseType again;
    // The generated code does declare extension 101, so the payload arrives as a SerialCommand
    // again with its leading zero intact.
    ASSERT_TRUE(again.ParsePartialFromString(bytes));
    EXPECT_EQ(again.commands(0).GetExtension(commands::SerialCommand::command).buffer(),
              std::string("\x00\x7E\x7D", 3));
}

} // namespace
