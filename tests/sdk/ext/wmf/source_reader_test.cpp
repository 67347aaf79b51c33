// The reader on test cameras and on clips that ffmpeg makes: stream ends,
// the reused buffer, native types, media type changes, streams of a file,
// the service's start and stop, a stalled camera and memory over many frames.
#include "keldo/ext/wmf/capture_source.h"
#include "keldo/ext/wmf/test_camera_source.h"
#include "keldo/ext/wmf/media_foundation.h"
#include "keldo/ext/wmf/text_conversion.h"

#include "support/environment_variable.h"
#include "support/resident_memory.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace keldo::ext::wmf
{
namespace
{

using namespace std::chrono_literals;

// Runs readers from start to end on described test cameras, generated clips and a scripted source.
// A started service opens a reader, the reader hands out streams, and read_sample() waits until
// the source's completion arrives through a callback on another thread. The end of a stream, a
// failing status or a stop releases that wait with an empty sample and makes the stream
// unreadable; an oversized sample releases it with an exception. The helper returns the raw status
// of std::system(), in which 0 means success.
int run(const std::string& command)
{
    return std::system(command.c_str());
}

// Service, camera description and folder live as long as one test. Readers and streams are locals
// of the test body, so they are gone before these members are destroyed.
class Source_reader : public ::testing::Test
{
  protected:
    // Cameras of the description, the first one opened.
    media_source_reader open_camera(const std::string& description)
    {
        // The description must be in the environment before the devices are listed, and it is kept
        // in a member so that it stays there after this helper returns.
        cameras_ = std::make_unique<test::Environment_variable>("KELDO_WMF_TEST_CAMERAS", description);
        const auto devices = list_video_capture_devices();
        EXPECT_FALSE(devices.empty());
        // Described cameras come first in the list, so index 0 is the first one even on a machine
        // with real cameras. at() throws if the list is empty, since the expectation above does
        // not end the helper.
        return open_video_reader(service_, devices.at(0));
    }

    // Asks the reader for its types anew, so the test gets an object of its own.
    media_type native(const media_source_reader& reader, std::size_t n)
    {
        return reader.native_media_types(0).at(n);
    }

    // Declared first and so destroyed last, after the camera description and the folder.
    mf_service service_;
    std::unique_ptr<test::Environment_variable> cameras_;
    test::Temporary_folder folder_;
};

TEST_F(Source_reader, test_cameras_exist_only_while_described)
{
    {
        test::Environment_variable none("KELDO_WMF_TEST_CAMERAS", std::nullopt);
        // Without a description only the machine's own devices remain, possibly none. rfind() from
        // position 0 tests for a prefix.
        for (const auto& device : list_video_capture_devices())
            EXPECT_EQ(utf16_to_utf8(device.second).rfind("/dev/video", 0), 0u);
    }
    test::Environment_variable two("KELDO_WMF_TEST_CAMERAS",
                                   std::string("Test Camera|test#1|MJPG 320x240 30/1;Other|test#2|YUY2 64x48 30/1"));
    const auto devices = list_video_capture_devices();
    // At least two and not exactly two, because real cameras may follow the described ones. The
    // ASSERT protects the indexing below.
    ASSERT_GE(devices.size(), 2u);
    EXPECT_EQ(devices[0], (capture_device{"Test Camera", u"test#1"}));
    EXPECT_EQ(devices[1], (capture_device{"Other", u"test#2"}));
    // A mode without pixels is refused when the description is parsed, before a camera exists.
    EXPECT_THROW(pimpl::parse_test_cameras("A|b|MJPG 0x0 30/1"), std::invalid_argument);
}

TEST_F(Source_reader, a_camera_gives_rgb32_by_default_and_its_native_type_when_set)
{
    service_.start();
    auto reader = open_camera("Cam|cam#1|MJPG 320x240 30/1,YUY2 160x120 30/1");
    auto stream = reader.stream(0);
    const video_media_type_details current(stream.current_media_type());
    EXPECT_EQ(current.video_type(), video_type::RGB32);
    EXPECT_EQ(current.width(), 320u);
    // RGB32 takes four bytes per pixel: 320 * 4 = 1280 per row, and 240 rows give the sample
    // length below.
    EXPECT_EQ(current.default_stride(), 1280);
    auto sample = stream.read_sample();
    ASSERT_TRUE(sample.has_sample());
    EXPECT_EQ(sample.length(), 320u * 240u * 4u);
    EXPECT_TRUE(sample.is_clean_point());

    // Setting the native type turns the conversion off, so the next sample holds the camera's own
    // JPEG bytes.
    stream.set_current_media_type(native(reader, 0));
    sample = stream.read_sample();
    ASSERT_TRUE(sample.has_sample());
    const auto* bytes = sample.lock().data();
    // An ASSERT, because the next lines read the first bytes and must not do so on a shorter
    // sample.
    ASSERT_GT(sample.length(), 4u);
    EXPECT_EQ(bytes[0], 0xFF); // a JPEG start-of-image marker
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_EQ(make_video_media_type_details(sample.type()).video_type(), video_type::MJPG);
    // Compressed data has no rows, so its stride is 0.
    EXPECT_EQ(make_video_media_type_details(sample.type()).default_stride(), 0);

    // A compressed type that the camera does not have is refused.
    media_type h264(make_video_attributes(video_type::H264, 320, 240, 30, 1));
    EXPECT_THROW(stream.set_current_media_type(h264), Windows_media_foundation_exception);
}

TEST_F(Source_reader, the_end_of_the_stream_gives_no_sample_and_an_unreadable_stream)
{
    service_.start();
    auto reader = open_camera("Cam|cam#1|YUY2 64x48 100/1|frames=3");
    auto stream = reader.stream(0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(stream.read_sample().has_sample()) << i;
    // The third frame does not yet show that it was the last. Only the fourth read meets the end,
    // returns without a sample and makes the stream unreadable, so a read loop must check
    // has_sample() each time.
    EXPECT_TRUE(stream.readable());
    EXPECT_FALSE(stream.read_sample().has_sample());
    EXPECT_FALSE(stream.readable());
    // Later reads do not wait.
    EXPECT_FALSE(stream.read_sample().has_sample());
}

TEST_F(Source_reader, a_smaller_sample_reuses_the_buffer_and_carries_the_changed_type)
{
    service_.start();
    // YUY2 1000x500 is 1,000,000 bytes, 500x500 500,000; the camera moves to
    // its second mode after the first frame and reports the change.
    auto reader = open_camera("Cam|cam#1|YUY2 1000x500 100/1,YUY2 500x500 100/1|change=1");
    auto stream = reader.stream(0);
    // Without this the stream would deliver RGB32 and the byte counts below would not hold.
    stream.set_current_media_type(native(reader, 0));
    const auto first = stream.read_sample();
    ASSERT_TRUE(first.has_sample());
    EXPECT_EQ(first.length(), 1000000u);
    // Both pointers are kept for comparison: the buffer object and its memory must be the same
    // after the next read.
    const auto* buffer = first.buffer();
    const auto* memory = first.lock().data();
    const auto second = stream.read_sample();
    ASSERT_TRUE(second.has_sample());
    EXPECT_EQ(second.length(), 500000u);
    // The first sample is still held and shares this buffer, so the second read has overwritten
    // its bytes. Who needs a frame for longer must copy it before the next read.
    EXPECT_EQ(second.buffer(), buffer);
    EXPECT_EQ(second.lock().data(), memory);
    // The capacity stays at the largest size so far, so a later frame of the first size would fit
    // again without a new allocation.
    EXPECT_EQ(second.buffer()->capacity(), 1000000u);
    const video_media_type_details changed(second.type());
    EXPECT_EQ(changed.width(), 500u);
    // The type belongs to the sample and not to the buffer: the first one still says 1000, while
    // the stream's current type has moved on to 500.
    EXPECT_EQ(video_media_type_details(first.type()).width(), 1000u);
    EXPECT_EQ(video_media_type_details(stream.current_media_type()).width(), 500u);
}

TEST_F(Source_reader, every_native_type_of_a_twelve_mode_camera_is_its_own)
{
    std::string modes;
    // Three sizes, two rates and two subtypes give twelve modes, each different from the others in
    // at least one attribute.
    for (const char* size : {"640x480", "1280x720", "320x240"})
        for (const char* rate : {"30/1", "15/1"})
            for (const char* subtype : {"MJPG", "YUY2"})
                modes += std::string(modes.empty() ? "" : ",") + subtype + " " + size + " " + rate;
    service_.start();
    auto reader = open_camera("Cam|cam#1|" + modes);
    const auto types = reader.native_media_types(0);
    ASSERT_EQ(types.size(), 12u);
    for (std::size_t i = 0; i < types.size(); ++i)
        for (std::size_t j = i + 1; j < types.size(); ++j)
        {
            // Checks both identity and content: one shared object, filled again for each mode,
            // would make all entries equal to the last.
            EXPECT_FALSE(types[i].same_object(types[j]));
            EXPECT_FALSE(types[i].attributes() == types[j].attributes()) << i << " " << j;
        }
    // A second call makes new objects, so changing one list does not affect another.
    EXPECT_FALSE(reader.native_media_types(0)[0].same_object(types[0]));
}

TEST_F(Source_reader, select_media_type_scores_size_type_and_the_rate_as_two_integers)
{
    service_.start();
    auto reader = open_camera("Cam|cam#1|YUY2 640x480 30/1,MJPG 1280x720 30/1,MJPG 1280x720 60/2");
    auto stream = reader.stream(0);
    const auto& yuy2 = stream.media_types()[0];
    const auto& mjpg = stream.media_types()[1];
    // A lower score is better. The size fits exactly, and the wrong video type adds 1.
    EXPECT_EQ(media_type_score(mjpg, 1280, 720, video_type::RGB32, std::nullopt), 1);
    // The differences of width and height are added up: 640 + 240 = 880, plus 1 for the type.
    EXPECT_EQ(media_type_score(yuy2, 1280, 720, video_type::RGB32, std::nullopt), 881);
    const auto best = stream.select_media_type(1280, 720, video_type::RGB32);
    ASSERT_TRUE(best);
    // Without a wanted rate both MJPG modes score 1, and the earlier one wins the tie.
    EXPECT_TRUE(best->attributes() == mjpg.attributes());
    // The caller gets a copy and can change it without touching the stream's list.
    EXPECT_FALSE(best->same_object(mjpg));
    const std::pair<std::uint32_t, std::uint32_t> thirty{30, 1};
    // 60/2 is the same rate as 30/1, but numerator and denominator are compared separately: |60 -
    // 30| + |2 - 1| = 31.
    EXPECT_EQ(media_type_score(stream.media_types()[2], 1280, 720, video_type::MJPG, thirty), 31);
    const auto at_thirty = stream.select_media_type(1280, 720, video_type::MJPG, thirty);
    EXPECT_EQ(video_media_type_details(*at_thirty).frame_rate(), thirty);
}

TEST_F(Source_reader, the_service_starts_once_and_its_stop_stops_its_readers)
{
    EXPECT_FALSE(service_.started());
    service_.stop(); // not started: nothing
    service_.start();
    // A repeated start does nothing and does not count. The counter rises again only after a stop,
    // as the 2 below shows.
    service_.start();
    EXPECT_EQ(service_.start_count(), 1);
    auto reader = open_camera("Cam|cam#1|YUY2 64x48 100/1");
    auto stream = reader.stream(0);
    EXPECT_TRUE(stream.read_sample().has_sample());
    service_.stop();
    EXPECT_TRUE(reader.stopped());
    EXPECT_FALSE(stream.readable());
    // Reading from a stopped reader is allowed: it returns an empty sample and does not wait.
    EXPECT_FALSE(stream.read_sample().has_sample());
    service_.start();
    EXPECT_EQ(service_.start_count(), 2);
    EXPECT_FALSE(stream.readable()); // a stopped reader stays stopped
}

TEST_F(Source_reader, a_stop_releases_the_read_of_a_stalled_camera_within_a_second)
{
    service_.start();
    auto reader = open_camera("Cam|cam#1|MJPG 320x240 30/1|stall");
    auto stream = reader.stream(0);
    auto read = std::async(std::launch::async, [&] { return stream.read_sample(); });
    // The timeout shows that the read is really waiting before the stop; otherwise the test could
    // pass without having released anything.
    EXPECT_EQ(read.wait_for(300ms), std::future_status::timeout);
    const auto begin = std::chrono::steady_clock::now();
    service_.stop();
    // Waits with a limit, so a hanging read is reported here. The future's destructor would then
    // still wait for the thread, as it does for any std::async future.
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    // The stop waits at most a second for the flush; the rest is slack for
    // a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2500ms);
    EXPECT_FALSE(read.get().has_sample());
    EXPECT_FALSE(stream.readable());
}

TEST_F(Source_reader, a_destroyed_reader_releases_a_waiting_read)
{
    service_.start();
    auto stalled = std::make_unique<media_source_reader>(open_camera("Cam|cam#1|YUY2 64x48 30/1|stall"));
    auto stream = stalled->stream(0);
    // The stream is captured by value, so the thread uses a copy that does not depend on the
    // reader destroyed below.
    auto read = std::async(std::launch::async, [stream] { return stream.read_sample(); });
    EXPECT_EQ(read.wait_for(200ms), std::future_status::timeout);
    service_.stop();
    // The reader goes away while a copy of its stream still exists; the read must finish all the
    // same and return an empty sample.
    stalled.reset();
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(read.get().has_sample());
}

// A source whose one stream delivers what the test says, from a thread of its own.
class Scripted_source final : public pimpl::Capture_source
{
  public:
    // Runs on the source's own thread, once for each read_sample(). It must be set before the
    // source is moved into a reader.
    std::function<void(pimpl::Capture_callback&)> deliver;

    // Joins the thread before the members are destroyed, because destroying a std::thread that is
    // still joinable ends the program.
    ~Scripted_source() override { shutdown(); }
    std::size_t stream_count() const override { return 1; }
    std::vector<Media_attributes> stream_media_types(std::size_t) const override { return {type()}; }
    hresult native_media_type(std::size_t, std::size_t n, Media_attributes& t) const override
    {
        // Types are listed by counting up until this code comes back, so without it the listing
        // would find no end.
        if (n > 0)
            return codes::no_more_types;
        t = type();
        return codes::ok;
    }
    hresult current_media_type(std::size_t, Media_attributes& t) const override
    {
        t = type();
        return codes::ok;
    }
    hresult set_current_media_type(std::size_t, const Media_attributes&) override { return codes::ok; }
    void set_callback(pimpl::Capture_callback* callback) override { callback_ = callback; }
    hresult read_sample(std::size_t) override
    {
        // Joins the thread of the previous read first, since assigning to a joinable std::thread
        // ends the program.
        shutdown();
        // The call returns at once and the result comes later from the other thread, so the reader
        // sees a truly asynchronous completion.
        thread_ = std::thread([this] { deliver(*callback_); });
        return codes::ok;
    }
    hresult flush() override
    {
        // Confirms the flush within the call, so a stop does not have to sit out its time limit.
        callback_->on_flush(pimpl::all_streams);
        return codes::ok;
    }
    void shutdown() override
    {
        // Can be called repeatedly; without a running thread it does nothing. It must not be
        // called from the delivering thread, which cannot join itself.
        if (thread_.joinable())
            thread_.join();
    }

  private:
    static Media_attributes type() { return make_video_attributes(video_type::YUY2, 64, 48, 30, 1); }
    // Not owned. It must be set before the first read, because the delivering thread uses it
    // without a check.
    pimpl::Capture_callback* callback_ = nullptr;
    std::thread thread_;
};

TEST_F(Source_reader, failures_of_a_completion_reach_the_waiting_read)
{
    service_.start();
    {
        // A sample too large for a buffer: the read gets the error.
        auto source = std::make_unique<Scripted_source>();
        source->deliver = [](pimpl::Capture_callback& callback)
        {
            // 2^33 bytes do not fit into 32 bits. The data pointer is null, so the size has to be
            // refused before a byte is copied.
            const pimpl::Capture_sample huge{nullptr, std::size_t{1} << 33, std::nullopt};
            callback.on_read_sample(codes::ok, 0, 0, 0, &huge);
        };
        auto reader = open_video_source_reader(service_, std::move(source));
        // The error arises on the source's thread but has to be thrown from the call that waits
        // for the sample.
        EXPECT_THROW(reader.stream(0).read_sample(), Bad_cast_to);
    }
    {
        // A failing status still releases its read and ends the stream.
        auto source = std::make_unique<Scripted_source>();
        source->deliver = [](pimpl::Capture_callback& callback)
        { callback.on_read_sample(codes::hardware_failure, 0, 0, 0, nullptr); };
        auto reader = open_video_source_reader(service_, std::move(source));
        auto stream = reader.stream(0);
        EXPECT_FALSE(stream.read_sample().has_sample());
        EXPECT_FALSE(stream.readable());
    }
}

TEST_F(Source_reader, memory_stays_flat_over_ten_thousand_frames)
{
    service_.start();
    auto reader = open_camera("Cam|cam#1|YUY2 64x48 100000/1");
    auto stream = reader.stream(0);
    // Lets buffers and allocator caches reach their usual size first, so that the first
    // measurement does not count one-time growth as a leak.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(stream.read_sample().has_sample());
    const auto before = test::resident_bytes();
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(stream.read_sample().has_sample());
    const auto after = test::resident_bytes();
    // Compared only where the resident size is a usable measure in this build; the frames are read
    // in either case.
    if (test::resident_memory_tells)
    {
        // 2 MiB over 10,000 frames is about 210 bytes each. An RGB32 frame has 64 * 48 * 4 =
        // 12,288 bytes, so even a small part kept from every frame would show.
        EXPECT_LT(after, before + 2 * 1024 * 1024) << before << " -> " << after;
    }
}

TEST_F(Source_reader, a_file_with_an_audio_second_stream_opens_with_both_streams)
{
    const auto clip = folder_.path() / "av.mp4";
    // One second at 10 frames per second gives the ten frames counted below. ffmpeg must be on the
    // path, and without the clip the test ends here.
    ASSERT_EQ(run("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i "
                                   "sine=frequency=440:sample_rate=8000 -t 1 -c:v libx264 -pix_fmt yuv420p "
                                   "-c:a aac -shortest -y '" +
                                   clip.string() + "'"),
              0);
    service_.start();
    auto reader = open_video_file_reader(service_, clip.string());
    ASSERT_EQ(reader.stream_count(), 2u);
    EXPECT_EQ(reader.stream(0).media_types().at(0).major_type(), major_type::VIDEO);
    EXPECT_EQ(reader.stream(1).media_types().at(0).major_type(), major_type::AUDIO);
    EXPECT_EQ(video_media_type_details(reader.stream(0).media_types()[0]).video_type(), video_type::H264);
    // The default RGB32 output holds on the video stream; the audio stream keeps its type.
    EXPECT_EQ(video_media_type_details(reader.stream(0).current_media_type()).video_type(), video_type::RGB32);
    EXPECT_EQ(reader.stream(1).current_media_type().major_type(), major_type::AUDIO);
    int frames = 0;
    auto stream = reader.stream(0);
    // The read that meets the end returns no sample, so the loop runs once more than there are
    // frames and counts only the samples.
    while (stream.readable())
    {
        const auto sample = stream.read_sample();
        if (sample.has_sample())
        {
            EXPECT_EQ(sample.length(), 160u * 120u * 4u);
            ++frames;
        }
    }
    EXPECT_EQ(frames, 10);
}

TEST_F(Source_reader, what_is_no_media_file_fails_to_open_with_the_layer_exception)
{
    const auto text = folder_.path() / "notes.txt";
    run("echo hello > '" + text.string() + "'");
    service_.start();
    // Three different failures, a file with other content, a folder and a missing path, must all
    // reach the caller as the same exception type.
    for (const auto& path : {text.string(), folder_.path().string(), (folder_.path() / "missing.mp4").string()})
    {
        try
        {
            open_video_file_reader(service_, path);
            ADD_FAILURE() << path;
        }
        catch (const Windows_media_foundation_exception& e)
        {
            EXPECT_EQ(e.category(), "keldo::ext::wmf") << path;
        }
    }
}

} // namespace
} // namespace keldo::ext::wmf
