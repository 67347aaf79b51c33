// The Media Filter in filter-graph mode against the ffmpeg program on the
// same frames, its stream indices, its guard at set-up and over RPC, and a
// graph without a source, set-up failures and malformed descriptions, and
// the bitstream mode.
#include "ffmpeg_fixture.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/ffmpeg/bitstream_filter.h"
#include "keldo/ext/ffmpeg/message_conversions.h"

#include "support/captured_log.h"
#include "support/component/component_rpc.h"
#include "support/data/ffmpeg_media.h"
#include "support/data/raw_video.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
using namespace keldo::test::ffmpeg;
using keldo::test::Captured_log;
using keldo::test::Temporary_folder;

// An rgb24 picture with a pattern, as ffmpeg's raw input gets it too.
std::string pattern(std::uint32_t width, std::uint32_t height)
{
    std::string bytes(std::size_t{width} * height * 3, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 % 241);
    return bytes;
}

std::shared_ptr<pbc::BaseType> picture(std::uint32_t width, std::uint32_t height, const std::string& bytes,
                                       const std::string& stream_index = "1")
{
    auto message = std::make_shared<pbc::BaseType>();
    auto& item = *message->add_data();
    keldo::test::set_raw_video(item, pbd::VideoCodecProperties::PIX_FMT_RGB24, width, height);
    item.set_buffer(bytes);
    item.add_streamindices(stream_index);
    return message;
}

// ffmpeg's output of the video filter chain on the raw rgb24 picture.
std::string ffmpeg_video(const Temporary_folder& folder, std::uint32_t width, std::uint32_t height,
                         const std::string& bytes, const std::string& chain)
{
    const auto input = folder.path() / "in.rgb";
    std::ofstream(input, std::ios::binary) << bytes;
    return command_bytes("ffmpeg -v error -f rawvideo -pix_fmt rgb24 -s " + std::to_string(width) + "x" +
                         std::to_string(height) + " -i " + input.string() + " -vf '" + chain +
                         "' -f rawvideo -pix_fmt rgb24 -");
}

// Interleaved float samples with a pattern of the seed.
std::string samples(std::uint32_t channels, std::uint32_t count, int seed)
{
    std::vector<float> values(std::size_t{channels} * count);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] =
            static_cast<float>(((i * 37 + static_cast<std::size_t>(seed) * 101) % 2001) / 1000.0 - 1.0);
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

std::shared_ptr<pbc::BaseType> sound(std::uint32_t channels, const std::string& bytes,
                                     const std::string& stream_index)
{
    auto message = std::make_shared<pbc::BaseType>();
    auto& item = *message->add_data();
    auto* codec = item.mutable_metadata()->mutable_codec();
    codec->set_majortype(pbd::Codec::MEDIA);
    codec->set_mediacodec(pbd::Codec::AUDIO);
    media_of(item).set_codecid(pbd::MediaCodecProperties::CODEC_ID_PCM_F32LE);
    auto& audio = *media_of(item).MutableExtension(pbd::AudioCodecProperties::AudioProperties);
    audio.set_channels(channels);
    audio.set_samplerate(48000);
    audio.set_sampleformat(pbd::AudioCodecProperties::SAMPLE_FMT_FLT);
    item.set_buffer(bytes);
    item.add_streamindices(stream_index);
    return message;
}

// ffmpeg's packed float output of the filter graph over the stereo inputs.
std::string ffmpeg_audio(const Temporary_folder& folder, const std::vector<std::string>& inputs,
                         const std::string& graph)
{
    std::string command = "ffmpeg -v error";
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const auto path = folder.path() / ("in" + std::to_string(i) + ".f32");
        std::ofstream(path, std::ios::binary) << inputs[i];
        command += " -f f32le -ar 48000 -ac 2 -i " + path.string();
    }
    return command_bytes(command + " -filter_complex '" + graph + "' -f f32le -");
}

class Filter : public Connected_component
{
  public:
    Filter(const std::string& filter, const std::string& args)
        : Connected_component(filter_type, {"input"}, {{"filter_id", filter}, {"args_id", args}})
    {
    }
    bool receive(std::shared_ptr<pbc::BaseType> message)
    {
        return Connected_component::receive("input", message);
    }
    std::vector<const pbc::BaseType*> sent() const
    {
        kept_ = outputs->on("output");
        std::vector<const pbc::BaseType*> containers;
        for (const auto& message : kept_)
            containers.push_back(&keldo::test::container_of(message));
        return containers;
    }

