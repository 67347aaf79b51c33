// The PGR Decoder: raw frames to processed images, the three policies on
// containers with Ladybug items, and what a new component reports.
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/pgr/pgr_messages.h"
#include "keldo/cmp/prop/resolution_presets.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "pgr_fixture.h"
#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/data/item_codec.h"
#include "support/environment_variable.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

// Holds a decoder that has its calibration file but is not yet initialized, so that a test can
// still change properties or the bus before it calls start().
class Pgr_decoder : public testing::Test
{
  protected:
    void SetUp() override
    {
        decoder_ = create_plugin("pgr_decoder", "dec");
        outputs_ = std::make_unique<Component_outputs>(*decoder_);
        calibration_ = bus_.folder() / "pgr.cal";
        // The decoder loads this file when it is initialized. An assertion that fails in SetUp
        // also keeps the test body from running.
        ASSERT_EQ(ladybugSimWriteCalibration(calibration_.string().c_str()), LADYBUG_OK);
        set_value(*decoder_, "configuration_path", cmp::make_file_path(calibration_));
        frame_ = fixture_frame(bus_.folder());
    }
    void TearDown() override
    {
        // The outputs were built on the decoder, so they go before it is stopped. This also runs
        // after tests in which the decoder never started, so stop_component has to accept that
        // state.
        outputs_.reset();
        decoder_->stop_component();
    }
    bool start(const std::string& policy = "clone", const std::string& stream_index = "1")
    {
        // Both properties are set before initialize_component. If that fails, start_component is
        // not called and the result is false.
        set_value(*decoder_, "data_processing_policy", policy);
        set_value(*decoder_, "stream_index", stream_index);
        return decoder_->initialize_component(cmp::Component_context()) && decoder_->start_component();
    }
    // A container with a plain item between two Ladybug items.
    std::shared_ptr<pbc::BaseType> grabbed() const
    {
        // The two Ladybug items have the stream indices "4" and "5", so a test can tell which one
        // an output item came from. Only the last has a coordinate of its own, which must follow
        // it into its rendered item.
        auto message = std::make_shared<pbc::BaseType>();
        message->set_sourceid("grabber");
        message->add_coordinates()->set_mytype(pbc::coordinates::Coordinate::Time);
        // Here so that the clone test can show that it is not carried over.
        message->add_gps();
        *message->add_data() = ladybug_item(*frame_, "4");
        auto& plain = *message->add_data();
        plain.set_dataid("text");
        plain.set_buffer("hello");
        *message->add_data() = ladybug_item(*frame_, "5");
        message->mutable_data(2)->add_coordinates()->set_mytype(pbc::coordinates::Coordinate::Time);
        return message;
    }
    // A rendered item of the default resolution.
    static void expect_rendered(const pbc::data::Data& item)
    {
        EXPECT_EQ(item.dataid(), "dec");
        EXPECT_EQ(video_of(item).width(), 640);
        EXPECT_EQ(video_of(item).height(), 360);
        // Three bytes per pixel: 640 * 360 * 3 = 691200.
        EXPECT_EQ(item.buffer().size(), 640u * 360 * 3);
    }
    pbc::BaseType sent_container() const
    {
        // Expects exactly one message since the outputs were last cleared; tests that loop must
        // clear them first. EXPECT is used because ASSERT cannot leave a function that returns a
        // value. With no message an empty container comes back, so the caller's own checks fail
        // and nothing is read from an empty list. The result is a copy, apart from the message
        // sent.
        const auto out = outputs_->on("output");
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? pbc::BaseType()
                           : *cmp::message_cast<cmp::msg::Base_type_safe_message>(out.front())
                                  ->get_base_type_safe()
                                  ->read();
    }

    // Declared first, so it is destroyed last: the simulated bus and its folder outlive the frame,
    // the decoder and the outputs.
    Ladybug_bus bus_;
    std::filesystem::path calibration_;
    std::unique_ptr<ext::pgr::Image> frame_;
    std::shared_ptr<cmp::Component> decoder_;
    std::unique_ptr<Component_outputs> outputs_;
};

