#include "keldo/cmp/msg/data_processing_policy.h"
#include "keldo/ext/aravis/aravis_camera.h"
#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/util/app/heap_thresholds.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/peers/fake_gv_camera.h"
#include "support/peers/namespace_self_run.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <arv.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

namespace keldo::test
{
namespace
{

namespace pbc = pb::container::v1;
using ext::aravis::Aravis_camera;
using ext::aravis::Aravis_context;
using ext::aravis::Aravis_device;
using Event = Aravis_camera::Event_type;

// A camera run on a thread of its own, keeping what it signals.
class Camera_run
{
  public:
    explicit Camera_run(Aravis_camera& camera) : camera_(camera)
    {
        camera.frame_signal().connect(
            [this](std::shared_ptr<cmp::msg::Base_type_safe> message)
            {
                std::lock_guard<std::mutex> lock(mutex_);
                frames_.push_back(*message->read());
                changed_.notify_all();
            });
        camera.event_signal().connect(
            [this](Event event)
            {
                std::lock_guard<std::mutex> lock(mutex_);
                events_.push_back(event);
                changed_.notify_all();
            });
    }
    ~Camera_run() { stop(); }

    void start()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.clear();
            events_.clear();
        }
        finished_ = std::async(std::launch::async, [this] { camera_.run(); });
    }
    // Whether the run returned within the limit after the stop.
    bool stop(std::chrono::seconds limit = std::chrono::seconds(10))
    {
        if (!finished_.valid())
            return true;
        camera_.stop();
        const bool ended = finished_.wait_for(limit) == std::future_status::ready;
        if (ended)
            finished_.get();
        return ended;
    }
    bool wait_for_frames(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
    }
    bool wait_for_event(Event event)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(
            lock, std::chrono::seconds(10),
            [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    }
    pbc::BaseType frame(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.at(index);
    }
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

  private:
    Aravis_camera& camera_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<pbc::BaseType> frames_;
    std::vector<Event> events_;
    std::future<void> finished_;
};

const pbc::data::MediaCodecProperties& media_of(const pbc::BaseType& frame)
{
    return frame.data(0).metadata().codec().properties().GetExtension(
        pbc::data::MediaCodecProperties::MediaProperties);
}

const pbc::data::VideoCodecProperties& video_of(const pbc::BaseType& frame)
{
    return media_of(frame).GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
}

TEST(Aravis_camera, sends_the_frames_of_the_fake_camera_at_its_defaults)
{
    run_in_own_namespace("Aravis_camera_inside.defaults");
}

TEST(Aravis_camera_inside, defaults)
{
    INSIDE_ONLY();
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    Aravis_camera camera(Fake_gv_camera::device_id);
    camera.frame_format().source_id = "camera-7";
    camera.frame_format().stream_index = "0";
    Camera_run run(camera);
    run.start();
    ASSERT_TRUE(run.wait_for_frames(2));
    EXPECT_NE(camera.arv_camera(), nullptr);
    ASSERT_TRUE(run.stop());
    EXPECT_EQ(camera.arv_camera(), nullptr);
    EXPECT_EQ(run.events(), (std::vector<Event>{Event::Camera_created, Event::Stream_created}));

    const auto frame = run.frame(0);
    EXPECT_EQ(frame.sourceid(), "camera-7");
    ASSERT_EQ(frame.coordinates_size(), 1);
    const auto& stamp = frame.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate);
    EXPECT_EQ(stamp.source(), pbc::coordinates::Time::Grabber);
    EXPECT_EQ(stamp.format(), pbc::coordinates::Time::UtcEpoch);
    ASSERT_EQ(frame.data_size(), 1);
    const auto& data = frame.data(0);
    EXPECT_EQ(data.buffer().size(), 262144u);
    EXPECT_EQ(std::vector<std::string>(data.streamindices().begin(), data.streamindices().end()),
              std::vector<std::string>{"0"});
    EXPECT_EQ(data.dataid(), "3-14-8-512-512");
    ASSERT_EQ(data.coordinates_size(), 3);
    const std::pair<pbc::coordinates::Time::TimeSource, pbc::coordinates::Time::TimeFormat> kinds[] = {
        {pbc::coordinates::Time::Grabber, pbc::coordinates::Time::UtcEpoch},
        {pbc::coordinates::Time::Device, pbc::coordinates::Time::Pts},
        {pbc::coordinates::Time::Device, pbc::coordinates::Time::Count},
    };
    for (int index = 0; index < 3; ++index)
    {
        const auto& time = data.coordinates(index).GetExtension(pbc::coordinates::Time::coordinate);
        EXPECT_EQ(time.source(), kinds[index].first) << index;
        EXPECT_EQ(time.format(), kinds[index].second) << index;
        EXPECT_FALSE(data.coordinates(index).systemcoordinate()) << index;
    }
    EXPECT_EQ(data.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).stamp(), stamp.stamp());
    const auto second = run.frame(1).data(0).coordinates(2).GetExtension(pbc::coordinates::Time::coordinate);
    EXPECT_EQ(second.stamp(),
              data.coordinates(2).GetExtension(pbc::coordinates::Time::coordinate).stamp() + 1);

    ASSERT_TRUE(data.metadata().has_timebase());
    EXPECT_EQ(data.metadata().timebase().numerator(), 1u);
    EXPECT_EQ(data.metadata().timebase().denominator(), 1000000u);
    EXPECT_FALSE(data.metadata().has_framerate());
    EXPECT_EQ(data.metadata().codec().majortype(), pbc::data::Codec::MEDIA);
    EXPECT_EQ(data.metadata().codec().mediacodec(), pbc::data::Codec::VIDEO);
    const auto& media = media_of(frame);
    EXPECT_EQ(media.codecid(), 14);
    const auto& video = video_of(frame);
    EXPECT_EQ(video.pixelformat(), 8);
    EXPECT_EQ(video.width(), 512u);
    EXPECT_EQ(video.height(), 512u);
    EXPECT_TRUE(video.iskeyframe());
}

