// The streamers in the real keldo_system_service, fed by a shared GStreamer
// pipeline (videotestsrc through pad components into the application sink):
// the SRT Streamer's stream reaches ffprobe and a gst-launch-1.0 srtsrc
// receiver from raw and from H.264 input; the RTMP Streamer's password, read
// back masked and sent back with the mask, keeps its value and the stream
// still publishes, and the password is in no log line and no file of the
// service.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "streamer_support.h"
#include "support/component/gst_test_source.h"
#include "support/data/recording_files.h"
#include "support/environment_variable.h"
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"
#include "support/peers/paced_silence.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/wait.h"

#include <gmock/gmock.h>

#include <future>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;

const std::string srt_type = "keldo::cmp::plg::rtsp::streamer::Srt_streamer";
const std::string rtmp_type = "keldo::cmp::plg::streamer::rtmp::Rtmp_streamer";
const std::string mask = "********";
constexpr int streamer_id = 20;

// The GStreamer test source, raw or H.264, into the streamer.
std::string video_source(bool h264)
{
    return gst_test_source(h264 ? Test_video::h264 : Test_video::raw_i420, streamer_id);
}

v1::PipelineComponentDefinition* definition_named(v1::Pipeline& pipeline, const std::string& name)
{
    for (auto& definition : *pipeline.mutable_recordingsettings()->mutable_pipelinecomponents())
        if (definition.name() == name)
            return &definition;
    return nullptr;
}

// The text of the property of the named component; "(absent)" when there is none.
std::string property_text(v1::Pipeline pipeline, const std::string& name, const std::string& key)
{
    if (const auto* definition = definition_named(pipeline, name))
        for (const auto& property : definition->properties())
            if (property.key() == key && property.values_size() == 1)
                return property.values(0).stringvalue();
    return "(absent)";
}

void set_property_text(v1::Pipeline& pipeline, const std::string& name, const std::string& key,
                       const std::string& text)
{
    auto* definition = definition_named(pipeline, name);
    ASSERT_NE(definition, nullptr) << name;
    for (auto& property : *definition->mutable_properties())
        if (property.key() == key)
        {
            property.clear_values();
            property.add_values()->set_stringvalue(text);
            return;
        }
    auto& property = *definition->add_properties();
    property.set_key(key);
    property.add_values()->set_stringvalue(text);
}

class Streamer_service : public ::testing::Test
{
  protected:
    Streamer_service()
    {
        process_ = service_.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                   "--v2-asynchronous-stopping", "off"});
        client_ = std::make_unique<Checked_control_requests>(service_.control(), 20000);
    }

    void start_pipeline()
    {
        client_->request(v1::START_PIPELINE);
        ASSERT_TRUE(client_->reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING))
            << process_->output();
    }

    void stop_pipeline()
    {
        client_->request(v1::STOP_PIPELINE);
        EXPECT_TRUE(client_->reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED))
            << process_->output();
    }

    Temporary_folder folder_;
    // The receivers' own working folder, which holds their output files.
    Temporary_folder receivers_;
    // The RTMP Streamer's sound comes from the default ALSA device of this home.
    Environment_variable home_{"HOME", folder_.path().string()};
    Controlled_service service_{folder_.path()};
    std::unique_ptr<Service_process> process_;
    std::unique_ptr<Checked_control_requests> client_;
};