  private:
    mutable std::vector<keldo::cmp::Component::Input_message> kept_;
};

TEST(Media_filter, draws_the_grid_as_ffmpeg_does_without_writing_into_the_input)
{
    Temporary_folder folder;
    const std::string bytes = pattern(1920, 1080);
    const auto message = picture(1920, 1080, bytes);
    Filter filter("video_draw_grid", "");
    ASSERT_TRUE(filter.started);
    ASSERT_TRUE(filter.receive(message));
    const auto sent = filter.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto& out = sent[0]->data(0);
    EXPECT_EQ(video_of(out).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_RGB24);
    const auto reference = ffmpeg_video(
        folder, 1920, 1080, bytes, "drawgrid=width=240:height=135:thickness=2:color=white@0.7,format=rgb24");
    ASSERT_EQ(reference.size(), bytes.size());
    EXPECT_TRUE(out.buffer() == reference);
    EXPECT_FALSE(out.buffer() == bytes);
    EXPECT_TRUE(message->data(0).buffer() == bytes);
}

TEST(Media_filter, numbers_the_frames_of_one_input_from_its_stream_index)
{
    // tpad clones the first frame once: one input frame gives two.
    Filter filter("filter_graph", "tpad;start=1:start_mode=clone");
    ASSERT_TRUE(filter.started);
    ASSERT_TRUE(filter.receive(picture(64, 48, pattern(64, 48), "7")));
    const auto sent = filter.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->data(0).streamindices(0), "7");
    EXPECT_EQ(sent[1]->data(0).streamindices(0), "8");
}

// The filters read every frame by the sizes their graph was set up with: a
// stream that changes its size (smaller, larger, back) gets a graph set up
// for the new size, at most once a second, and each picture sent on is
// ffmpeg's own for that picture; a picture of another size meanwhile is
// refused, never read past its end.
TEST(Media_filter, a_picture_of_another_size_is_filtered_by_a_graph_of_its_size_or_refused)
{
    Temporary_folder folder;
    Captured_log log;
    Filter filter("filter_graph", "hflip;");
    ASSERT_TRUE(filter.started);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1920, 1080}, {16, 8}, {1920, 1080}};
    std::size_t expected = 0;
    for (std::size_t i = 0; i < std::size(sizes); ++i)
    {
        const auto [width, height] = sizes[i];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        if (i > 0)
        {
            // Within the second of the last set-up: refused.
            filter.receive(picture(width, height, pattern(width, height)));
            ASSERT_EQ(filter.sent().size(), expected);
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
        const std::string bytes = pattern(width, height);
        ASSERT_TRUE(filter.receive(picture(width, height, bytes)));
        const auto sent = filter.sent();
        ASSERT_EQ(sent.size(), ++expected);
        const auto& out = sent.back()->data(0);
        EXPECT_EQ(video_of(out).width(), width);
        EXPECT_EQ(video_of(out).height(), height);
        EXPECT_TRUE(out.buffer() == ffmpeg_video(folder, width, height, bytes, "hflip,format=rgb24"));
    }
    EXPECT_TRUE(log.mentions("The input's frame properties changed")) << log_text(log);
    EXPECT_TRUE(log.mentions("A frame whose properties differ from the graph's input was refused.")) << log_text(log);
}

TEST(Media_filter, refuses_a_graph_that_reaches_outside_the_frames)
{
    Captured_log log;
    Filter filter("filter_graph", "movie;/etc/passwd");
    ASSERT_TRUE(filter.started);
    EXPECT_FALSE(filter.receive(picture(64, 48, pattern(64, 48))));
    EXPECT_TRUE(filter.sent().empty());
    EXPECT_TRUE(log.mentions("movie")) << log_text(log);

    Filter rpc("filter_graph", "hflip;");
    for (const std::string args : {"sendcmd;f=cmds.txt", "zmq;", "ladspa;file=amp", "movie;x.mp4"})
    {
        const auto answer = keldo::test::component_rpc(*rpc.component, "set", {"args_id", args});
        EXPECT_GE(answer.errors_size(), 1) << args;
        EXPECT_EQ(keldo::cmp::prop::read_string(rpc.component->properties(), "args_id"), "hflip;") << args;
    }
    const auto accepted = keldo::test::component_rpc(*rpc.component, "set", {"args_id", "vflip;"});
    EXPECT_EQ(accepted.errors_size(), 0);
    EXPECT_EQ(keldo::cmp::prop::read_string(rpc.component->properties(), "args_id"), "vflip;");
}

