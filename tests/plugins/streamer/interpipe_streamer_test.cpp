// The interpipe streamer as the service loads it, beside an echoing
// GStreamer pipeline in the test process: its description, what it refuses,
// its stop lines and the pairing of returning frames with their inputs.
#include "interpipe_support.h"
#include "streamer_support.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_makers.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/component/component_outputs.h"
#include "support/component/launched_pipeline.h"
#include "support/component/probe_component.h"
#include "support/wait.h"

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
const std::string interpipe_plugin = "streamer_interpipe";

// A frame with a time coordinate, a Geographic one, a command and the
// sensor "counter" of the value.
std::shared_ptr<const cmp::Message> counted_input(long counter)
{
    // The counter goes into the message three times: as the Geographic text, as the sensor and as
    // the value of the picture's bytes. The first two travel as metadata and the last one through
    // GStreamer, so comparing them afterwards shows whether a frame got its own input's metadata
    // back.
    keldo::cmp::builtin::Base_type_builder builder("1");
    builder.add_geographic_coordinate(false, "fix " + std::to_string(counter), "EPSG:4326");
    builder.add_double_sensor("counter", {static_cast<double>(counter)}, pbc::units::Unit::Unknown);
    // An empty command is enough, as the pairing test only counts the commands that come out.
    builder.container()->add_commands();
    // 96 bytes, one and a half for each of the 8 x 8 pixels, all with the same value. One byte
    // tells counters apart only from 0 to 255; 256 would look like 0 again.
    const auto entry = builder.add_data_bytes(std::string(8 * 8 * 3 / 2, static_cast<char>(counter)));
    describe_video(entry.data(), 14, 8, 8);
    return builder.make_message();
}

TEST(Interpipe_streamer, describes_itself_with_one_stream_index_property)
{
    const auto component = create_plugin(interpipe_plugin, "s");
    const auto& info = component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::streamer::interpipe::Interpipe_streamer");
    EXPECT_EQ(info.display_name().str(), "Interpipe Streamer");
    EXPECT_EQ(info.description().str(), "Stream to and from System V2 and gstreamer pipelines.");
    EXPECT_EQ(info.processing_policy(), 1);
    ASSERT_EQ(info.keywords().size(), 1u);
    EXPECT_NE(info.icon().find("viewBox=\"0 0 490 490\""), std::string::npos);
    // Holds the pipes by reference, so info has to outlive the loop that uses it.
    struct Pipe
    {
        const cmp::Component_pipes& pipes;
        std::string id, name, description;
    };
    for (const Pipe& p : {Pipe{info.input_pipes(), "sink", "Sink", "Input data"},
                          Pipe{info.output_pipes(), "src", "Src", "Output data"}})
    {
        ASSERT_EQ(p.pipes.size(), 1u);
        EXPECT_EQ(p.pipes.at(p.id).display_name().str(), p.name);
        EXPECT_EQ(p.pipes.at(p.id).description().str(), p.description);
        EXPECT_EQ(p.pipes.at(p.id).type_set().type_names(),
                  std::unordered_set<std::string>{cmp::message_type::base_type_safe()});
    }
    std::vector<std::string> keys;
    // The properties shared by all components are left out, so the comparison covers only what
    // this component adds, and a new base property does not break the test.
    for (const auto& key : component->properties().get_property_ids())
        if (!cmp::msg::base_property_ids().count(key))
            keys.push_back(key);
    EXPECT_EQ(keys, std::vector<std::string>{"stream_index"});
    const auto& stream_index = *component->properties().get_property("stream_index");
    // This default is what the pairing test relies on when it expects "1" in streamindices, as it
    // sets no property.
    EXPECT_EQ(cmp::prop::value_as_string(stream_index), "1");
    EXPECT_EQ(stream_index.display_name().str(), "Stream Index");
}

TEST(Interpipe_streamer, refuses_construction_from_properties_and_other_messages)
{
    const auto values = base_values("x");
    try
    {
        // Handing over the values is what asks for construction from properties; the other calls
        // in this file leave them out and succeed.
        create_plugin(interpipe_plugin, "x", &values);
        // ADD_FAILURE records the failure without leaving the test, so the checks on received
        // messages still run.
        ADD_FAILURE() << "constructed from properties";
    }
    catch (const std::exception& e)
    {
        // Searched for within the text and not compared with the whole of it, so words put around
        // the message by a caller do not matter.
        EXPECT_NE(std::string(e.what()).find("Component 'Interpipe Streamer' with ID "
                                             "'2a8fce1b-0203-4ba2-b4b4-90d93cddc003' does not support "
                                             "construction from properties."),
                  std::string::npos)
            << e.what();
    }

    // The host hands a component no input before it runs.
    const Captured_stdout quiet;
    const auto component = create_plugin(interpipe_plugin, "x");
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    // Initialised but not yet started: a well-formed input is refused for the component's state
    // alone.
    EXPECT_FALSE(component->receive("sink", counted_input(1), cmp::Delivery_record{}));
    ASSERT_TRUE(component->start_component());
    // Capturing begins after the start, so the log line looked for below comes from the wrong
    // message and not from the set-up.
    Captured_log log;
    // The component runs now, so the refusal must have another cause than the one above; the log
    // line ties it to the failed downcast.
    EXPECT_FALSE(
        component->receive("sink", std::make_shared<Mistyped_base_type_message>(), cmp::Delivery_record{}));
    EXPECT_TRUE(log.mentions("Downcast failed."));
    component->stop_component();
}

