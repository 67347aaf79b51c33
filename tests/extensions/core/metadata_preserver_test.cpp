// The Metadata Preserver around a chain that loses the metadata: each
// message from "pre" comes back on "post" as a new container that holds
// only the data buffers and the chain's own sensors.
#include "core_fixture.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace keldo::test::core
{
namespace
{

const std::string preserver_type = "keldo::xtn::core::Metadata_preserver";

// An input of source "camera" with a Time coordinate of the stamp, one
// command, the sensors and data blocks carrying a coordinate and stream index each.
std::shared_ptr<const cmp::Message> input_message(std::uint64_t stamp, int blocks, const std::string& sensor)
{
    cmp::builtin::Base_type_builder builder{std::string("7")};
    builder.set_source_id("camera");
    // The Time coordinate added next must be the only one, as a test expects exactly one in the
    // result.
    builder.container()->clear_coordinates();
    builder.add_time_coordinate(stamp, pbc::coordinates::Time::Grabber, pbc::coordinates::Time::UtcEpoch);
    builder.container()->add_commands()->set_mytype(pbc::commands::Command::PTZ);
    builder.add_sensor().set_name(sensor).add_double_value(1.0);
    for (int i = 0; i < blocks; ++i)
    {
        // The buffers raw0 and raw1 differ from the chain's decoded0 and decoded1, so a test can
        // tell whose data ends up in the result.
        auto& data = builder.add_data_bytes("raw" + std::to_string(i)).data();
        data.add_coordinates()->set_mytype(pbc::coordinates::Coordinate::Geographic);
    }
    return builder.make_message();
}

// What the chain hands back: other source, no coordinates, new buffers.
std::shared_ptr<const cmp::Message> chain_result(int blocks, const std::string& sensor)
{
    cmp::builtin::Base_type_builder builder{std::vector<std::string>{"chain"}};
    builder.set_source_id("chain");
    builder.container()->clear_coordinates();
    // An empty name means no sensor at all, not a sensor with an empty name.
    if (!sensor.empty())
        builder.add_sensor().set_name(sensor).add_double_value(2.0);
    for (int i = 0; i < blocks; ++i)
        builder.add_data_bytes("decoded" + std::to_string(i));
    return builder.make_message();
}

std::vector<std::string> sensor_names(const pbc::BaseType& container)
{
    std::vector<std::string> names;
    for (const auto& sensor : container.sensors())
        names.push_back(sensor.name());
    return names;
}

// The input has to come first: it goes out on pre as the same object, and its metadata is kept
// until a message arrives on post. That message is then changed in place and sent on, so result
// can be inspected through the pointer made before the call.
TEST(Metadata_preserver, writes_the_inputs_metadata_into_the_chains_result)
{
    Running_component preserver(preserver_type, {});
    ASSERT_TRUE(preserver.started);
    const auto input = input_message(1234, 2, "S0");
    EXPECT_TRUE(preserver.receive(input));
    ASSERT_EQ(preserver.outputs->on("pre").size(), 1u);
    EXPECT_EQ(preserver.outputs->on("pre")[0], input);

    const auto result = chain_result(2, "S1");
    EXPECT_TRUE(preserver.receive(result, "post"));
    ASSERT_EQ(preserver.outputs->on("output").size(), 1u);
    EXPECT_EQ(preserver.outputs->on("output")[0], result);
    const auto& out = container_of(result);
    EXPECT_EQ(out.sourceid(), "camera");
    ASSERT_EQ(out.coordinates_size(), 1);
    EXPECT_EQ(out.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).stamp(), 1234u);
    EXPECT_EQ(out.commands_size(), 1);
    // Source, coordinates and commands come from the input, whereas the sensors are joined: the
    // chain's S1 stays in front and the input's S0 follows it.
    EXPECT_EQ(sensor_names(out), (std::vector<std::string>{"S1", "S0"}));
    for (int k = 0; k < 2; ++k)
    {
        // Each block keeps the chain's buffer and takes on the stream index and the coordinate
        // that the input's blocks carried.
        EXPECT_EQ(out.data(k).buffer(), "decoded" + std::to_string(k));
        ASSERT_EQ(out.data(k).streamindices_size(), 1);
        EXPECT_EQ(out.data(k).streamindices(0), "7");
        ASSERT_EQ(out.data(k).coordinates_size(), 1);
        EXPECT_EQ(out.data(k).coordinates(0).mytype(), pbc::coordinates::Coordinate::Geographic);
    }
}

TEST(Metadata_preserver, drops_what_it_cannot_pair_with_its_error_lines)
{
    struct Step
    {
        std::string pipe;
        int blocks;
        bool accepted;
        std::vector<std::string> logged; // texts of Error lines this step adds
    };
    struct Case
    {
        std::string name;
        std::vector<Step> steps;
        std::size_t pre;
        std::size_t output;
    };
    // One input can wait for its result at a time, so a second one is refused and does not reach
    // pre. A post whose block count differs is refused but still uses up the waiting input: the
    // next input is accepted, hence two messages on pre and one on output. A message on fail is
    // accepted and removes the waiting input; with none waiting it logs a second line.
    const std::vector<Case> cases{
        {"queue of one",
         {{"input", 1, true, {}},
          {"input", 1, false, {"Metadata message queue is full, message is dropped."}},
          {"post", 1, true, {}}},
         1,
         1},
        {"post without pre",
         {{"post", 1, false, {"'Post' message received while no 'Pre' message available."}}},
         0,
         0},
        {"block count differs",
         {{"input", 2, true, {}},
          {"post", 1, false, {"Number of data blocks is not equal, message is dropped."}},
          {"input", 1, true, {}},
          {"post", 1, true, {}}},
         2,
         1},
        {"fail with an empty queue",
         {{"fail",
           0,
           true,
           {"Processing failed, metadata message is being dropped.",
            "Processing failed received while no metadata message available."}}},
         0,
         0},
        {"fail consumes the entry",
         {{"input", 1, true, {}},
          {"fail", 0, true, {"Processing failed, metadata message is being dropped."}},
          {"input", 1, true, {}},
          {"post", 1, true, {}}},
         2,
         1},
    };
    for (const auto& c : cases)
    {
        // A new preserver for each case, so that no input is left waiting from the case before.
        Running_component preserver(preserver_type, {});
        ASSERT_TRUE(preserver.started);
        for (const auto& step : c.steps)
        {
            // Captures one step at a time, so that lines of an earlier step are not counted again.
            const Captured_log log(log::Severity::Error);
            const auto message =
                step.pipe == "input" ? input_message(1, step.blocks, "S0") : chain_result(step.blocks, "");
            EXPECT_EQ(preserver.receive(message, step.pipe), step.accepted) << c.name << " " << step.pipe;
            const auto messages = log.messages();
            // With equal counts required, a step that expects no text fails on any Error line, and
            // the index into logged below stays in range.
            ASSERT_EQ(messages.size(), step.logged.size()) << c.name << testing::PrintToString(messages);
            for (std::size_t i = 0; i < messages.size(); ++i)
                EXPECT_NE(messages[i].find("Metadata Preserver 'under_test': " + step.logged[i]),
                          std::string::npos)
                    << messages[i];
        }
        EXPECT_EQ(preserver.outputs->on("pre").size(), c.pre) << c.name;
        EXPECT_EQ(preserver.outputs->on("output").size(), c.output) << c.name;
    }
}

} // namespace
} // namespace keldo::test::core