TEST(Media_filter, sends_no_frame_into_a_graph_without_a_source)
{
    Captured_log log;
    // Nothing connected: no connection information for the input.
    keldo::test::Running_component filter(ffmpeg_factory(), filter_type,
                                          {{"args_id", std::string("hflip;")}});
    ASSERT_TRUE(filter.started);
    EXPECT_FALSE(filter.receive(safe_message(picture(64, 48, pattern(64, 48)))));
    EXPECT_TRUE(filter.outputs->on("output").empty());
    EXPECT_TRUE(log.mentions("no source")) << log_text(log);
}

TEST(Media_filter, processes_audio_as_ffmpeg_does)
{
    Temporary_folder folder;
    const std::string stereo = samples(2, 1024, 1);
    const struct
    {
        const char* filter;
        const char* args;
        const char* reference;
    } cases[] = {
        {"audio_volume", "0.5", "volume=0.5,aformat=sample_fmts=flt"},
        {"stereo_extract_left", "", "pan=mono|c0=c0,aformat=sample_fmts=flt"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.filter);
        Filter filter(c.filter, c.args);
        ASSERT_TRUE(filter.started);
        ASSERT_TRUE(filter.receive(sound(2, stereo, "1")));
        const auto sent = filter.sent();
        ASSERT_EQ(sent.size(), 1u);
        const auto reference = ffmpeg_audio(folder, {stereo}, c.reference);
        ASSERT_FALSE(reference.empty());
        EXPECT_TRUE(sent[0]->data(0).buffer() == reference);
    }
}

TEST(Media_filter, splits_stereo_into_one_message_per_channel)
{
    Temporary_folder folder;
    const std::string stereo = samples(2, 1024, 2);
    Filter filter("audio_channel_split", "");
    ASSERT_TRUE(filter.started);
    ASSERT_TRUE(filter.receive(sound(2, stereo, "3")));
    const auto sent = filter.sent();
    ASSERT_EQ(sent.size(), 2u);
    const std::string channels[] = {ffmpeg_audio(folder, {stereo}, "pan=mono|c0=c0,aformat=sample_fmts=flt"),
                                    ffmpeg_audio(folder, {stereo}, "pan=mono|c0=c1,aformat=sample_fmts=flt")};
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(sent[i]->data(0).streamindices(0), std::to_string(3 + i));
        EXPECT_EQ(audio_of(sent[i]->data(0)).channels(), 1u);
        EXPECT_TRUE(sent[i]->data(0).buffer() == channels[i]) << i;
    }
}