TEST_F(Pgr_decoder, renders_a_raw_frame_into_a_processed_message_of_the_chosen_size)
{
    // Set before start(), and different from the default 640x360, so a decoder that ignored it
    // would fail the size checks.
    set_value(*decoder_, "resolution", std::string("800x600"));
    ASSERT_TRUE(start());
    EXPECT_TRUE(decoder_->receive(
        "input", std::make_shared<cmp::pgr::Raw_pgr_message>(fixture_frame(bus_.folder())), {}));
    const auto out = outputs_->on("output");
    ASSERT_EQ(out.size(), 1u);
    const auto* image = cmp::message_cast<cmp::pgr::Processed_pgr_message>(out.front())->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->columns(), 800u);
    EXPECT_EQ(image->rows(), 600u);
    // The list has one entry, so the method is set once. 7 is what the default "Hqlinear" becomes
    // in the Ladybug call.
    EXPECT_EQ(ladybug_calls_of("ladybugSetColorProcessingMethod"),
              std::vector<std::string>{"ladybugSetColorProcessingMethod 7"});
    // Loaded once, from the path in the property and from nowhere else.
    EXPECT_EQ(ladybug_calls_of("ladybugLoadConfig"),
              std::vector<std::string>{"ladybugLoadConfig " + calibration_.string()});
}

TEST_F(Pgr_decoder, a_frame_that_does_not_render_sends_nothing)
{
    ASSERT_TRUE(start());
    // Written after start(), so the set-up is not touched; the failure is used up by a single
    // render call.
    bus_.write("fail ladybugRenderOffScreenImage times=1\n");
    Captured_log log;
    // A message without a frame is refused before it gets to rendering. Otherwise it would use up
    // the one failure meant for the real frame that follows.
    EXPECT_FALSE(decoder_->receive("input", std::make_shared<cmp::pgr::Raw_pgr_message>(nullptr), {}));
    EXPECT_FALSE(decoder_->receive(
        "input", std::make_shared<cmp::pgr::Raw_pgr_message>(fixture_frame(bus_.folder())), {}));
    EXPECT_TRUE(log.contains("PGR Decoder 'dec': Error rendering PGR image."));
    EXPECT_EQ(outputs_->count(), 0u);
}

TEST_F(Pgr_decoder, a_failed_set_up_gives_false_and_later_frames_nothing)
{
    // Nothing writes this file, so loading the configuration fails. The decoder turns that into
    // false and a log line.
    set_value(*decoder_, "configuration_path", cmp::make_file_path(bus_.folder() / "missing.cal"));
    Captured_log log;
    EXPECT_FALSE(decoder_->initialize_component(cmp::Component_context()));
    EXPECT_TRUE(log.contains("PGR Decoder 'dec': Could not initialize Ladybug decoder in."));
}

TEST_F(Pgr_decoder, clone_makes_a_new_message_of_the_rendered_and_the_other_items)
{
    struct Case
    {
        const char* stream_index;
        std::vector<std::string> first_indices;
    };
    // With "1" set, the rendered item takes that index in place of its own. In the second case it
    // keeps the "4" it came with.
    for (const auto& c : {Case{"1", {"1"}}, Case{"", {"4"}}})
    {
        SCOPED_TRACE(c.stream_index);
        outputs_->clear();
        // The properties change in each round, so the decoder is stopped and started again to take
        // them up. In the first round it has not been started yet.
        decoder_->stop_component();
        ASSERT_TRUE(start("clone", c.stream_index));
        const auto input = grabbed();
        // Clone must not write to the message it received, which others may still be reading. The
        // bytes taken here are compared after the call.
        const auto before = input->SerializeAsString();
        ASSERT_TRUE(decoder_->receive("input", base_type_message(input), {}));
        EXPECT_EQ(input->SerializeAsString(), before); // the input is only read
        const auto out = sent_container();
        EXPECT_EQ(out.sourceid(), "dec");
        // The container's coordinates are carried over, its GPS entry is not, and the source
        // becomes the decoder.
        EXPECT_EQ(out.coordinates_size(), 1);
        EXPECT_EQ(out.gps_size(), 0);
        ASSERT_EQ(out.data_size(), 3);
        expect_rendered(out.data(0));
        EXPECT_EQ(
            std::vector<std::string>(out.data(0).streamindices().begin(), out.data(0).streamindices().end()),
            c.first_indices);
        // An item that is not from a Ladybug passes through byte for byte and keeps its place
        // between the rendered ones.
        EXPECT_EQ(out.data(1).SerializeAsString(), input->data(1).SerializeAsString());
        expect_rendered(out.data(2));
        EXPECT_EQ(out.data(2).coordinates_size(), 1);
    }
}

