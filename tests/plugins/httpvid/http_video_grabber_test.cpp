// The HTTP Grabber as the service loads it: its description and properties,
// when it refuses to initialise, what its log lines keep back, and the
// messages it sends for the parts of the Python camera.
#include "keldo/cmp/component_context.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Metadata.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using pbc::coordinates::Time;

// Every test here has create_plugin load the grabber from this plugin.
const std::string plugin = "httpvid";

// The message has to be a Base_type_safe_message, since the cast's result is dereferenced at once.
// The container is returned by value, so it stays usable after the read access has ended.
pbc::BaseType container(const cmp::Component::Input_message& message)
{
    return *cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

// Time is a protobuf extension of Coordinate. The reference points into the coordinate, so the
// caller has to keep the container it came from alive.
const Time& time_of(const pbc::coordinates::Coordinate& coordinate)
{
    return coordinate.GetExtension(Time::coordinate);
}

TEST(Http_video_grabber, describes_itself_and_its_properties_and_refuses_stored_values)
{
    const auto grabber = create_plugin(plugin, "camera");
    const auto& info = grabber->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::httpvid::Http_video_grabber");
    EXPECT_EQ(info.display_name().str(), "HTTP Grabber");
    std::vector<std::string> keywords;
    for (const auto& keyword : info.keywords())
        keywords.push_back(keyword.id() + "/" + keyword.display_name().str());
    EXPECT_EQ(keywords, (std::vector<std::string>{"video/Video", "network/Network"}));
    using Names = std::unordered_set<std::string>;
    EXPECT_EQ(info.input_pipes().at("dummy").type_set().type_names(), Names{"empty"});
    EXPECT_EQ(info.output_pipes().at("output").type_set().type_names(), Names{"base_type_safe"});

    // The ids in front of "branch" are cut off, so the test pins just the tail of the list and its
    // order. Were "branch" absent, the erase would empty the list and the comparison would fail.
    auto ids = grabber->properties().get_property_ids();
    ids.erase(ids.begin(), std::find(ids.begin(), ids.end(), "branch"));
    ids.erase(std::remove(ids.begin(), ids.end(), "host"), ids.end()); // only with an IPv4 address
    EXPECT_EQ(ids, (std::vector<std::string>{"branch", "stream_index", "network_interface", "host_override",
                                             "port", "path"}));
    const auto value = [&](const char* id) { return grabber->properties().get_property(id)->get_value(); };
    EXPECT_EQ(value("stream_index"), cmp::Property_value(std::string("1")));
    EXPECT_EQ(value("port"), cmp::Property_value(std::uint32_t{5000}));
    EXPECT_EQ(value("branch"), cmp::Property_value(std::uint32_t{0}));

    // A map with plausible values for known ids, so that the refusal comes from building out of
    // stored values and not from a bad entry.
    cmp::Property_id_to_value_map stored{{"port", {{"8080"}, {}}}};
    stored["instance_id"].values = {"stored"};
    stored["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    stored["user_data"].values = {""};
    try
    {
        // The third argument asks for construction from stored values; the line after it is
        // reached only when nothing was thrown.
        create_plugin(plugin, "stored", &stored);
        ADD_FAILURE() << "built from stored values";
    }
    catch (const cmp::Component_construction_from_properties_not_supported& e)
    {
        // The search text ends at the opening quote, so the ID itself is left open and only the
        // display name and the wording are pinned.
        EXPECT_NE(std::string(e.what()).find("Component 'HTTP Grabber' with ID '"), std::string::npos)
            << e.what();
    }
}

TEST(Http_video_grabber, does_not_initialise_without_its_stream_index_or_url_properties)
{
    // Each pass takes a new grabber and clears one property, which shows that any one of the three
    // missing is enough to refuse.
    for (const char* missing : {"stream_index", "path", "port"})
    {
        const auto grabber = create_plugin(plugin, "camera");
        grabber->properties().set_property(missing, nullptr);
        // The capture starts after the property is cleared, so the list compared below holds the
        // lines of the initialisation alone.
        const Captured_log log;
        EXPECT_FALSE(grabber->initialize_component(cmp::Component_context())) << missing;
        // The host's line alone.
        EXPECT_EQ(log.messages(), std::vector<std::string>{"HTTP Grabber 'camera': Unable to initialize."})
            << missing;
    }
}

TEST(Http_video_grabber, keeps_user_information_out_of_its_log_lines)
{
    const auto grabber = create_plugin(plugin, "camera");
    // The part before the @ is user information. Names under .invalid are reserved and never
    // resolve, so the connection fails without any server being involved.
    set_value(*grabber, "host_override", std::string("u:p@no-such-host.invalid"));
    set_value(*grabber, "port", std::uint32_t{8080});
    const Captured_log log;
    EXPECT_FALSE(grabber->initialize_component(cmp::Component_context()));
    // The failure must be reported with host and port. Without this check, a grabber that logged
    // nothing at all would pass the next one.
    EXPECT_TRUE(log.contains("Http camera could not connect to: no-such-host.invalid:8080"))
        << testing::PrintToString(log.messages());
    EXPECT_FALSE(log.mentions("u:p")) << testing::PrintToString(log.messages());
}

TEST(Http_video_grabber, sends_each_part_as_an_mjpeg_video_message_counting_across_restarts)
{
    Temporary_folder folder;
    // The numbers return below: the buffers are expected to hold 5120 bytes, and each start of the
    // grabber to bring 4 messages.
    Service_process camera("/usr/bin/python3", {KELDO_TEST_CAMERA_SERVER, "0", "parts", "5120", "4"},
                           folder.path());
    // The port is parsed from this output, so the test waits for the line's end; a line read too
    // early could yield a port with digits missing.
    ASSERT_TRUE(camera.wait_for_output("\n")) << camera.output();
    // The number starts after a prefix of five characters, and stoi stops at the line's end.
    const std::uint32_t port = static_cast<std::uint32_t>(std::stoi(camera.output().substr(5)));

    const auto grabber = create_plugin(plugin, "camera-1");
    // A plain address and port: no scheme.
    set_value(*grabber, "host_override", std::string("127.0.0.1"));
    set_value(*grabber, "port", port);
    set_value(*grabber, "path", std::string("video.mjpg"));
    // The commas are deliberate: the text has to arrive as the single stream index "1,2,3" and not
    // split into three.
    set_value(*grabber, "stream_index", std::string("1,2,3"));
    const cmp::Component_context context;
    ASSERT_TRUE(grabber->initialize_component(context));
    // Attached before the start, so that the first message is collected too.
    Component_outputs outputs(*grabber);
    ASSERT_TRUE(grabber->start_component());
    // The wait is for equality: a fifth message before the stop would make it miss its mark and
    // fail.
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 4; })) << camera.output();
    ASSERT_TRUE(grabber->stop_component());
    // The same grabber is started again without a second initialisation, so its frame count has to
    // survive the stop. The outputs keep collecting, hence 8 as the total of both runs.
    ASSERT_TRUE(grabber->start_component());
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 8; })) << camera.output();
    ASSERT_TRUE(grabber->stop_component());

    const auto sent = outputs.on("output");
    // With 8 messages, i runs from 0 to 7 and the expected counts from 1 to 8; message 5 (i = 4)
    // is the first one after the restart.
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        const pbc::BaseType frame = container(sent[i]);
        EXPECT_EQ(frame.sourceid(), "camera-1");
        // The sizes are asserted, not just expected, because the indexed access after them is
        // invalid on an empty field.
        ASSERT_EQ(frame.coordinates_size(), 1);
        const Time& taken = time_of(frame.coordinates(0));
        EXPECT_EQ(taken.source(), Time::Grabber);
        EXPECT_EQ(taken.format(), Time::UtcEpoch);
        ASSERT_EQ(frame.data_size(), 1);
        const auto& data = frame.data(0);
        // The camera's 5120 bytes, without the CR LF before its next boundary.
        EXPECT_EQ(data.buffer().size(), 5120u);
        EXPECT_EQ(std::vector<std::string>(data.streamindices().begin(), data.streamindices().end()),
                  std::vector<std::string>{"1,2,3"});
        // Two coordinates in a fixed order: the frame count first, then the time, which repeats
        // the stamp of the container's own coordinate.
        ASSERT_EQ(data.coordinates_size(), 2);
        EXPECT_FALSE(data.coordinates(0).systemcoordinate());
        EXPECT_EQ(time_of(data.coordinates(0)).stamp(), i + 1) << "the count goes on after a restart";
        EXPECT_EQ(time_of(data.coordinates(0)).format(), Time::Count);
        EXPECT_EQ(time_of(data.coordinates(1)).stamp(), taken.stamp());
        EXPECT_EQ(time_of(data.coordinates(1)).format(), Time::UtcEpoch);
        // 1/1 is the time base in use until a first measuring window has closed.
        EXPECT_EQ(data.metadata().timebase().numerator(), 1u);
        EXPECT_EQ(data.metadata().timebase().denominator(), 1u);
        const auto& codec = data.metadata().codec();
        EXPECT_EQ(codec.majortype(), pbc::data::Codec::MEDIA);
        EXPECT_EQ(codec.mediacodec(), pbc::data::Codec::VIDEO);
        // The properties are nested extensions: the media properties extend the codec's, and the
        // video properties extend the media's. GetExtension gives default values for an absent
        // extension, so the value checks below are what notice a missing one.
        const auto& media = codec.properties().GetExtension(pbc::data::MediaCodecProperties::MediaProperties);
        EXPECT_EQ(media.codecid(), pbc::data::MediaCodecProperties::CODEC_ID_MJPEG);
        const auto& video = media.GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
        EXPECT_TRUE(video.iskeyframe());
        EXPECT_EQ(video.pixelformat(), pbc::data::VideoCodecProperties::PIX_FMT_YUVJ420P);
        // The has_ calls tell a field that was never set from one set to 0; these have to be left
        // out of the message altogether.
        EXPECT_FALSE(video.has_width() || video.has_height() || data.has_dataid() ||
                     data.metadata().has_framerate());
    }
}

} // namespace
} // namespace keldo::test
