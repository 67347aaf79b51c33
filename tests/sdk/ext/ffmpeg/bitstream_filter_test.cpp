// The bitstream filter on clips that ffmpeg makes: MP4 H.264 and HEVC into
// Annex B, re-cutting an elementary stream into frames with the codec's
// parser, re-basing time stamps, and the refusals.
#include "keldo/ext/ffmpeg/log_bridge.h"
#include "keldo/ext/ffmpeg/bitstream_filter.h"
#include "keldo/ext/ffmpeg/ffmpeg_headers.h"

#include "support/captured_log.h"
#include "support/data/ffmpeg_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
namespace fx = keldo::ext::ffmpeg;
namespace tf = keldo::test::ffmpeg;
using keldo::test::Captured_log;

// Every packet of the input's stream, in file order.
std::vector<fx::Packet_pointer> read_packets(AVFormatContext& input, int stream)
{
    std::vector<fx::Packet_pointer> packets;
    for (;;)
    {
        fx::Packet_pointer packet(av_packet_alloc());
        // A negative result means end of file or an error alike. An error therefore only shortens
        // the list, which is why the tests check the number of packets before they index it.
        if (av_read_frame(&input, packet.get()) < 0)
            break;
        if (packet->stream_index == stream)
            packets.push_back(std::move(packet));
    }
    return packets;
}

// A codec context holding the stream's parameters.
std::shared_ptr<AVCodecContext> context_of(const AVStream& stream)
{
    auto context = fx::make_shared_codec_context(avcodec_alloc_context3(nullptr));
    // This call copies the extradata into the context. A filter that clears it there leaves the
    // stream's own parameters as they were, so another context can still be made from the same
    // stream.
    EXPECT_GE(avcodec_parameters_to_context(context.get(), stream.codecpar), 0);
    return context;
}

// The packet owns a copy of the bytes. av_new_packet also adds the zeroed padding behind them that
// FFmpeg's parsers may read past the end.
fx::Packet_pointer packet_of(const std::vector<std::uint8_t>& bytes)
{
    fx::Packet_pointer packet(av_packet_alloc());
    EXPECT_EQ(av_new_packet(packet.get(), static_cast<int>(bytes.size())), 0);
    std::copy(bytes.begin(), bytes.end(), packet->data);
    return packet;
}

TEST(Bitstream_filter, turns_mp4_h264_and_hevc_into_annexb_and_drops_the_extradata_after_the_first)
{
    for (const char* name : {"h264.mp4", "hevc.mp4"})
    {
        SCOPED_TRACE(name);
        const auto input = tf::open_input(tf::clip(name));
        ASSERT_TRUE(input);
        fx::Bitstream_filter filter;
        // This way of creating the filter finds the video stream and makes the codec context
        // itself, so no attach() follows, unlike with create_named().
        filter.create_annexb("bsf", input);
        ASSERT_EQ(filter.stream_index(), 0);
        ASSERT_TRUE(filter.codec_context());
        EXPECT_GT(filter.codec_context()->extradata_size, 0);
        EXPECT_EQ(filter.argument(), "remove");

        auto packets = read_packets(*input, 0);
        ASSERT_GE(packets.size(), 8u);
        int filtered = 0;
        for (auto& packet : packets)
        {
            ASSERT_FALSE(fx::Bitstream_filter::is_annexb(*packet)) << "MP4 packets carry lengths";
            // filter() replaces the contents of the packet it is given, so whatever is compared
            // afterwards has to be saved first.
            const int size_before = packet->size;
            const std::int64_t pts = packet->pts;
            const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            ASSERT_TRUE(filter.filter(packet));
            ASSERT_GE(packet->size, 4);
            EXPECT_EQ(0, std::memcmp(packet->data, "\0\0\0\1", 4)) << "packet " << filtered;
            EXPECT_EQ(packet->pts, pts);
            EXPECT_EQ((packet->flags & AV_PKT_FLAG_KEY) != 0, key);
            if (filtered == 0)
            {
                // The first key frame also carries the stream's parameter sets.
                EXPECT_GT(packet->size, size_before);
            }
            // The extradata was larger than zero before the loop and must be gone after the very
            // first packet. From then on the parameter sets travel in the stream, and a decoder
            // opened from this context must not expect the MP4 form of them.
            EXPECT_EQ(filter.codec_context()->extradata_size, 0);
            ++filtered;
        }
    }
}