// The members are built before SetUp() runs, so the plugin already exists when
// load_interpipe_stand_in() is called, but no test has initialised or started it yet. outputs_ is
// bound to the component and must stay declared after streamer_: members are built in order and
// destroyed in reverse.
class Interpipe_streamer_pairing : public testing::Test
{
  protected:
    void SetUp() override { load_interpipe_stand_in(); }

    std::shared_ptr<cmp::Component> streamer_ = create_plugin(interpipe_plugin, "paired");
    Component_outputs outputs_{*streamer_};
};

TEST_F(Interpipe_streamer_pairing, stop_lines_name_each_link_that_exists)
{
    Captured_stdout out;
    keldo::test::Captured_log out_log;
    // A stop before initialisation must be harmless. Its log is kept in before and checked at the
    // end: it may be empty or hold the final line, but must name no link, as none exists yet.
    streamer_->stop_component();
    const std::string before = out_log.take("");
    ASSERT_TRUE(streamer_->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(streamer_->start_component());
    // Throws away what initialising and starting logged, because the comparison below is exact and
    // must see the lines of the second stop alone.
    out_log.take("");
    streamer_->stop_component();
    // The whole text is compared, which also fixes the order: first the sink link, then the src
    // link, then the closing line.
    EXPECT_EQ(out_log.take(""), "Stopping intersink\nStopping intersrc\nSTOPPED\n");
    EXPECT_TRUE(before.empty() || before == "STOPPED\n") << before;
}

TEST_F(Interpipe_streamer_pairing,
       returning_frames_carry_their_own_inputs_metadata_and_leftovers_pair_nothing)
{
    const Captured_stdout quiet;
    // One initialisation serves both runs; the component is started, stopped and started again
    // without a second one.
    ASSERT_TRUE(streamer_->initialize_component(cmp::Component_context()));
    // A first run that nothing answers leaves admitted inputs behind.
    ASSERT_TRUE(streamer_->start_component());
    // The first run uses the values 200 to 224. They still fit in one byte and lie above the
    // second run's, so a frame's value tells which run it came from.
    for (int i = 0; i < 25; ++i)
    {
        EXPECT_TRUE(streamer_->receive("sink", counted_input(200 + i), cmp::Delivery_record{}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    streamer_->stop_component();

    // Created only after the first run has ended, so that run had nobody to answer it. The names
    // are the component's ID with _sink and _src added; without a flip in between, the picture's
    // bytes come back unchanged.
    Launched_pipeline echo(
        "interpipesrc listen-to=paired_sink is-live=true ! queue ! interpipesink name=paired_src");
    echo.start();
    ASSERT_TRUE(streamer_->start_component());
    // Inputs without a frame are accepted and never paired.
    auto empty = std::make_shared<pbc::BaseType>();
    EXPECT_TRUE(streamer_->receive("sink", base_type_message(empty), cmp::Delivery_record{}));
    // Counts up from 0 and must stay below 200, where the first run's values begin. At 30 ms or
    // more a frame, that leaves at least 6 s for five frames to return.
    long counter = 0;
    ASSERT_TRUE(wait_until(
        [&]
        {
            streamer_->receive("sink", counted_input(counter++), cmp::Delivery_record{});
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return outputs_.on("src").size() >= 5;
        }));
    // Stopped before the outputs are examined, so the loop reads the results of a finished run.
    streamer_->stop_component();

    for (const auto& message : outputs_.on("src"))
    {
        const auto output =
            cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        ASSERT_EQ(output->data_size(), 1);
        // The cast to unsigned char matters where char is signed: a leftover frame with value 200
        // would otherwise read as -56 and pass the check for being below 200.
        const long frame = static_cast<unsigned char>(output->data(0).buffer().at(0));
        SCOPED_TRACE(frame);
        EXPECT_LT(frame, 200) << "a frame of the first run";
        // Picture and sensor must name the same input, whatever was lost on the way; how many
        // inputs were dropped does not matter here.
        EXPECT_EQ(sensor_counter(*output), frame);
        EXPECT_EQ(geographic_texts(output->coordinates()),
                  std::vector<std::string>{"fix " + std::to_string(frame)});
        // Of the input's coordinates only the Geographic one travels.
        EXPECT_EQ(time_formats(output->coordinates()), std::vector<int>{crd::Time::UtcEpoch});
        // The empty command added by counted_input() has to come back with the frame.
        EXPECT_EQ(output->commands_size(), 1);
        EXPECT_EQ(output->sourceid(), "paired");
        ASSERT_EQ(output->data(0).streamindices_size(), 1);
        EXPECT_EQ(output->data(0).streamindices(0), "1");
        // The three times belong to the data entry, while the message itself carries only the
        // UtcEpoch one checked above.
        EXPECT_EQ(time_formats(output->data(0).coordinates()), utc_pts_dts);
    }
}

} // namespace
} // namespace keldo::test