TEST(Aravis_camera, declares_the_pixel_format_of_the_camera_or_the_override)
{
    run_in_own_namespace("Aravis_camera_inside.formats");
}

TEST(Aravis_camera_inside, formats)
{
    INSIDE_ONLY();
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    Aravis_camera camera(Fake_gv_camera::device_id);
    Camera_run run(camera);
    struct Case
    {
        std::string genicam_format;
        std::optional<std::int32_t> pixel_override;
        std::optional<std::int32_t> codec_override;
        std::int32_t pixel_format;
        std::int32_t codec_id;
    };
    const Case cases[] = {
        {"Mono16", std::nullopt, std::nullopt, 32, 14},
        {"RGB8", std::nullopt, std::nullopt, 2, 14},
        {"BayerRG8", std::nullopt, std::nullopt, 322, 14},
        {"Mono8", 28, std::nullopt, 28, 14},
        {"Mono8", -1, 0, 8, 14},
        {"Mono8", std::nullopt, 28, 8, 28},
    };
    for (const auto& c : cases)
    {
        {
            Aravis_device device(Fake_gv_camera::device_id);
            Captured_stdout out;
            keldo::test::Captured_log out_log;
            ASSERT_EQ(device.set_feature_value("PixelFormat", c.genicam_format), c.genicam_format);
        }
        camera.frame_format().pixel_format_override = c.pixel_override;
        camera.frame_format().codec_override = c.codec_override;
        run.start();
        ASSERT_TRUE(run.wait_for_frames(1)) << c.genicam_format;
        ASSERT_TRUE(run.stop());
        const auto frame = run.frame(0);
        EXPECT_EQ(video_of(frame).pixelformat(), c.pixel_format) << c.genicam_format;
        EXPECT_EQ(media_of(frame).codecid(), c.codec_id) << c.genicam_format;
        EXPECT_EQ(frame.data(0).dataid(),
                  "3-" + std::to_string(c.codec_id) + "-" + std::to_string(c.pixel_format) + "-512-512");
    }
}

TEST(Aravis_camera, a_resolution_change_while_streaming_shows_at_the_next_run)
{
    run_in_own_namespace("Aravis_camera_inside.resolution");
}

TEST(Aravis_camera_inside, resolution)
{
    INSIDE_ONLY();
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    Aravis_camera camera(Fake_gv_camera::device_id);
    Camera_run run(camera);
    run.start();
    ASSERT_TRUE(run.wait_for_frames(1));
    {
        // The fake camera takes a new width while it streams.
        Captured_stdout out;
        keldo::test::Captured_log out_log;
        Aravis_device device(camera.arv_camera());
        ASSERT_EQ(device.set_feature_value("Width", "256"), std::optional<std::string>("256"));
    }
    ASSERT_TRUE(run.wait_for_frames(30));
    EXPECT_EQ(run.frame(29).data(0).dataid(), "3-14-8-512-512");
    ASSERT_TRUE(run.stop());
    run.start();
    ASSERT_TRUE(run.wait_for_frames(1));
    EXPECT_EQ(run.frame(0).data(0).dataid(), "3-14-8-256-512");
    EXPECT_EQ(video_of(run.frame(0)).width(), 256u);
    ASSERT_TRUE(run.stop());
}

TEST(Aravis_camera, a_frame_of_megabytes_costs_no_page_fault_per_page_under_the_services_heap_thresholds)
{
    run_in_own_namespace("Aravis_camera_inside.page_faults");
}