TEST(Media_filter, merges_three_inputs_by_their_stream_indices)
{
    Temporary_folder folder;
    ffmpeg_factory(); // loading the extension sets FFmpeg's log level
    Ffmpeg_log_level verbose(AV_LOG_VERBOSE);
    Captured_log log;
    const std::string inputs[] = {samples(2, 1024, 3), samples(2, 1024, 4), samples(2, 1024, 5)};
    // Three upstream components, each connected to "input".
    const auto component = ffmpeg_factory().create_component(filter_type, nullptr);
    component->properties().get_property("instance_id")->set_value(std::string("under_test"));
    component->properties().get_property("filter_id")->set_value(std::string("audio_channel_merge"));
    keldo::test::Connection_table table;
    for (const char* name : {"a", "b", "c"})
    {
        auto upstream = ffmpeg_factory().create_component(encoder_type, nullptr);
        upstream->properties().get_property("instance_id")->set_value(std::string(name));
        table.connect(upstream, "output", component, "input");
    }
    keldo::test::Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component(table.context()));
    ASSERT_TRUE(component->start_component());
    struct Filter
    {
        keldo::cmp::Component& component;
        keldo::test::Component_outputs& outputs;
        bool receive(std::shared_ptr<pbc::BaseType> message)
        {
            return component.receive("input", safe_message(std::move(message)),
                                     keldo::cmp::Delivery_record{"a"});
        }
        std::vector<const pbc::BaseType*> sent()
        {
            kept = outputs.on("output");
            std::vector<const pbc::BaseType*> containers;
            for (const auto& message : kept)
                containers.push_back(&keldo::test::container_of(message));
            return containers;
        }
        std::vector<keldo::cmp::Component::Input_message> kept;
    } filter{*component, outputs, {}};
    // Index 1 and 2 go into the second and third source, 5 (past the
    // sources) into the first.
    ASSERT_TRUE(filter.receive(sound(2, inputs[1], "1")));
    ASSERT_TRUE(filter.receive(sound(2, inputs[2], "2")));
    EXPECT_TRUE(filter.sent().empty());
    ASSERT_TRUE(filter.receive(sound(2, inputs[0], "5")));
    EXPECT_TRUE(log.mentions("Stream index greater than source index, defaulting to 0.")) << log_text(log);
    const auto sent = filter.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->data(0).streamindices(0), "5");
    EXPECT_EQ(audio_of(sent[0]->data(0)).channels(), 6u);
    const auto reference = ffmpeg_audio(folder, {inputs[0], inputs[1], inputs[2]},
                                        "[0][1][2]amerge=inputs=3,aformat=sample_fmts=flt");
    EXPECT_TRUE(sent[0]->data(0).buffer() == reference);
}

TEST(Media_filter, runs_ffmpegs_bitstream_filters_by_name)
{
    Filter filter("h264_mp4toannexb", "");
    ASSERT_TRUE(filter.started);
    const auto messages = packet_messages(clip("h264.mp4"));
    ASSERT_EQ(messages.size(), 12u);
    ASSERT_FALSE(keldo::ext::ffmpeg::Bitstream_filter::is_annexb(
        *keldo::ext::ffmpeg::message_to_packet(*messages[0], 0)));
    for (const auto& message : messages)
        EXPECT_TRUE(filter.receive(message));
    const auto sent = filter.sent();
    ASSERT_EQ(sent.size(), messages.size());
    for (const auto* message : sent)
        EXPECT_TRUE(keldo::ext::ffmpeg::Bitstream_filter::is_annexb(
            *keldo::ext::ffmpeg::message_to_packet(*message, 0)));
}

TEST(Media_filter, rebases_the_time_base_once_the_frame_rate_is_known)
{
    Filter filter("rebase_timebase", "");
    ASSERT_TRUE(filter.started);
    const auto messages = packet_messages(clip("long.mp4"), 40);
    ASSERT_EQ(messages.size(), 40u);
    for (const auto& message : messages)
        EXPECT_TRUE(filter.receive(message));
    // 30 stamps make the first estimate. The first packet's stamp is 0,
    // which marks no stamp: the first 30 messages are dropped.
    const auto sent = filter.sent();
    ASSERT_EQ(sent.size(), 10u);
    // Numbered in the rounded rate: one frame per 1/25 s.
    const auto& time_base = sent[0]->data(0).metadata().timebase();
    EXPECT_EQ(time_base.numerator(), 1u);
    EXPECT_EQ(time_base.denominator(), 25u);
}

} // namespace

