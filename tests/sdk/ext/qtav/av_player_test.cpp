// The stand-in player decoding what a video item's media IO carries: raw
// RGB24 and gray frames, and elementary streams that gst-launch-1.0 and
// ffmpeg encode from the SMPTE pattern, each showing its bars in their
// colours; and an H.264 stream pushed faster than it is read, which loses
// whole groups of pictures only (no decoding errors, no broken picture).
#include "keldo/ext/qt/media/video_playback_options.h"
#include "keldo/ext/qt/media/video_player.h"
#include "keldo/ext/qtav/av_player.h"
#include "keldo/ext/qtav/log_level.h"
#include "keldo/ext/qtav/quick_fbo_renderer.h"
#include "keldo/util/program_options.h"

#include "support/captured_log.h"
#include "support/component/video_stream_frames.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/program_options/parsers.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace media = keldo::ext::qt::media;
namespace qtav = keldo::ext::qtav;
namespace video = keldo::test::video;
using Codec = video::pbd::MediaCodecProperties;
using Pixel = video::pbd::VideoCodecProperties;

// One size for the encoders, the raw pictures and the format sent with each frame. Raw data has no
// header, so the bytes of a picture must match the size stated in its message.
constexpr int width = 320;
constexpr int height = 240;

// Polls every 5 ms on the calling thread. The condition is tested before the clock, so one that
// already holds costs no wait, and one that comes true during the last sleep still counts. The
// steady clock keeps the limit independent of changes to the system time.
bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Keeps the picture for looking at after a run, for example as "stand_in_rgb24.png". The result of
// the write is not checked, so a failed save does not fail a test.
void save(const QImage& image, const std::string& name)
{
    const std::filesystem::path folder(KELDO_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / (name + ".png")).string()));
}

struct Stream
{
    video::Frame_format format;
    std::vector<video::Access_unit> frames;
};

// Repeats one picture, since raw video needs no differences between frames. The picture must fill
// the whole frame: 320 x 240 x 3 = 230400 bytes for RGB24 and 76800 for gray.
Stream raw_stream(Pixel::PixelFormatType pixel, const std::string& picture, int count)
{
    Stream stream{{Codec::CODEC_ID_RAWVIDEO, pixel, width, height}, {}};
    for (int i = 0; i < count; ++i)
        stream.frames.push_back({picture, true});
    return stream;
}

// Cuts an encoded file into one entry for each access unit, so that a push carries one picture as
// a live source would send it. The demuxer name tells how the bare stream is to be read.
Stream encoded_stream(Codec::MediaCodecId codec, const std::filesystem::path& file, const char* demuxer)
{
    return {{codec, Pixel::PIX_FMT_YUV420P, width, height}, video::access_units(file, demuxer)};
}

// A renderer that checks every picture it receives against the bars.
class Checking_renderer : public qtav::QuickFBORenderer
{
  public:
    explicit Checking_renderer(std::array<QColor, 7> colours) : colours_(colours) {}
    std::atomic<int> broken{0};
    std::string first_difference;

  protected:
    // Called for a received frame, so a broken picture in the middle of a stream is noticed even
    // if the last one is good again. The count goes up only when there is a difference, and only
    // the first one finds it at 0, so first_difference keeps the earliest text while later ones
    // are just counted.
    void frame_received() override
    {
        const std::string differences = video::bar_differences(last_frame_image(), colours_);
        if (!differences.empty() && broken++ == 0)
            first_difference = differences;
    }

  private:
    std::array<QColor, 7> colours_;
};

class Av_player : public ::testing::Test
{
  protected:
    // The options are shared by the whole process. A video format left from an earlier test would
    // otherwise force the pixel format of the players made here.
    void SetUp() override { keldo::util::process_wide_variables_map().clear(); }
    // GoogleTest makes a new fixture object for each test, so the encoded files of one test are
    // not seen by another.
    keldo::test::Temporary_folder folder_;
};