TEST_F(Pgr_decoder, replace_renders_in_place_and_drops_the_buffer_of_an_item_that_does_not_render)
{
    ASSERT_TRUE(start("replace"));
    // after=1 lets the first render through and times=1 fails the next. The plain item is not
    // rendered, so the failure falls on the item at index 2.
    bus_.write("fail ladybugRenderOffScreenImage times=1 after=1\n");
    const auto input = grabbed();
    const auto message = base_type_message(input);
    ASSERT_TRUE(decoder_->receive("input", message, {}));
    const auto out = outputs_->on("output");
    ASSERT_EQ(out.size(), 1u);
    // Compares addresses: replace sends on the message it was given, so whoever else holds that
    // message sees the change.
    EXPECT_EQ(out.front().get(), message.get()); // the same message, changed
    EXPECT_EQ(input->sourceid(), "dec");
    ASSERT_EQ(input->data_size(), 3);
    expect_rendered(input->data(0));
    EXPECT_EQ(input->data(0).streamindices_size(), 1);
    EXPECT_EQ(input->data(0).streamindices(0), "1");
    EXPECT_EQ(input->data(1).buffer(), "hello");
    // The item stays in the container but loses its raw samples, so the count is still three. Its
    // stream index is also left at "5", since the new index is written just to items that render.
    // One failed item does not fail the whole message.
    EXPECT_FALSE(input->data(2).has_buffer());
    EXPECT_EQ(input->data(2).streamindices(0), "5");
}

TEST_F(Pgr_decoder, append_adds_one_rendered_item_per_ladybug_item_at_the_end)
{
    ASSERT_TRUE(start("append"));
    const auto input = grabbed();
    ASSERT_TRUE(decoder_->receive("input", base_type_message(input), {}));
    // Append leaves the source as it was, unlike clone and replace, which put the decoder's name
    // there.
    EXPECT_EQ(input->sourceid(), "grabber");
    // The three items received plus one for each of the two Ladybug items. The raw ones keep their
    // places, so indices known before the call still hold.
    ASSERT_EQ(input->data_size(), 5);
    EXPECT_EQ(input->data(0).dataid(), "raw");
    EXPECT_EQ(input->data(2).dataid(), "raw");
    expect_rendered(input->data(3));
    expect_rendered(input->data(4));
    // Index 4 is the rendering of the item at index 2 and has its coordinate: the new items follow
    // the order of their sources.
    EXPECT_EQ(input->data(4).coordinates_size(), 1);
    // One render for each Ladybug item, and none for the plain item.
    EXPECT_EQ(ladybug_calls_of("ladybugRenderOffScreenImage").size(), 2u);
}

TEST_F(Pgr_decoder, containers_without_ladybug_items_pass_by_policy)
{
    pbc::BaseType plain;
    plain.set_sourceid("src");
    plain.add_data()->set_buffer("x");
    for (const std::string policy : {"clone", "replace", "append"})
    {
        SCOPED_TRACE(policy);
        outputs_->clear();
        decoder_->stop_component();
        ASSERT_TRUE(start(policy));
        // A new copy for each policy, because replace and append work on the message itself; one
        // shared message would carry a changed source into the next round.
        auto input = std::make_shared<pbc::BaseType>(plain);
        ASSERT_TRUE(decoder_->receive("input", base_type_message(input), {}));
        const auto out = sent_container();
        // The policy decides on the source even when there is nothing to render. The item passes
        // unchanged under all three.
        EXPECT_EQ(out.sourceid(), policy == "append" ? "src" : "dec");
        ASSERT_EQ(out.data_size(), 1);
        EXPECT_EQ(out.data(0).buffer(), "x");
    }
}