// A coder's output in place of a frame's bytes, smaller than what the pool
// keeps (a JPEG of the frame): what the JPEG Encoder with policy "replace"
// does through the policy's shared path.
struct Replacing_codec : cmp::msg::Item_codec<std::string>
{
    std::optional<std::string> code(const Data&) { return std::string(32 << 10, 'j'); }
    void change(Data& item, std::string& coded) { item.set_buffer(std::move(coded)); }
};

// 60 frames, then the page faults of the next 40 of a new camera run.
void page_faults_of_frames(bool replaced);

// Under the service's allocator thresholds, where a block of 128 KiB or
// more is a mapping of its own, 3 MiB frames (RGB8 1024 x 1024) that are
// made and let go of one after another, as a pipeline does, are filled into
// memory that is already in place: far fewer page faults a frame than the
// frame has pages (768), which a frame mapped anew costs. So too when the
// frame's only receiver replaces its bytes in place before it lets go.
TEST(Aravis_camera_inside, page_faults)
{
    INSIDE_ONLY();
    util::app::fix_heap_thresholds();
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    {
        Captured_stdout out;
        keldo::test::Captured_log out_log;
        Aravis_device device{std::string(Fake_gv_camera::device_id)};
        ASSERT_EQ(device.set_feature_value("PixelFormat", "RGB8"), std::optional<std::string>("RGB8"));
        ASSERT_EQ(device.set_feature_value("Width", "1024"), std::optional<std::string>("1024"));
        ASSERT_EQ(device.set_feature_value("Height", "1024"), std::optional<std::string>("1024"));
    }
    struct Row
    {
        const char* name;
        bool replaced;
    };
    for (const Row row : {Row{"each frame let go of as it came", false},
                          Row{"each frame's bytes replaced in place by its only receiver", true}})
    {
        SCOPED_TRACE(row.name);
        page_faults_of_frames(row.replaced);
    }
}

void page_faults_of_frames(bool replaced)
{
    Aravis_camera camera(Fake_gv_camera::device_id);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t frames = 0;
    std::size_t bytes = 0;
    std::size_t copied = 0;
    Replacing_codec codec;
    // The frame before: the camera holds it no more once the next comes.
    std::shared_ptr<const cmp::Message> held;
    // Each frame is let go of as the slot returns, or kept until the next
    // one comes, when its bytes are replaced and it is let go of.
    camera.frame_signal().connect(
        [&](std::shared_ptr<cmp::msg::Base_type_safe> message)
        {
            const std::size_t size = message->read()->data(0).buffer().size();
            if (replaced)
            {
                if (held)
                {
                    const cmp::msg::Own_container own(held);
                    copied += own.copied() ? 1 : 0;
                    cmp::msg::replaced_items(own, codec);
                }
                held = std::make_shared<const cmp::msg::Base_type_safe_message>(std::move(message));
            }
            std::lock_guard<std::mutex> lock(mutex);
            ++frames;
            bytes = size;
            changed.notify_all();
        });
    const auto reach = [&](std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return frames >= count; });
    };
    const auto faults = []
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    auto finished = std::async(std::launch::async, [&] { camera.run(); });
    // Aravis fills each of the camera's 50 stream buffers for the first time
    // in the first 50 frames.
    ASSERT_TRUE(reach(60));
    const long before = faults();
    ASSERT_TRUE(reach(100));
    const long after = faults();
    camera.stop();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    held.reset();
    ASSERT_EQ(bytes, 1024u * 1024u * 3u);
    EXPECT_EQ(copied, 0u) << "frames changed on a copy";
    const double per_frame = double(after - before) / 40;
    const double pages = double(bytes) / double(sysconf(_SC_PAGESIZE));
    EXPECT_LT(per_frame, pages / 10) << per_frame << " page faults a frame of " << pages << " pages";
}

TEST(Aravis_camera, stops_end_runs_whenever_they_come)
{
    run_in_own_namespace("Aravis_camera_inside.stops");
}