TEST(Bitstream_filter, leaves_mjpeg_and_inputs_without_video_to_no_stream)
{
    // One filter object is created twice, so the second call has to replace the result of the
    // first. MJPEG gives exactly -1, while for an input without video the test relies on a
    // negative index only.
    fx::Bitstream_filter filter;
    filter.create_annexb("bsf", tf::open_input(tf::clip("mjpeg.avi")));
    EXPECT_EQ(filter.stream_index(), -1);
    filter.create_annexb("bsf", tf::open_input(tf::clip("stereo.aac")));
    EXPECT_LT(filter.stream_index(), 0);
}

TEST(Bitstream_filter, parses_an_elementary_stream_into_frames_with_key_flags_and_picture_warnings)
{
    const auto input = tf::open_input(tf::clip("h264.h264"));
    ASSERT_TRUE(input);
    auto packets = read_packets(*input, 0);
    ASSERT_EQ(packets.size(), 12u);

    const tf::Ffmpeg_log_level level(AV_LOG_TRACE);
    // The log has to stand before the packets go through, because the picture type lines checked
    // at the end are written during filtering.
    Captured_log log;
    fx::Bitstream_filter filter;
    ASSERT_TRUE(filter.create_named("parse", "parse_bitstream", ""));
    EXPECT_TRUE(filter.parse_mode());
    // create_named() only selects the mode. The parser also needs the codec and the time base,
    // which arrive here, and filter() fails without them.
    ASSERT_TRUE(filter.attach(context_of(*input->streams[0]), input->streams[0]->time_base));

    // Key flags cleared on the way in: the parser's picture types set them.
    std::vector<bool> keys;
    for (auto& packet : packets)
    {
        packet->flags &= ~AV_PKT_FLAG_KEY;
        const int size = packet->size;
        ASSERT_TRUE(filter.filter(packet));
        EXPECT_EQ(packet->size, size) << "a whole frame comes out whole";
        keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
    }
    // -g 6: frames 0 and 6 (in decoding order) are the intra pictures.
    EXPECT_EQ(keys, (std::vector<bool>{true, false, false, false, false, false, true, false, false, false,
                                       false, false}));
    EXPECT_TRUE(log.contains("FFmpeg: parse: AV_PICTURE_TYPE: I"));
    EXPECT_TRUE(log.contains("FFmpeg: parse: AV_PICTURE_TYPE: P"));
    EXPECT_TRUE(log.contains("FFmpeg: parse: Warning: AV_PICTURE_TYPE_B detected."));
    EXPECT_FALSE(log.mentions("data remaining"));
}

TEST(Bitstream_filter, gives_the_first_of_two_frames_in_one_packet_and_warns_of_the_rest)
{
    const auto input = tf::open_input(tf::clip("h264.h264"));
    ASSERT_TRUE(input);
    auto packets = read_packets(*input, 0);
    ASSERT_GE(packets.size(), 3u);
    // A P frame then a B frame in one packet.
    std::vector<std::uint8_t> joined(packets[1]->data, packets[1]->data + packets[1]->size);
    // The joined packet is packets[1] followed by packets[2], so the first frame ends at byte
    // packets[1]->size. That is the size expected back.
    joined.insert(joined.end(), packets[2]->data, packets[2]->data + packets[2]->size);

    Captured_log log;
    fx::Bitstream_filter filter;
    ASSERT_TRUE(filter.create_named("parse", "parse_bitstream", ""));
    ASSERT_TRUE(filter.attach(context_of(*input->streams[0]), input->streams[0]->time_base));
    // The key frame goes in alone and first. It carries the parameter sets of the elementary
    // stream, and the parser needs them to read the slice headers of the joined frames.
    ASSERT_TRUE(filter.filter(packets[0]));
    auto packet = packet_of(joined);
    ASSERT_TRUE(filter.filter(packet));
    EXPECT_EQ(packet->size, packets[1]->size);
    EXPECT_TRUE(log.contains("FFmpeg: parse: Warning: got frame with data remaining."));
}