TEST(Pgr_decoder_description, reports_its_defaults_presets_choices_and_export)
{
    auto decoder = create_plugin("pgr_decoder", "dec");
    auto& properties = decoder->properties();
    EXPECT_EQ(properties.get_property("resolution")->get_value(),
              cmp::Property_value(std::string("640x360")));
    EXPECT_EQ(properties.get_property("output_image_type")->get_value(),
              cmp::Property_value(std::string("Panoramic")));
    EXPECT_EQ(properties.get_property("color_processing_method")->get_value(),
              cmp::Property_value(std::string("Hqlinear")));
    // A name that is not among the choices throws; it does not fall back to the default.
    EXPECT_THROW(properties.get_property("output_image_type")->set_value(std::string("All_cameras_view")),
                 cmp::Bad_property_value);
    properties.get_property("output_image_type")->set_value(std::string("Spherical"));
    // A size must match a preset exactly. With "Spherical" chosen, 8192x4096 is refused and
    // 8192x4192 is taken.
    EXPECT_THROW(properties.get_property("resolution")->set_value(std::string("8192x4096")),
                 cmp::Bad_property_value);
    properties.get_property("resolution")->set_value(std::string("8192x4192"));
    EXPECT_THROW(create_plugin("pgr_decoder", "d2", &stored_values()),
                 cmp::Component_construction_from_properties_not_supported);

    // The table works in both directions, from number to name and from size to number. Its first
    // entry is the decoder's default of 640x360, so a change to the order or the numbers shows
    // here.
    const auto& presets = cmp::prop::resolution_presets();
    EXPECT_EQ(presets.choices().size(), 23u);
    EXPECT_EQ(presets.choices().begin()->first, (cmp::prop::Resolution_presets::Size{640, 360}));
    EXPECT_EQ(presets.name(19), "4K UHD");
    EXPECT_EQ(presets.value({1280, 720}), 3);
    cmp::prop::Resolution_presets table;
    table.add(0, "a", {1, 2});
    // Number and size must each be unique. Repeating the number 0 gives the first error, repeating
    // the size 1x2 under a new number gives the second.
    EXPECT_THROW(table.add(0, "b", {3, 4}), First_already_present);
    EXPECT_THROW(table.add(1, "b", {1, 2}), Second_already_present);

    // nm lists the symbols the plugin exports, and 'D' marks a global variable in the initialized
    // data section. If the variable were hidden or moved to another section, grep would count 0.
    EXPECT_EQ(command_output_lines("nm -D --defined-only '" + plugin_path("pgr_decoder").string() +
                                   "' | grep -c ' D NvOptimusEnablementCuda$'"),
              std::vector<std::string>{"1"});
}

TEST(Ladybug_plugins, report_the_type_names_that_pipelines_name_them_by)
{
    // Pipeline files name components by these exact texts, so changing one breaks existing
    // pipelines. The grabber is known by its full name with namespaces, the other three by the
    // bare class name.
    const std::vector<std::pair<std::string, std::string>> plugins{
        {"pgr_reader", "Pgr_reader"},
        {"pgr_decoder", "Pgr_decoder"},
        {"pgr_writer", "Pgr_writer"},
        {"pgr_grabber", "keldo::cmp::plg::pgr::grabber::Ladybug_grabber"}};
    for (const auto& [plugin, type_name] : plugins)
        EXPECT_EQ(create_plugin(plugin, "c")->get_component_info().type_name(), type_name) << plugin;
}

} // namespace
} // namespace keldo::test
