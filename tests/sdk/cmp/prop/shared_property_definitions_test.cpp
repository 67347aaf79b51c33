/*
 * Checks property definitions that are shared between components: a function builds a record from
 * a default value, and the tests look at the record itself and at the property that
 * create_property makes from it. Some records also read their value back from a component's
 * properties, and lose it when the property is missing. The endpoint tests fill a container with
 * host, port and protocol, read it and format a URL, so there the read has to come before to_url.
 * The codec tests turn numbers of an enumeration into named choices and check that unknown numbers
 * throw.
 */
#include "keldo/cmp/prop/network_endpoint_properties.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"

#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <variant>

namespace
{

using namespace keldo::cmp::prop;
using keldo::cmp::Property_value;

// Keeps the record's order, so the comparisons below check the order of the choices as well as
// their texts.
std::vector<std::string> choice_values(const Text_property_definition_record& record)
{
    std::vector<std::string> values;
    for (const auto& choice : record.choices())
        values.push_back(choice.value);
    return values;
}

TEST(Shared_definitions, StreamIndexIsAConfiguredTextRecord)
{
    const auto record = stream_index_property_definition(std::string("1"));
    EXPECT_EQ(record.id(), "stream_index");
    EXPECT_EQ(record.display_name().str(), "Stream Index");
    EXPECT_EQ(record.description().str(),
              "The information stream identifier to attach to output messages.\n"
              "Specify multiple stream indices by separating them with a comma. E.g., '1,2,3'.");
    EXPECT_EQ(record.attributes().at("configuration_type"), std::vector<std::string>{"stream_index"});
    // An attribute without values still has its key. at() throws std::out_of_range for a missing
    // key, so this line checks that the attribute is there as well as that its list is empty.
    EXPECT_TRUE(record.attributes().at("automatic_support").empty());
    EXPECT_EQ(record.value_as_list(), std::vector<std::string>{"1"});

    const auto property = record.create_property();
    EXPECT_EQ(property->attributes().at("configuration_type"), std::vector<std::string>{"stream_index"});
    EXPECT_EQ(property->attributes().at("behavior"), std::vector<std::string>{"read_write"});
}

TEST(Shared_definitions, StreamIndexListFollowsTheComponentsValue)
{
    // Not const, because read_text_and_choices replaces the value held by the record. The default
    // "1" differs from the "4,7" set on the property, so the list can only come from the
    // component. It is split at the comma into "4" and "7".
    auto record = stream_index_property_definition(std::string("1"));
    keldo::cmp::Simple_property_container properties;
    properties.add_property("stream_index", std::shared_ptr<keldo::cmp::Property>(record.create_property()));
    properties.get_property("stream_index")->set_value(Property_value(std::string("4,7")));
    record.read_text_and_choices(properties);
    EXPECT_EQ(record.value_as_list(), (std::vector<std::string>{"4", "7"}));

    // A component without the property clears the record's value. value_as_list then throws
    // instead of returning an empty list, so callers have to know that a value is present.
    record.read_text_and_choices(keldo::cmp::Simple_property_container());
    EXPECT_THROW(record.value_as_list(), std::bad_optional_access);
}

TEST(Shared_definitions, NetworkBehavioursListTheirTablesInValueOrder)
{
    // The argument is the number of the behavior, while the record holds its stored text: 0
    // becomes "Publish_subscribe_fast" for the writer, 1 becomes "subscribe" for the reader.
    // Writer and reader have separate tables, so the same number means different things in each.
    const auto writer = network_writer_behavior_property_definition(0);
    EXPECT_EQ(writer.id(), "network_behavior");
    EXPECT_EQ(writer.display_name().str(), "Behavior");
    EXPECT_EQ(writer.description().str(), "How the data is transmitted.");
    EXPECT_EQ(writer.value(), std::optional<std::string>("Publish_subscribe_fast"));
    EXPECT_EQ(choice_values(writer),
              (std::vector<std::string>{"Publish_subscribe_fast", "Publish_subscribe_slow",
                                        "Request_reply_slow", "Router_dealer", "Push", "Server_fast",
                                        "Server_slow", "Client_fast", "Client_slow"}));
    EXPECT_EQ(writer.choices()[0].display_text.str(), "Publish Fast");

    const auto reader = network_reader_behavior_property_definition(1);
    EXPECT_EQ(reader.value(), std::optional<std::string>("subscribe"));
    // The stored texts are compared exactly, including the capital in "Read"; the spelling is part
    // of what a saved configuration holds.
    EXPECT_EQ(choice_values(reader), (std::vector<std::string>{"publish", "subscribe", "pull", "Read"}));

    // A number outside the table already fails while the record is built, so no property with an
    // unknown default can come out of it.
    EXPECT_THROW(network_writer_behavior_property_definition(9), std::out_of_range);
    EXPECT_THROW(network_reader_behavior_property_definition(-1), std::out_of_range);
}

TEST(Shared_definitions, DataProcessingPolicyTable)
{
    // Each number has three texts: the stored one, the one displayed to the user and a
    // description. For 1 these start with "replace" and "Replace Input", and only the first is a
    // value.
    const auto& table = data_processing_policy_enum_info();
    EXPECT_EQ(table.values(), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(table.storage_text(1), "replace");
    EXPECT_EQ(table.display_text(2).str(), "Append To Input");
    EXPECT_EQ(table.description(0).str(),
              "Create a new message with the new data. The input message is not changed.");

    const auto record = data_processing_policy_property_definition(0);
    EXPECT_EQ(record.id(), "data_processing_policy");
    EXPECT_EQ(record.value(), std::optional<std::string>("clone"));
    EXPECT_EQ(choice_values(record), (std::vector<std::string>{"clone", "replace", "append"}));
    EXPECT_EQ(record.choices()[1].display_text.str(), "Replace Input");
    const auto property = record.create_property();
    // The property takes stored texts only. "Replace Input" is what the user sees for "replace",
    // and setting it is refused.
    EXPECT_THROW(property->set_value(Property_value(std::string("Replace Input"))),
                 keldo::cmp::Bad_property_value);

    // Written as try and catch because the message is checked too, which EXPECT_THROW cannot do.
    // The 3 lies just past the table's last number, 2. EXPECT_STREQ compares the characters;
    // EXPECT_EQ on two char pointers would compare addresses.
    try
    {
        data_processing_policy_storage_text(3);
        FAIL();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

TEST(Shared_definitions, FramerateAndRtspUri)
{
    // Not const, since the property is moved into the container further down. Its description has
    // to be checked before that move, which leaves the pointer empty.
    auto plain = framerate_property_definition(25.0).create_property();
    EXPECT_EQ(plain->description().str(), "The number of video frames per second.");
    // An additional text is put after the standard description with a blank line between them;
    // without one, no trailing line breaks are added.
    const auto extra =
        framerate_property_definition(25.0, {}, keldo::Message_text("At most 30.")).create_property();
    EXPECT_EQ(extra->description().str(), "The number of video frames per second.\n\nAt most 30.");
    EXPECT_EQ(extra->display_name().str(), "Framerate");

    // The group's read: the value when the component has the property, else none.
    keldo::cmp::Simple_property_container properties;
    // Starts without a value, so the 25.0 read at the end can only come from the property in the
    // container.
    auto framerate = framerate_property_definition(std::nullopt);
    framerate.read_double_value(properties);
    EXPECT_FALSE(framerate.value());
    properties.add_property(framerate_property_id(), std::shared_ptr<keldo::cmp::Property>(std::move(plain)));
    framerate.read_double_value(properties);
    EXPECT_EQ(framerate.value(), std::optional<double>(25.0));

    const auto uri = rtsp_uri_property_definition("rtsp://10.0.0.7/0");
    EXPECT_EQ(uri.id(), "rtsp_uri");
    const auto property = uri.create_property();
    EXPECT_EQ(property->display_name().str(), "RTSP URI");
    EXPECT_EQ(property->description().str(), "The URI of the RTSP stream.");
    EXPECT_EQ(property->get_value(), Property_value(std::string("rtsp://10.0.0.7/0")));
}

// The camera grabbers' serial number, settings file and frame queue size.
TEST(Shared_definitions, CameraSerialSettingsFileAndFrameQueue)
{
    // Owns its property through a unique_ptr and so cannot be copied; the loop below has to take
    // the cases by reference.
    struct Case
    {
        std::unique_ptr<keldo::cmp::Property> property;
        std::string id, display_name, description;
        // The held type counts in the comparison: the queue size must be a std::uint32_t 2, and a
        // signed 2 would not be equal.
        Property_value value;
    };
    Case cases[] = {
        {serial_number_property_definition("").create_property(), "serial_number", "Serial Number",
         "The serial number of the device.", Property_value(std::string())},
        {configuration_file_property_definition("").create_property(), "configuration_file",
         "Configuration file", "Configuration file path (.xml).", Property_value(std::string())},
        {frame_queue_size_property_definition(2).create_property(), "frame_queue_size", "Frame queue size",
         "The number of frames to queue.", Property_value(std::uint32_t(2))},
    };
    EXPECT_EQ(serial_number_property_id(), cases[0].id);
    EXPECT_EQ(configuration_file_property_id(), cases[1].id);
    EXPECT_EQ(frame_queue_size_property_id(), cases[2].id);
    for (const auto& c : cases)
    {
        // Adds the id to the message of any failure in this round of the loop, as the checks
        // themselves do not say which case they belong to.
        SCOPED_TRACE(c.id);
        // Stops the test on a null pointer before the lines below dereference it.
        ASSERT_TRUE(c.property);
        EXPECT_EQ(c.property->display_name().str(), c.display_name);
        EXPECT_EQ(c.property->description().str(), c.description);
        EXPECT_EQ(c.property->get_value(), c.value);
    }
    // A discoverer offers the serial it found as the only choice.
    const auto found =
        serial_number_property_definition("GV01", {{"GV01", "GV01", "GV01"}}, keldo::Message_text("Found."));
    const auto property = found.create_property();
    ASSERT_TRUE(property);
    EXPECT_EQ(property->get_value(), Property_value(std::string("GV01")));
    EXPECT_EQ(property->description().str(), "The serial number of the device.\n\nFound.");
    EXPECT_EQ(found.choices().size(), 1u);
}

TEST(Shared_definitions, BranchAndRecordingLocation)
{
    const auto branch = branch_property_definition(0, keldo::Message_text("Signals of one branch."));
    EXPECT_EQ(branch.id(), "branch");
    EXPECT_EQ(branch.create_property()->description().str(),
              "The branch to which the data gets added.\nFor more information, see the Coordinate Combiner."
              "\n\nSignals of one branch.");

    const auto location =
        recording_location_directory_property_definition(keldo::cmp::Directory_path{"/data"});
    EXPECT_EQ(location.id(), "recording_location_directory");
    EXPECT_EQ(location.display_name().str(), "Root Recording Location");
    const auto property = location.create_property();
    // A directory is a type of its own inside Property_value, so std::get has to ask for
    // Directory_path; asking for a string would throw.
    EXPECT_EQ(std::get<keldo::cmp::Directory_path>(property->get_value()).path, "/data");
    // A property without choices returns a null pointer here, not an empty list, so code that
    // walks the entries must check the pointer first.
    EXPECT_EQ(property->valid_values(), nullptr);

    const auto stem = filename_stem_property_definition("The stem.", "rec");
    EXPECT_EQ(stem.display_name().str(), "Filename");
    EXPECT_EQ(stem.value(), std::optional<std::string>("rec"));
}

// The test framework builds a new fixture for each test, so the container starts empty every time.
// The test for missing properties depends on that, as it does not call set first.
struct Endpoint : testing::Test
{
    // Only fills the container. The endpoint keeps its old state until read_from is called.
    void set(const std::string& host, std::uint32_t port, const std::string& protocol)
    {
        properties.add_property("host",
                                std::shared_ptr<keldo::cmp::Property>(make_text_property("Host", "", host)));
        properties.add_property(
            "port", std::shared_ptr<keldo::cmp::Property>(make_unsigned_property("Port", "", port)));
        properties.add_property(
            "protocol", std::shared_ptr<keldo::cmp::Property>(make_text_property("Protocol", "", protocol)));
    }
    keldo::cmp::Simple_property_container properties;
    Network_endpoint_properties endpoint;
};

TEST_F(Endpoint, FormatsTheUrl)
{
    set("H", 5000, "udp");
    endpoint.read_from(properties);
    EXPECT_EQ(endpoint.to_url(), "udp://H:5000");
    EXPECT_EQ(endpoint.allowed_protocols.size(), 3u);
}

TEST_F(Endpoint, PortZeroEndsInZero)
{
    set("localhost", 0, "ws");
    endpoint.read_from(properties);
    // Port 0 is written out like any other number. The URL property group behaves differently and
    // leaves a zero port out of its text.
    EXPECT_EQ(endpoint.to_url(), "ws://localhost:0");
}

TEST_F(Endpoint, ProtocolIsAStorageText)
{
    set("H", 1, "TCP");
    // Protocol texts are matched by case: "TCP" is refused where "tcp" is accepted.
    EXPECT_THROW(endpoint.read_from(properties), keldo::Bad_enum_storage_string);
    // The host was taken over before the protocol failed, so a read that throws leaves the
    // endpoint partly updated. Callers cannot count on the old values after an exception.
    EXPECT_EQ(endpoint.host, "H");
    EXPECT_EQ(network_protocol_from_storage_text("tcp"), keldo::cmp::Network_protocol::tcp);
}

TEST_F(Endpoint, MissingOrMistypedProperties)
{
    EXPECT_THROW(endpoint.read_from(properties), std::out_of_range);
    // Only the host is added, with a number where a text is expected. The error is about the type
    // and not about the missing port, which shows that the host is read first.
    properties.add_property("host",
                            std::shared_ptr<keldo::cmp::Property>(make_unsigned_property("Host", "", 1)));
    EXPECT_THROW(endpoint.read_from(properties), std::bad_variant_access);
}

TEST(Codec_property_definitions, offer_the_given_values_by_name_in_order)
{
    // The default, 8, is followed by the list of numbers to offer. Each choice keeps the number as
    // its value and gets its display text from the enumeration, so 32 shows up as GRAY16LE; the
    // description stays empty.
    const auto pixel =
        pixel_format_property_definition("Pixel format", "What the frames declare.", 8, {8, 32});
    EXPECT_EQ(pixel.id(), "pixel_format");
    ASSERT_EQ(pixel.choices().size(), 2u);
    EXPECT_EQ(pixel.choices()[0].value, 8);
    EXPECT_EQ(pixel.choices()[0].display_text.str(), "GRAY8");
    EXPECT_EQ(pixel.choices()[1].display_text.str(), "GRAY16LE");
    EXPECT_EQ(pixel.choices()[1].description.str(), "");

    keldo::cmp::Simple_property_container owner;
    owner.add_property(pixel.id(), pixel.create_property());
    EXPECT_EQ(owner.get_property("pixel_format")->get_value(), Property_value(std::int32_t{8}));
    // 2 is a known pixel format, as the list further down accepts it, but it is not one of the
    // offered 8 and 32. The property checks against its choices, not against the enumeration.
    EXPECT_THROW(owner.get_property("pixel_format")->set_value(std::int32_t{2}),
                 keldo::cmp::Bad_property_value);

    // A default of -1 (no pixel format) stays an integer value.
    const auto none =
        pixel_format_property_definition("Pixel format", "", -1, {-1, 2}, keldo::Message_text("More.", true));
    EXPECT_EQ(none.create_property()->get_value(), Property_value(std::int32_t{-1}));
    // The blank line before the additional text is written even when the description is empty, so
    // the result starts with two line breaks.
    EXPECT_EQ(none.full_description().str(), "\n\nMore.");

    const auto codec = media_codec_property_definition("Codec", "", 14, {14});
    EXPECT_EQ(codec.id(), "media_codec");
    ASSERT_EQ(codec.choices().size(), 1u);
    EXPECT_EQ(codec.choices()[0].display_text.str(), "RAWVIDEO");
    EXPECT_TRUE(media_codec_choices({}).empty());
    // Duplicates are kept, so a caller that wants each format once has to remove repeats itself.
    // An empty list simply gives no choices.
    EXPECT_EQ(pixel_format_choices({8, 8}).size(), 2u);
}

TEST(Codec_property_definitions, refuse_values_outside_the_enumeration)
{
    // Both functions have the same signature, so the braced list can hold them as pointers and one
    // loop body serves for both.
    for (const auto& make : {pixel_format_choices, media_codec_choices})
    {
        try
        {
            // One unknown number makes the call throw as a whole; 9999 is not skipped to return a
            // list with just the other entry.
            make({8, 9999});
            // Unlike FAIL, this does not leave the test, so the second function is still tried
            // when the first one does not throw.
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
}

} // namespace