TEST(Bitstream_filter, rebases_to_microseconds_or_numbers_packets_from_one)
{
    const auto input = tf::open_input(tf::clip("h264.mp4"));
    ASSERT_TRUE(input);
    const AVRational source = input->streams[0]->time_base;
    auto packets = read_packets(*input, 0);
    ASSERT_GE(packets.size(), 3u);

    fx::Bitstream_filter micro;
    // The argument selects the behaviour. "1000000" converts the stamps to microseconds, while
    // "30" discards them and counts packets in a time base of 1/30.
    ASSERT_TRUE(micro.create_named("rebase", "rebase_timebase", "1000000"));
    ASSERT_TRUE(micro.attach(context_of(*input->streams[0]), source));
    fx::Bitstream_filter counted;
    ASSERT_TRUE(counted.create_named("rebase", "rebase_timebase", "30"));
    auto context = context_of(*input->streams[0]);
    ASSERT_TRUE(counted.attach(context, source));

    std::int64_t number = 0;
    for (auto& packet : packets)
    {
        const std::int64_t pts = packet->pts;
        const std::int64_t dts = packet->dts;
        // Both filters work on the same packet, so the order matters. The microsecond stamps are
        // checked before the counting filter overwrites them; the other way round, this filter
        // would rescale packet numbers.
        ASSERT_TRUE(micro.filter(packet));
        // With a source time base of 1/12800, for example, a pts of 512 would become 512 * 1000000
        // / 12800 = 40000.
        EXPECT_EQ(packet->pts, av_rescale_q(pts, source, AVRational{1, 1000000}));
        EXPECT_EQ(packet->dts, av_rescale_q(dts, source, AVRational{1, 1000000}));
        ASSERT_TRUE(counted.filter(packet));
        // Counting starts at one, so the number is raised before the comparison. Both stamps get
        // the same value, in the order in which packets arrive, whatever distance lay between pts
        // and dts.
        ++number;
        EXPECT_EQ(packet->pts, number);
        EXPECT_EQ(packet->dts, number);
    }
    // The new time base is visible through the caller's own pointer: attach() shares the context
    // and does not work on a copy. Whoever reads the context later sees 1/30, matching the packet
    // numbers.
    EXPECT_EQ(context->time_base.num, 1);
    EXPECT_EQ(context->time_base.den, 30);

    // The extreme values that mark missing stamps pass unchanged.
    fx::Packet_pointer unstamped(av_packet_alloc());
    unstamped->pts = AV_NOPTS_VALUE;
    unstamped->dts = AV_NOPTS_VALUE;
    ASSERT_TRUE(micro.filter(unstamped));
    EXPECT_EQ(unstamped->pts, AV_NOPTS_VALUE);
    EXPECT_EQ(unstamped->dts, AV_NOPTS_VALUE);
}