TEST_F(Av_player, each_kind_of_stream_decodes_to_its_bars)
{
    const auto h264 = folder_.path() / "smpte.h264";
    const auto mjpeg = folder_.path() / "smpte.mjpeg";
    const auto hevc = folder_.path() / "smpte.hevc";
    ASSERT_TRUE(video::write_gst_smpte_h264(h264, 20, width, height, 10));
    ASSERT_TRUE(video::write_ffmpeg_smpte(mjpeg, 10, width, height, "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg"));
    ASSERT_TRUE(video::write_ffmpeg_smpte(
        hevc, 10, width, height, "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p -f hevc"));
    struct Case
    {
        const char* name;
        Stream stream;
        // The colours differ by source: the gray stream needs gray bars, and the pattern from
        // GStreamer has its own level, unlike the one ffmpeg encodes.
        std::array<QColor, 7> colours;
    };
    const std::vector<Case> cases = {
        {"rgb24", raw_stream(Pixel::PIX_FMT_RGB24, video::rgb24_bars(width, height), 5),
         video::smpte_bar_colours()},
        {"gray8", raw_stream(Pixel::PIX_FMT_GRAY8, video::gray8_bars(width, height), 5),
         video::gray_bar_colours()},
        {"h264", encoded_stream(Codec::CODEC_ID_H264, h264, "h264"),
         video::smpte_bar_colours(video::gstreamer_bar_level)},
        {"mjpeg", encoded_stream(Codec::CODEC_ID_MJPEG, mjpeg, "mjpeg"), video::smpte_bar_colours()},
        {"hevc", encoded_stream(Codec::CODEC_ID_HEVC, hevc, "hevc"), video::smpte_bar_colours()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // At least five frames also keep the subtraction of held frames further down above zero;
        // with unsigned sizes it would otherwise wrap to a huge count.
        ASSERT_GE(c.stream.frames.size(), 5u);
        // One log and one renderer for each case, so that errors and broken pictures are counted
        // for the stream that caused them. The renderer comes before the player and so outlives
        // it.
        keldo::test::Captured_log errors(keldo::log::Severity::Error);
        Checking_renderer renderer(c.colours);
        media::Video_player player(renderer);
        // Paced so that nothing is dropped: every frame is decoded.
        for (const auto& frame : c.stream.frames)
        {
            // Waiting for fewer than 8 packets before each push keeps the queue at 8 or less.
            ASSERT_TRUE(wait_for([&] { return player.media_io().queued_packets() < 8; }));
            ASSERT_TRUE(player.push(video::video_message(c.stream.format, frame.bytes), 0));
            // Called after the push, because the first push sets the format options with which the
            // input is opened. Calling it again for later frames must do no harm to a running
            // player.
            player.play();
        }
        // Parsers of elementary streams hold the newest unit until the next
        // one starts, and decoders of reordered pictures a few more.
        const std::size_t held = c.stream.format.codec == Codec::CODEC_ID_RAWVIDEO ? 0 : 4;
        // Raw streams must show all of their 5 frames. Of the 20 H.264 pictures 16 are enough, and
        // of the 10 in the other two files 6. Waiting for the full count could run into the time
        // limit, as nothing follows the last unit to push the held ones out.
        EXPECT_TRUE(wait_for([&] { return renderer.received_frames() >= c.stream.frames.size() - held; }))
            << renderer.received_frames() << " of " << c.stream.frames.size();
        const QImage picture = renderer.last_frame_image();
        save(picture, std::string("stand_in_") + c.name);
        EXPECT_EQ(picture.size(), QSize(width, height));
        EXPECT_EQ(video::bar_differences(picture, c.colours), "");
        EXPECT_EQ(renderer.broken.load(), 0) << renderer.first_difference;
        EXPECT_EQ(player.player().corrupt_frames(), 0u);
        player.close();
        // Checked after the close, so that error lines written while the player shuts down count
        // as well.
        EXPECT_TRUE(errors.messages().empty()) << ::testing::PrintToString(errors.messages());
    }
}

// The forced format concerns the picture handed to the renderer and not the stream: the rgb24 case
// feeds H.264, which must still be decoded and shown in the right colours.
TEST_F(Av_player, a_forced_video_format_still_shows_the_bars)
{
    const auto h264 = folder_.path() / "forced.h264";
    ASSERT_TRUE(video::write_gst_smpte_h264(h264, 8, width, height, 4));
    struct Case
    {
        const char* video_format;
        Stream stream;
        std::array<QColor, 7> colours;
    };
    // "gray8" is FFmpeg's "gray": the name meets through FFmpeg's lookup.
    const std::vector<Case> cases = {
        {"gray8", raw_stream(Pixel::PIX_FMT_GRAY8, video::gray8_bars(width, height), 3),
         video::gray_bar_colours()},
        {"rgb24", encoded_stream(Codec::CODEC_ID_H264, h264, "h264"),
         video::smpte_bar_colours(video::gstreamer_bar_level)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.video_format);
        auto& variables = keldo::util::process_wide_variables_map();
        // Needed in each round, because a stored value is not replaced by a later store: the
        // second case would otherwise still run with gray8.
        variables.clear();
        const char* argv[] = {"program", "--video-format", c.video_format};
        boost::program_options::store(
            boost::program_options::parse_command_line(3, argv, media::video_playback_option_group()),
            variables);
        qtav::QuickFBORenderer renderer;
        // Made after the options are stored, since the constructor reads them.
        media::Video_player player(renderer);
        ASSERT_EQ(player.formats()->size(), 1u);
        EXPECT_TRUE(renderer.isPreferredPixelFormatForced());
        for (const auto& frame : c.stream.frames)
        {
            ASSERT_TRUE(wait_for([&] { return player.media_io().queued_packets() < 8; }));
            ASSERT_TRUE(player.push(video::video_message(c.stream.format, frame.bytes), 0));
            player.play();
        }
        // One picture is enough here; how many arrive is the concern of the test before this one.
        EXPECT_TRUE(wait_for([&] { return renderer.received_frames() > 0; }));
        EXPECT_EQ(video::bar_differences(renderer.last_frame_image(), c.colours), "");
        player.close();
        variables.clear();
    }
}

TEST_F(Av_player, an_h264_stream_pushed_faster_than_it_is_read_loses_whole_pictures_only)
{
    const auto h264 = folder_.path() / "fast.h264";
    ASSERT_TRUE(video::write_gst_smpte_h264(h264, 300, width, height, 30));
    const auto frames = video::access_units(h264, "h264");
    ASSERT_EQ(frames.size(), 300u);

    // Captures warnings and errors, as both are needed below: the line about dropped frames must
    // appear and lines from FFmpeg must not.
    keldo::test::Captured_log log(keldo::log::Severity::Warning);
    Checking_renderer renderer(video::smpte_bar_colours(video::gstreamer_bar_level));
    media::Video_player player(renderer);
    // Without key-frame flags: the media IO finds the IDR pictures in the bytes.
    const video::Frame_format format{Codec::CODEC_ID_H264, Pixel::PIX_FMT_YUV420P, width, height};
    ASSERT_TRUE(player.push(video::video_message(format, frames.front().bytes), 0));
    player.play();
    // The first unit goes in alone and must be taken out before the bursts start. The reader is
    // then running, and the start of the stream, which the decoder needs, cannot be among the
    // dropped frames.
    ASSERT_TRUE(wait_for([&] { return player.media_io().queued_packets() == 0; }));
    // Bursts of 45 frames, each more than the queue holds, with short pauses
    // in which the reader catches up.
    for (std::size_t i = 1; i < frames.size(); ++i)
    {
        ASSERT_TRUE(player.push(video::video_message(format, frames[i].bytes), 0));
        // Pauses after frames 45, 90 and so on up to 270, six in all. Without them the reader
        // might get little more than the start and the end of the stream; with them it has to
        // resume after several gaps.
        if (i % 45 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Until the queue is empty and the decoder has nothing more to give.
    std::uint64_t seen = 0;
    auto last_change = std::chrono::steady_clock::now();
    // How many pictures survive depends on timing, so there is no count to wait for. A new picture
    // or a packet still in the queue restarts the clock, and the wait ends once 500 ms pass with
    // neither.
    ASSERT_TRUE(wait_for(
        [&]
        {
            const std::uint64_t now = renderer.received_frames();
            if (now != seen || player.media_io().queued_packets() > 0)
            {
                seen = now;
                last_change = std::chrono::steady_clock::now();
                return false;
            }
            return std::chrono::steady_clock::now() - last_change > std::chrono::milliseconds(500);
        }));
    player.close();

    EXPECT_TRUE(log.contains("Dropping frames of stream(s) 0.")) << "the stream was read as fast as it came";
    EXPECT_GT(seen, 0u);
    // A count below 300 alone would not prove a drop, since parser and decoder can hold back the
    // last pictures. The log line checked above does.
    EXPECT_LT(seen, frames.size());
    EXPECT_EQ(player.player().corrupt_frames(), 0u);
    EXPECT_EQ(renderer.broken.load(), 0) << renderer.first_difference;
    // With position 0, rfind can match only at the start of the text, so this asks whether the
    // message begins with "FFmpeg:". Such a line would mean that the decoder met a picture whose
    // references were missing.
    for (const auto& message : log.messages())
        EXPECT_EQ(message.rfind("FFmpeg:", 0), std::string::npos) << message;
    std::cout << seen << " of " << frames.size() << " pictures decoded\n";
}

TEST_F(Av_player, a_corrupt_picture_is_skipped_and_the_stream_goes_on)
{
    const auto mjpeg = folder_.path() / "corrupt.mjpeg";
    ASSERT_TRUE(video::write_ffmpeg_smpte(mjpeg, 6, width, height, "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg"));
    Stream stream = encoded_stream(Codec::CODEC_ID_MJPEG, mjpeg, "mjpeg");
    ASSERT_EQ(stream.frames.size(), 6u);
    // The third picture's header and data overwritten after its start-of-image marker.
    std::string& broken = stream.frames[2].bytes;
    // Leaves the first two and the last two bytes alone, so the picture is still cut out as one
    // unit. The mask keeps the new bytes below 0x80, as in 2 * 37 = 74 or 7 * 37 = 259, which
    // becomes 3. No 0xFF can arise, and so no new JPEG marker that would split the picture.
    for (std::size_t i = 2; i < broken.size() - 2; ++i)
        broken[i] = static_cast<char>((i * 37) & 0x7f);
    qtav::QuickFBORenderer renderer;
    media::Video_player player(renderer);
    for (const auto& frame : stream.frames)
    {
        ASSERT_TRUE(wait_for([&] { return player.media_io().queued_packets() < 8; }));
        ASSERT_TRUE(player.push(video::video_message(stream.format, frame.bytes), 0));
        player.play();
    }
    // Of six pictures one is corrupt and the parser may hold the last, which leaves four that must
    // arrive. At least two of them come after the corrupt one.
    EXPECT_TRUE(wait_for([&] { return renderer.received_frames() >= 4; })) << renderer.received_frames();
    // A picture that fails to decode must not be taken for the end of the stream.
    EXPECT_FALSE(player.player().reached_end());
    EXPECT_EQ(video::bar_differences(renderer.last_frame_image(), video::smpte_bar_colours()), "");
    player.close();
}

TEST_F(Av_player, an_input_that_cannot_be_demuxed_ends_the_stream_with_an_error_line)
{
    keldo::test::Captured_log log(keldo::log::Severity::Error);
    qtav::QuickFBORenderer renderer;
    media::Video_player player(renderer);
    player.player().setOptionsForFormat({{"format_whitelist", "no_such_demuxer"}});
    player.push(video::video_message({Codec::CODEC_ID_RAWVIDEO, Pixel::PIX_FMT_GRAY8, 2, 2}, "abcd"), 0);
    // The first push gave the frame's options: set them again.
    player.player().setOptionsForFormat({{"format_whitelist", "no_such_demuxer"}});
    player.play();
    // The probe reads what there is and then the end of the stream.
    player.media_io().close();
    EXPECT_TRUE(wait_for([&] { return player.player().reached_end(); }));
    player.close();
    EXPECT_EQ(renderer.received_frames(), 0u);
    EXPECT_TRUE(log.mentions("AVPlayer: Could not open the input."))
        << ::testing::PrintToString(log.messages());

    // The library's own lines follow its log level.
    qtav::setLogLevel(qtav::LogOff);
    EXPECT_EQ(qtav::logLevel(), qtav::LogOff);
    EXPECT_FALSE(qtav::log_enabled(qtav::LogFatal));
    qtav::setLogLevel(qtav::LogWarning);
    EXPECT_TRUE(qtav::log_enabled(qtav::LogCritical));
    EXPECT_FALSE(qtav::log_enabled(qtav::LogDebug));
    // Opens the level fully again, so that tests running later in this process do not miss lines.
    qtav::setLogLevel(qtav::LogAll);
}

} // namespace