TEST(Aravis_camera_inside, stops)
{
    INSIDE_ONLY();
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    {
        // Stopped before the run has begun: the run returns by itself.
        Aravis_camera camera(Fake_gv_camera::device_id);
        camera.stop();
        auto finished = std::async(std::launch::async, [&] { camera.run(); });
        EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // That stop is used up: the next run streams until stopped.
        Camera_run run(camera);
        run.start();
        EXPECT_TRUE(run.wait_for_frames(1));
        EXPECT_TRUE(run.stop());
    }
    {
        // A stop after a stopped run has returned does nothing to the next
        // run: the engine stops a runnable again until its start has
        // returned, and a START after the STOP streams again.
        Aravis_camera camera(Fake_gv_camera::device_id);
        Camera_run run(camera);
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            run.start();
            EXPECT_TRUE(run.wait_for_frames(1));
            EXPECT_TRUE(run.stop());
            camera.stop();
            camera.stop();
        }
    }
    {
        // A camera that cannot be opened: Aravis's text, the one event that
        // says so (its runner opens it again later), and the stop after the
        // run does nothing to the next run.
        Aravis_camera camera("no-such-camera");
        Camera_run run(camera);
        Captured_stdout out;
        keldo::test::Captured_log out_log;
        camera.run();
        EXPECT_EQ(run.events(), (std::vector<Event>{Event::Open_failed}));
        camera.stop();
        EXPECT_FALSE(out_log.take("").empty());
    }
    {
        // The camera goes away while streaming: the stop still ends the run
        // at once, though Aravis's requests to the dead camera take seconds
        // to time out.
        Aravis_camera camera(Fake_gv_camera::device_id);
        Camera_run run(camera);
        run.start();
        ASSERT_TRUE(run.wait_for_frames(1));
        fake.kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(run.stop(std::chrono::seconds(30)));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
        EXPECT_EQ(camera.arv_camera(), nullptr);
    }
}

TEST(Genicam_pixel_format_table, maps_every_listed_name)
{
    using Format = pbc::data::VideoCodecProperties;
    const auto& table = ext::aravis::genicam_pixel_format_table();
    EXPECT_EQ(table.size(), 59u);
    // One of each family: the deeper formats take the 16-bit little-endian
    // format of the same layout, the YCbCr names their YUV packing.
    const std::map<std::string, std::int32_t> samples = {
        {"Mono8", Format::PIX_FMT_GRAY8},
        {"Mono8s", Format::PIX_FMT_GRAY8},
        {"Mono12", Format::PIX_FMT_GRAY16LE},
        {"RGB8", Format::PIX_FMT_RGB24},
        {"RGB14", Format::PIX_FMT_RGB48LE},
        {"RGBa8", Format::PIX_FMT_RGBA},
        {"RGBa10", Format::PIX_FMT_RGBA64LE},
        {"RGB565p", Format::PIX_FMT_RGB565LE},
        {"BGR8", Format::PIX_FMT_BGR24},
        {"BGR565p", Format::PIX_FMT_BGR565LE},
        {"BayerGR8", Format::PIX_FMT_BAYER_GRBG8},
        {"BayerGR12", Format::PIX_FMT_BAYER_GRBG16LE},
        {"YCbCr709_422_8", Format::PIX_FMT_YUYV422},
        {"YCbCr422_8_CbYCrY", Format::PIX_FMT_UYVY422},
        {"YCbCr2020_411_8_CbYYCrYY", Format::PIX_FMT_UYYVYY411},
    };
    for (const auto& [name, value] : samples)
    {
        const auto found = table.find(name);
        ASSERT_NE(found, table.end()) << name;
        EXPECT_EQ(found->second, value) << name;
    }
    // The values are those of the schema's own pixel formats.
    for (const auto& [name, value] : table)
        EXPECT_TRUE(Format::PixelFormatType_IsValid(value)) << name;
    EXPECT_EQ(table.count("Mono12p"), 0u);
}

TEST(Aravis_camera, an_unlisted_pixel_format_is_declared_as_none)
{
    run_in_own_namespace("Aravis_camera_inside.unlisted_format");
}

TEST(Aravis_camera_inside, unlisted_format)
{
    INSIDE_ONLY();
    // The fake camera's own document with its Mono8 entry renamed to a name
    // that the table lacks.
    std::string xml;
    {
        Fake_gv_camera fake;
        ASSERT_TRUE(fake_camera_listed());
        Aravis_device device(Fake_gv_camera::device_id);
        xml = device.genicam_xml().value_or("");
    }
    const std::string entry = "<EnumEntry Name=\"Mono8\"";
    const auto at = xml.find(entry);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, entry.size(), "<EnumEntry Name=\"Mono12p\"");
    Temporary_folder folder;
    const auto file = folder.path() / "renamed.xml";
    std::ofstream(file) << xml;

    Fake_gv_camera fake(file.string());
    ASSERT_TRUE(fake_camera_listed());
    Aravis_camera camera(Fake_gv_camera::device_id);
    Camera_run run(camera);
    const std::pair<std::optional<std::int32_t>, std::int32_t> cases[] = {
        {std::nullopt, -1}, {-1, -1}, {8, 8}};
    for (const auto& [override_format, declared] : cases)
    {
        camera.frame_format().pixel_format_override = override_format;
        run.start();
        ASSERT_TRUE(run.wait_for_frames(1));
        ASSERT_TRUE(run.stop());
        EXPECT_EQ(video_of(run.frame(0)).pixelformat(), declared);
        EXPECT_EQ(run.frame(0).data(0).dataid(), "3-14-" + std::to_string(declared) + "-512-512");
    }
}

} // namespace
} // namespace keldo::test