TEST(Bitstream_filter, refuses_unknown_names_bad_options_and_modes_without_their_set_up)
{
    {
        Captured_log log;
        fx::Bitstream_filter filter;
        EXPECT_FALSE(filter.create_named("bsf", "no_such_filter", ""));
        EXPECT_TRUE(log.contains("FFmpeg: bsf: Could not initiate bitstream filter."));
    }
    for (const char* mode : {"parse_bitstream", "rebase_timebase"})
    {
        SCOPED_TRACE(mode);
        // Each mode's line told whole: a repeated one is only counted.
        fx::close_repeated_ffmpeg_lines();
        Captured_log log;
        fx::Bitstream_filter filter;
        // Creation succeeds with an empty argument and without attach(). The failure comes from
        // filter(), which has to leave the five bytes of the packet in place.
        ASSERT_TRUE(filter.create_named("bsf", mode, ""));
        auto packet = packet_of({0, 0, 0, 1, 0x65});
        EXPECT_FALSE(filter.filter(packet));
        EXPECT_EQ(packet->size, 5);
        EXPECT_TRUE(log.contains("FFmpeg: bsf: Could not apply filter."));
    }
    {
        // An argument that the filter's options do not take.
        const auto input = tf::open_input(tf::clip("h264.mp4"));
        Captured_log log;
        fx::Bitstream_filter filter;
        // The bad value is not noticed here, since the name alone is enough to find the filter.
        // Options are applied in attach(), so that is the call that fails.
        ASSERT_TRUE(filter.create_named("bsf", "remove_extra", "no_such_value"));
        EXPECT_FALSE(filter.attach(context_of(*input->streams[0]), input->streams[0]->time_base));
        EXPECT_TRUE(log.mentions("FFmpeg: bsf: Could not set bitstream filter options."));
    }
}

TEST(Bitstream_filter, runs_named_filters_with_their_options_and_clears_extradata_for_remove_extra)
{
    const auto input = tf::open_input(tf::clip("h264.mp4"));
    ASSERT_TRUE(input);
    auto packets = read_packets(*input, 0);
    ASSERT_FALSE(packets.empty());
    // "all" is the positional value of the filter's first option (freq).
    fx::Bitstream_filter filter;
    ASSERT_TRUE(filter.create_named("bsf", "remove_extra", "all"));
    auto context = context_of(*input->streams[0]);
    ASSERT_GT(context->extradata_size, 0);
    ASSERT_TRUE(filter.attach(context, input->streams[0]->time_base));
    // The bytes are copied out because filter() may give the packet another buffer. This packet
    // comes back unchanged; the effect of remove_extra shows on the attached context, whose
    // extradata is emptied.
    const std::vector<std::uint8_t> bytes(packets[0]->data, packets[0]->data + packets[0]->size);
    ASSERT_TRUE(filter.filter(packets[0]));
    EXPECT_EQ(std::vector<std::uint8_t>(packets[0]->data, packets[0]->data + packets[0]->size), bytes);
    EXPECT_EQ(context->extradata_size, 0);
}

TEST(Bitstream_filter, tells_annexb_packets_by_their_start_code)
{
    // Only the four bytes 0 0 0 1 count as a start code. The third case reads as a length of 2
    // followed by exactly two bytes, and the fourth is refused although 0 0 1 is a valid short
    // start code in Annex B. A packet of three bytes is taken as Annex B without a look at its
    // contents.
    const struct
    {
        std::vector<std::uint8_t> bytes;
        bool annexb;
    } cases[] = {
        {{0, 0, 1}, true},                 // too short to tell
        {{0, 0, 0, 1, 0x67, 0x42}, true},  // start code
        {{0, 0, 0, 2, 0x65, 0x88}, false}, // 4-byte length
        {{0, 0, 1, 0x65, 0x88, 0}, false}, // 3-byte start code
    };
    for (const auto& c : cases)
        EXPECT_EQ(fx::Bitstream_filter::is_annexb(*packet_of(c.bytes)), c.annexb) << c.bytes.size();
}

TEST(Bitstream_filter, lists_its_two_modes_then_every_ffmpeg_filter)
{
    const auto names = fx::Bitstream_filter::filter_names();
    // At least four names are required before the first two are indexed, so a short list ends the
    // test instead of reading past its end. The two modes have fixed places; the other names may
    // stand anywhere.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "parse_bitstream");
    EXPECT_EQ(names[1], "rebase_timebase");
    for (const char* name : {"h264_mp4toannexb", "hevc_mp4toannexb", "null", "remove_extra"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

} // namespace