// The set-up is tried again with every message (30 a second from a camera):
// its failure is told once with its reasons, the repeats are counted, and a
// closing line tells how many messages it refused.
TEST(Media_filter, fails_set_up_of_a_graph_ffmpeg_cannot_build_and_retries_with_the_next_message)
{
    const struct
    {
        const char* args;
        const char* error;
    } cases[] = {
        {"nosuchfilter;", "Filter 'nosuchfilter' is not known."},
        {"hflip;nosuchoption=1", "Could not initialize filter: hflip;nosuchoption=1"},
        // A video filter feeding an audio filter.
        {"hflip;&volume;0.5", "Could not link filters"},
        // A stored description that the guard refuses.
        {"movie;/etc/passwd", "Filter 'movie' is refused"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        Captured_log log;
        {
            Filter filter("filter_graph", c.args);
            ASSERT_TRUE(filter.started);
            for (int attempt = 0; attempt < 30; ++attempt)
                EXPECT_FALSE(filter.receive(picture(64, 48, pattern(64, 48))));
            EXPECT_TRUE(filter.sent().empty());
        }
        const auto messages = log.messages();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& m) { return m.find(c.error) != std::string::npos; }),
                  1)
            << log_text(log);
        EXPECT_TRUE(log.contains(
            "Media Filter 'under_test': The filter could not be set up for 30 message(s) in all."))
            << log_text(log);
        EXPECT_LT(messages.size(), 10u) << log_text(log);
    }
    // A set-up that fails once and then succeeds goes on filtering.
    Filter filter("filter_graph", "hflip;");
    EXPECT_TRUE(filter.receive(picture(64, 48, pattern(64, 48))));
}

// A graph holds no more than a pipeline's pictures: a loop beyond a few
// seconds of frames is refused by its option, a size that an expression
// gives (6400x4800 times 1.6 by 2.2 is beyond 100 Mpixel) when the graph
// is configured, before any such picture is made; nothing is sent.
TEST(Media_filter, refuses_graphs_that_would_hold_more_than_the_pipelines_pictures)
{
    const struct
    {
        const char* args;
        const char* error;
    } cases[] = {
        {"loop;loop=-1:size=32767", "Option 'size' of filter 'loop' is refused"},
        {"scale;w=iw*160:h=ih*220", "Filter 'scale' makes pictures of 10240x10560"},
        // Held frames count by the pictures they are given: 300 of 3968x3984.
        {"scale;w=iw*62:h=ih*83&loop;loop=-1:size=300",
         "Filter 'loop' is refused: it holds up to 300 pictures"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        Captured_log log;
        Filter filter("filter_graph", c.args);
        ASSERT_TRUE(filter.started);
        EXPECT_FALSE(filter.receive(picture(64, 48, pattern(64, 48))));
        EXPECT_TRUE(filter.sent().empty());
        EXPECT_TRUE(log.mentions(c.error)) << log_text(log);
    }
}

TEST(Media_filter, drops_malformed_pieces_of_its_description)
{
    Temporary_folder folder;
    const std::string bytes = pattern(64, 48);
    Filter filter("filter_graph", "garbage&hflip;&a;b;c&");
    ASSERT_TRUE(filter.started);
    ASSERT_TRUE(filter.receive(picture(64, 48, bytes)));
    const auto sent = filter.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0]->data(0).buffer() == ffmpeg_video(folder, 64, 48, bytes, "hflip,format=rgb24"));
}

TEST(Media_filter, sets_key_flags_from_the_parsed_pictures)
{
    Filter filter("parse_bitstream", "");
    ASSERT_TRUE(filter.started);
    const auto messages = packet_messages(clip("h264.h264"));
    ASSERT_EQ(messages.size(), 12u);
    for (const auto& message : messages)
    {
        media_of(*message->mutable_data(0))
            .MutableExtension(pbd::VideoCodecProperties::VideoProperties)
            ->set_iskeyframe(false);
        EXPECT_TRUE(filter.receive(message));
    }
    std::vector<bool> keys;
    for (const auto* message : filter.sent())
        keys.push_back(video_of(message->data(0)).iskeyframe());
    // Encoded with a key frame every 6 pictures.
    EXPECT_EQ(keys, (std::vector<bool>{true, false, false, false, false, false, true, false, false, false,
                                       false, false}));
}

TEST(Media_filter, fails_each_packet_of_a_codec_without_a_decoder_in_bitstream_mode)
{
    Filter filter("h264_mp4toannexb", "");
    ASSERT_TRUE(filter.started);
    auto messages = packet_messages(clip("h264.mp4"), 3);
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& message : messages)
    {
        // FFmpeg can encode this codec but not decode it.
        media_of(*message->mutable_data(0)).set_codecid(pbd::MediaCodecProperties::CODEC_ID_A64_MULTI);
        EXPECT_FALSE(filter.receive(message));
    }
    EXPECT_TRUE(filter.sent().empty());
}
