/*
 * Tests two components that write a source id into the containers passing through: a marker, which
 * may clone the message or change it in place, and a renamer, which sends a copy. A test sets
 * properties, runs the component, delivers a tagged message to "input" and compares the message on
 * "output" with it. Comparing the pointers tells a forwarded message from a clone, and comparing
 * the serialized containers shows that nothing but the source id changed. The input is read again
 * at the end to see whether it was touched.
 */
#include "keldo/cmp/builtin/source_id_renamer_component.h"
#include "keldo/cmp/builtin/source_marker.h"

#include "builtin_harness.h"
#include "keldo/cmp/empty_message.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace
{

using keldo::cmp::builtin::Source_id_renamer_component;
using keldo::cmp::builtin::Source_marker;
using keldo::test::Builtin_harness;
using keldo::test::container_of;
using Message = keldo::cmp::Component::Input_message;

// The sensor and the data buffer are there to be carried along: a copy that lost them would differ
// from the input when serialized.
std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> tagged_message(const std::string& source_id)
{
    keldo::pb::container::v1::BaseType base_type;
    base_type.set_sourceid(source_id);
    base_type.add_sensors()->set_name("s");
    base_type.add_data()->set_buffer("b");
    return keldo::test::wrap(base_type);
}

// Holds a marker that is not yet running, so a test can choose its properties before run().
struct Marker : testing::Test
{
    // Returns the very message that was sent, not a copy, so a test can compare it with its input
    // by pointer. With no output the check fails and nullptr comes back, which avoids reading an
    // empty list.
    Message pass(const Message& input)
    {
        marker.outputs.clear();
        EXPECT_TRUE(marker.deliver("input", input));
        const auto sent = marker.outputs.on("output");
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? nullptr : sent[0];
    }
    Builtin_harness<Source_marker> marker{"marker1"};
};

TEST_F(Marker, DeclaresItsFourProperties)
{
    const auto ids = marker.component->properties().get_property_ids();
    EXPECT_EQ(
        std::vector<std::string>(ids.begin() + 3, ids.end()),
        (std::vector<std::string>{"source-id-property", "branch", "stream_index", "data_processing_policy"}));
    const auto& properties = marker.component->properties();
    // The type inside the property value counts in the comparison, hence the explicit std::string
    // and std::uint32_t.
    EXPECT_EQ(properties.get_property("stream_index")->get_value(),
              keldo::cmp::Property_value(std::string()));
    EXPECT_EQ(properties.get_property("branch")->get_value(), keldo::cmp::Property_value(std::uint32_t{0}));
    EXPECT_EQ(properties.get_property("data_processing_policy")->get_value(),
              keldo::cmp::Property_value(std::string("clone")));
    EXPECT_EQ(properties.get_property("data_processing_policy")->valid_values()->size(), 3u);
}

// With neither a source id nor a stream index set there is nothing to write, so the input itself
// is forwarded even though the default policy is "clone".
TEST_F(Marker, PassesMessagesUnchangedByDefault)
{
    marker.run();
    const auto input = tagged_message("cam");
    EXPECT_EQ(pass(input), input);
    EXPECT_EQ(container_of(input).sourceid(), "cam");
}

TEST_F(Marker, ClonesWithTheSourceId)
{
    marker.set("source-id-property", std::string("S")).run();
    const auto input = tagged_message("cam");
    const auto output = pass(input);
    ASSERT_NE(output, nullptr);
    EXPECT_NE(output, input);
    // The message has a source id of its own, which names the sending component, while "S" goes
    // into the container. The timestamp is taken over from the input, so the clone keeps its place
    // in time.
    EXPECT_EQ(output->get_source_id(), "marker1");
    EXPECT_EQ(output->get_synchronization_timestamp(), input->get_synchronization_timestamp());
    // The expected container is the input with just its source id replaced. Comparing the bytes
    // then covers the other fields as well, and the partial form of serialization does not insist
    // on required fields being set.
    auto expected = container_of(input);
    expected.set_sourceid("S");
    EXPECT_EQ(container_of(output).SerializePartialAsString(), expected.SerializePartialAsString());
    EXPECT_EQ(container_of(input).sourceid(), "cam");
}

// Under both policies the output is the input object with its container changed, so a sender that
// keeps the message sees the new id.
TEST_F(Marker, ReplacesAndAppendsInPlace)
{
    for (const std::string policy : {"replace", "append"})
    {
        // The marker still runs from the previous round when the second policy is set, so it is
        // stopped before its properties change. The input is built anew each round because the
        // previous one was modified.
        marker.stop();
        marker.set("source-id-property", std::string("S")).set("data_processing_policy", policy).run();
        // Held by the test alone, as the engine hands a message over.
        const Message input = tagged_message("cam");
        EXPECT_EQ(pass(input), input) << policy;
        EXPECT_EQ(container_of(input).sourceid(), "S") << policy;
    }
}

// The stream index is enough to make the marker handle the message: under "clone" a new message
// goes out although its container equals the input.
TEST_F(Marker, AStreamIndexAloneStillClones)
{
    marker.set("stream_index", std::string("2")).run();
    const auto input = tagged_message("cam");
    const auto output = pass(input);
    EXPECT_NE(output, input);
    EXPECT_EQ(container_of(output).SerializePartialAsString(),
              container_of(input).SerializePartialAsString());

    marker.stop();
    marker.set("data_processing_policy", std::string("replace")).run();
    // The same input can be used again because the clone left it untouched. Under "replace" it is
    // forwarded itself, and with no source id set its id stays "cam".
    EXPECT_EQ(pass(input), input);
    EXPECT_EQ(container_of(input).sourceid(), "cam");
}

TEST_F(Marker, OtherMessageTypesAreRefusedByTheInput)
{
    marker.set("source-id-property", std::string("S")).run();
    // deliver() returns false and nothing is sent, so an unsuitable message does not slip through
    // unmarked.
    EXPECT_FALSE(marker.deliver("input", std::make_shared<keldo::cmp::Empty_message>()));
    EXPECT_EQ(marker.outputs.count(), 0u);
}

struct Renamer : testing::Test
{
    Builtin_harness<Source_id_renamer_component> renamer{"renamer1"};
};

// The renamer sends a new message for both ids, unlike the marker, which forwards its input when
// no id is set.
TEST_F(Renamer, SendsACopyWithTheSourceId)
{
    for (const std::string id : {"S", ""})
    {
        renamer.stop();
        renamer.set("source-id-property", id).run();
        // Drops the output of the previous round, so the single message expected below belongs to
        // this one.
        renamer.outputs.clear();
        const auto input = tagged_message("cam");
        EXPECT_TRUE(renamer.deliver("input", input));
        const auto sent = renamer.outputs.on("output");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0], input);
        EXPECT_EQ(sent[0]->get_source_id(), "renamer1");
        const auto output = container_of(sent[0]);
        // Checks that the field is present and not merely reading as its default, which matters
        // for the empty id.
        EXPECT_TRUE(output.has_sourceid());
        EXPECT_EQ(output.sourceid(), id);
        auto expected = container_of(input);
        expected.set_sourceid(id);
        EXPECT_EQ(output.SerializePartialAsString(), expected.SerializePartialAsString());
        // The copy was changed and not the input, which other receivers may share.
        EXPECT_EQ(container_of(input).sourceid(), "cam");
    }
}

} // namespace
