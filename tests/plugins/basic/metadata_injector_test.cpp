// The Metadata Injector in the engine: the current metadata's Geographic
// coordinates, commands and sensors are appended to a new message made from
// each data message, the shared input stays as it was, and without a
// metadata connection a marked sample is injected.
#include "basic_pipeline.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

const std::string injector_type = "keldo::cmp::msg::Metadata_injector";

// Returns a copy of the protobuf, so the result does not depend on the lifetime of what read()
// returned.
pbc::BaseType content(const cmp::Component::Input_message& message)
{
    return *cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

// The partial form does not insist on required fields, so incomplete messages can be compared too.
// Comparing bytes covers the whole message, not only the fields a test names.
std::string serialized(const pbc::BaseType& m)
{
    std::string bytes;
    m.SerializePartialToString(&bytes);
    return bytes;
}

// The message already holds a coordinate and a sensor, so appended entries must come after index
// 0. It has no command, so a command in the output can only come from the metadata. The number
// goes into both the stamp and the buffer, which makes each message distinct.
pbc::BaseType data_message(int number)
{
    pbc::BaseType m;
    m.set_sourceid("cam");
    auto& c = *m.add_coordinates();
    c.set_mytype(pbc::coordinates::Coordinate::Time);
    c.MutableExtension(pbc::coordinates::Time::coordinate)->set_stamp(static_cast<std::uint64_t>(number));
    m.add_sensors()->set_name("own");
    m.add_data()->set_buffer("frame " + std::to_string(number));
    return m;
}

// Besides the parts that should be injected, this carries parts that should not be: the source id
// "gps", a Time coordinate and a data buffer. The prefix tells one metadata message from another:
// "s" gives the sensors "s1" and "s2".
pbc::BaseType metadata_message(const std::string& sensor_prefix)
{
    pbc::BaseType m;
    m.set_sourceid("gps");
    auto& g = *m.add_coordinates();
    g.set_mytype(pbc::coordinates::Coordinate::Geographic);
    g.MutableExtension(pbc::coordinates::Geographic::coordinate)->set_x(52.0);
    auto& t = *m.add_coordinates();
    t.set_mytype(pbc::coordinates::Coordinate::Time);
    t.MutableExtension(pbc::coordinates::Time::coordinate)->set_stamp(9);
    auto& command = *m.add_commands();
    command.set_mytype(pbc::commands::Command::PTZ);
    command.MutableExtension(pbc::commands::PTZ::ptzCommand)->add_buttonidpressed("NEXT");
    m.add_sensors()->set_name(sensor_prefix + "1");
    m.add_sensors()->set_name(sensor_prefix + "2");
    m.add_data()->set_buffer("never injected");
    return m;
}

// "d" feeds the injector and a second injector "plain" that never gets
// metadata (its metadata input is connected, so it takes no sample either).
class Injector_pipeline : public Basic_pipeline
{
  public:
    // Pipe 1 ("d") goes to both injectors, pipe 2 ("m") only to "inj" and pipe 3 ("n") only to
    // "plain". Nothing is sent on "n", so "plain" shows what the shared data message looks like on
    // a branch without metadata.
    Injector_pipeline()
        : Basic_pipeline({"d", "m", "n"},
                         component(100, "inj", injector_type) + component(101, "plain", injector_type) +
                             connection(1, "", 100, "data") + connection(1, "", 101, "data") +
                             connection(2, "", 100, "metadata") + connection(3, "", 101, "metadata"))
    {
    }
};

TEST(Metadata_injector, appends_the_current_metadata_to_a_copy_and_leaves_the_input_alone)
{
    Injector_pipeline pipeline;
    ASSERT_TRUE(pipeline.built());
    ASSERT_TRUE(pipeline.engine().initialize());
    ASSERT_TRUE(pipeline.engine().start());
    // Both recorders exist before the first send, so the index in their lists equals the number
    // given to data_message().
    auto& injected = pipeline.outputs("inj");
    auto& plain = pipeline.outputs("plain");

    // Before any metadata the message passes as it is.
    pipeline.send("d", base_type_message(data_message(0)));
    ASSERT_EQ(injected.on("output").size(), 1u);
    EXPECT_EQ(serialized(content(injected.on("output")[0])), serialized(data_message(0)));

    // Two metadata messages arrive before the next data message, and only the later one may count.
    // If they piled up, "old1" and "old2" would show among the sensors checked below.
    pipeline.send("m", base_type_message(metadata_message("old")));
    pipeline.send("m", base_type_message(metadata_message("s")));
    std::vector<cmp::Component::Input_message> sent;
    for (int i = 1; i <= 3; ++i)
    {
        // The very object that is sent is kept, so a change made to it in place would show when
        // its content is compared afterwards.
        sent.push_back(base_type_message(data_message(i)));
        pipeline.send("d", sent.back());
    }
    const auto out = injected.on("output");
    const auto other = plain.on("output");
    // Four are the message sent before any metadata plus the three from the loop. Number i is
    // therefore at index i here, but at i - 1 in sent.
    ASSERT_EQ(out.size(), 4u);
    ASSERT_EQ(other.size(), 4u);
    for (int i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE(i);
        const auto original = data_message(i);
        // The other branch and the sent message itself are byte for byte the source's.
        EXPECT_EQ(serialized(content(other[static_cast<std::size_t>(i)])), serialized(original));
        EXPECT_EQ(serialized(content(sent[static_cast<std::size_t>(i - 1)])), serialized(original));

        const auto m = content(out[static_cast<std::size_t>(i)]);
        // Two are the message's own Time coordinate and the metadata's Geographic one. The
        // metadata's Time coordinate with stamp 9 would make it three.
        ASSERT_EQ(m.coordinates_size(), 2);
        EXPECT_EQ(m.coordinates(0).SerializePartialAsString(),
                  original.coordinates(0).SerializePartialAsString());
        EXPECT_TRUE(m.coordinates(1).HasExtension(pbc::coordinates::Geographic::coordinate));
        ASSERT_EQ(m.commands_size(), 1);
        EXPECT_EQ(m.commands(0).GetExtension(pbc::commands::PTZ::ptzCommand).buttonidpressed(0), "NEXT");
        // The message's own sensor stays first and the two from the metadata follow in their
        // order.
        ASSERT_EQ(m.sensors_size(), 3);
        EXPECT_EQ(m.sensors(0).name(), "own");
        EXPECT_EQ(m.sensors(1).name(), "s1");
        EXPECT_EQ(m.sensors(2).name(), "s2");
        // One buffer, still the message's own: neither the metadata's data nor, below, its source
        // id "gps" may replace what the message had.
        ASSERT_EQ(m.data_size(), 1);
        EXPECT_EQ(m.data(0).buffer(), original.data(0).buffer());
        EXPECT_EQ(m.sourceid(), "cam");
    }
}

TEST(Metadata_injector, injects_a_marked_sample_without_a_metadata_connection)
{
    // Capturing starts before the pipeline exists and the lines are copied before start(), so the
    // warning has to appear by the end of initialize().
    const Captured_log log;
    Basic_pipeline pipeline({"d"}, component(100, "inj", injector_type) + connection(1, "", 100, "data"));
    ASSERT_TRUE(pipeline.built());
    ASSERT_TRUE(pipeline.engine().initialize());
    const auto lines = log.lines();
    // All three fragments must be in one and the same line, which separate searches over the whole
    // log would not show.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line)
                            {
                                return line.find("Warning") != std::string::npos &&
                                       line.find("Metadata Injector 'inj': ") != std::string::npos &&
                                       line.find("sample metadata") != std::string::npos;
                            }))
        << testing::PrintToString(lines);
    ASSERT_TRUE(pipeline.engine().start());
    auto& injected = pipeline.outputs("inj");
    // The data message is empty, so everything found in the output was put there by the injector.
    pipeline.send("d", base_type_message(pbc::BaseType()));
    ASSERT_EQ(injected.on("output").size(), 1u);
    const auto m = content(injected.on("output")[0]);
    // The number of sample coordinates is only bounded from below, but each one present must be
    // Geographic.
    ASSERT_GE(m.coordinates_size(), 2);
    for (const auto& c : m.coordinates())
        EXPECT_TRUE(c.HasExtension(pbc::coordinates::Geographic::coordinate));
    ASSERT_EQ(m.sensors_size(), 1);
    EXPECT_EQ(m.sensors(0).name(), "sample");
    ASSERT_EQ(m.commands_size(), 1);
    const auto& ptz = m.commands(0).GetExtension(pbc::commands::PTZ::ptzCommand);
    // Sizes are not negative, so a sum of 0 means that all four lists are empty. The stop field is
    // not a list and needs its own check: the sample command must ask for no camera action.
    EXPECT_EQ(ptz.orientation_size() + ptz.lens_size() + ptz.preset_size() + ptz.buttonidpressed_size(), 0);
    EXPECT_FALSE(ptz.has_stop());
}

} // namespace
} // namespace keldo::test
