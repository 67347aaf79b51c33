// The Media Filter in filter-graph mode against the ffmpeg program on the
// same frames, its stream indices, its guard at set-up and over RPC, and a
// graph without a source.
#include "ffmpeg_fixture.h"

#include "keldo/cmp/prop/property_makers.h"

#include "support/captured_log.h"
#include "support/component_rpc.h"
#include "support/ffmpeg_media.h"
#include "support/raw_video.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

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

} // namespace