TEST_F(Streamer_service, srt_streams_the_appsink_frames_of_raw_and_h264_input_to_two_receivers)
{
    struct Case
    {
        const char* what;
        bool h264;
    };
    for (const Case& c : {Case{"raw, the Other encoder chain", false}, Case{"H.264 from x264enc", true}})
    {
        SCOPED_TRACE(c.what);
        const std::string port = std::to_string(free_loopback_udp_port());
        client_->set_pipeline(parse_pipeline(
            v2_pipeline(video_source(c.h264) +
                        component(streamer_id, "srt", srt_type,
                                  property("host_override", "127.0.0.1") + property("port", port)))));
        ASSERT_NO_FATAL_FAILURE(start_pipeline());
        // The streamer listens once the first frame has built its pipeline.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));

        const std::string uri = "srt://127.0.0.1:" + port;
        const auto file = (receivers_.path() / (std::string(c.h264 ? "h264" : "raw") + ".h264")).string();
        auto receiver =
            gst_receiver(receivers_, "srtsrc uri=" + uri +
                                         " ! tsdemux ! h264parse ! video/x-h264,stream-format=byte-stream ! "
                                         "filesink location=" +
                                         file);
        // Long enough to meet a key frame with its parameter sets on a loaded
        // machine too.
        const auto streams = probe(uri, "-analyzeduration 5000000");
        EXPECT_EQ(streams, (std::vector<std::string>{"h264|640|480", "mpegts"})) << process_->output();
        // At 30 frames a second, well over 60 frames reach the receiver.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        finish(*receiver);
        stop_pipeline();
        EXPECT_GT(frame_count(file), 60) << receiver->output() << process_->output();
        EXPECT_EQ(probe(file), (std::vector<std::string>{"h264|640|480", "h264"}));
    }
    EXPECT_EQ(process_->output().find("Could not build"), std::string::npos) << process_->output();
}

TEST_F(Streamer_service, rtmp_password_read_back_masked_and_sent_with_the_mask_keeps_its_value)
{
    write_paced_silence_asoundrc(folder_.path(), folder_.path() / "silence");
    Paced_silence silence(folder_.path() / "silence");
    const std::string secret_part = "w0rd";
    const std::string password = "pa ss! \"" + secret_part + "\"";
    const std::string location = "rtmp://127.0.0.1:" + std::to_string(free_loopback_port()) + "/live/stream";
    auto pipeline = parse_pipeline(v2_pipeline(
        video_source(true) + component(streamer_id, "rtmp", rtmp_type, property("location", location))));
    set_property_text(pipeline, "rtmp", "password", password);
    client_->set_pipeline(pipeline);

    // Clients read the mask in place of the password (the type's default
    // here); the pipeline itself keeps the value, as a client saves it.
    // The service makes the descriptions on the first request, in the background.
    v1::ListPipelineComponentsResponseMessage components;
    const auto rtmp_description = [&]() -> const v1::PipelineComponentPlugin*
    {
        for (const auto& plugin : components.pipelinecomponentplugins())
            if (plugin.name() == rtmp_type)
                return &plugin;
        return nullptr;
    };
    ASSERT_TRUE(wait_until(
        [&]
        {
            components =
                client_->request(v1::LIST_PIPELINE_COMPONENTS)
                    .response()
                    .GetExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse);
            return rtmp_description() != nullptr;
        }));
    int masked = 0;
    for (const auto& definition : rtmp_description()->supportedproperties())
        if (definition.id() == "password")
        {
            EXPECT_EQ(definition.defaultvalue(), mask);
            ++masked;
        }
    EXPECT_EQ(masked, 1);
    auto fetched = client_->get_pipeline();
    EXPECT_EQ(property_text(fetched, "rtmp", "password"), password);

    // Sent back with the mask, as a client that shows it sends it.
    set_property_text(fetched, "rtmp", "password", mask);
    client_->set_pipeline(fetched);
    EXPECT_EQ(property_text(client_->get_pipeline(), "rtmp", "password"), password);

    const auto flv = receivers_.path() / "published.flv";
    Service_process server("/usr/bin/ffmpeg",
                           {"-hide_banner", "-loglevel", "error", "-listen", "1", "-i", location, "-c",
                            "copy", "-y", flv.string()},
                           receivers_.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_NO_FATAL_FAILURE(start_pipeline());
    std::this_thread::sleep_for(std::chrono::seconds(4));
    stop_pipeline();
    EXPECT_EQ(server.wait_for_exit(std::chrono::seconds(15)), 0) << server.output() << process_->output();
    const auto streams = probe(flv.string());
    EXPECT_THAT(streams, ::testing::Contains("h264|640|480"));
    EXPECT_THAT(streams, ::testing::Contains("aac|96000"));
    EXPECT_GT(frame_count(flv.string()), 45);

    // Neither the log nor any file that the service wrote holds the password.
    EXPECT_EQ(process_->output().find(secret_part), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path()))
    {
        if (entry.is_regular_file() && entry.path().filename() != ".asoundrc")
        {
            EXPECT_EQ(read_file(entry.path()).find(secret_part), std::string::npos) << entry.path();
        }
    }
}

} // namespace
} // namespace keldo::test
