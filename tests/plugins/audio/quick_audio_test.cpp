// QuickMic and QuickSpeaker on SDL's disk audio driver: the captured file in
// whole buffers, split per channel with their stream indices and codec
// description, a refused channel count, restart, and QuickMic into
// QuickSpeaker giving back the file; the speaker's codec choice.
#include "keldo/cmp/component.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Coordinate.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/resident_memory.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;
namespace pbc = keldo::pb::container::v1;

// SDL picks its audio driver when the subsystem starts: before any component.
const bool disk_driver = [] { return setenv("SDL_AUDIODRIVER", "disk", 1) == 0; }();

std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

pbc::BaseType container_of(const cmp::Component::Input_message& message)
{
    return *cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

std::string joined_buffers(const std::vector<cmp::Component::Input_message>& messages)
{
    std::string bytes;
    for (const auto& message : messages)
        bytes += container_of(message).data(0).buffer();
    return bytes;
}

class Quick_audio_test : public ::testing::Test
{
  protected:
    Quick_audio_test()
    {
        EXPECT_TRUE(disk_driver);
        // Half a second of two different tones, S16LE stereo at 44100 Hz.
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i 'aevalsrc=sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=44100:d=0.5' "
            "-f s16le -acodec pcm_s16le '" +
            input_.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        input_bytes_ = file_bytes(input_);
        EXPECT_EQ(input_bytes_.size(), 88200u);
        setenv("SDL_DISKAUDIOFILEIN", input_.c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        unsetenv("SDL_DISKAUDIODELAY");
    }

    std::shared_ptr<cmp::Component> mic(const std::string& demuxing, std::uint32_t channels = 2,
                                        const std::string& stream_index = "0")
    {
        auto component = create_plugin("audio_quickmic", "mic");
        set_value(*component, "_demuxing_", demuxing);
        set_value(*component, "_channels_", channels);
        set_value(*component, "stream_index", stream_index);
        return component;
    }

    Temporary_folder folder_;
    std::filesystem::path input_ = folder_.path() / "in.raw";
    std::filesystem::path output_ = folder_.path() / "out.raw";
    std::string input_bytes_;
};

TEST_F(Quick_audio_test, none_sends_the_captured_file_in_whole_buffers_with_the_codec_description)
{
    auto component = mic("None");
    const auto devices = component->properties().get_property("_audio_device_name_")->valid_values();
    ASSERT_NE(devices, nullptr);
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    const std::size_t whole = input_bytes_.size() / 8192;
    ASSERT_TRUE(wait_until([&] { return outputs.on("ch1").size() > whole; }));
    component->stop_component();
    const auto messages = outputs.on("ch1");
    for (const auto& message : messages)
        ASSERT_EQ(container_of(message).data(0).buffer().size(), 8192u);
    const std::string captured = joined_buffers(messages);
    EXPECT_EQ(captured.substr(0, input_bytes_.size()), input_bytes_);
    EXPECT_EQ(captured.substr(input_bytes_.size(), 100), std::string(100, '\0')) << "silence after the file";

    const auto first = container_of(messages.front());
    EXPECT_EQ(first.sourceid(), "mic");
    ASSERT_EQ(first.coordinates_size(), 1);
    const auto stamp = first.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).stamp();
    const auto& data = first.data(0);
    ASSERT_EQ(data.streamindices_size(), 1);
    EXPECT_EQ(data.streamindices(0), "0");
    ASSERT_EQ(data.coordinates_size(), 2);
    const auto& utc = data.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate);
    const auto& count = data.coordinates(1).GetExtension(pbc::coordinates::Time::coordinate);
    EXPECT_EQ(utc.stamp(), stamp);
    EXPECT_EQ(utc.format(), pbc::coordinates::Time::UtcEpoch);
    EXPECT_EQ(count.stamp(), 0u);
    EXPECT_EQ(count.format(), pbc::coordinates::Time::Count);
    EXPECT_EQ(pb::container::media_codec_id_of_data(first, 0), 65536);
    const auto audio = pb::container::audio_codec_properties_of_data(first, 0);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->samplerate(), 44100u);
    EXPECT_EQ(audio->channels(), 2u);
    EXPECT_FALSE(audio->has_sampleformat());
}

TEST_F(Quick_audio_test, mono_sends_each_channel_on_its_output_with_its_stream_index)
{
    auto component = mic("Mono", 2, "5,6");
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    const std::size_t whole = input_bytes_.size() / 8192;
    ASSERT_TRUE(wait_until([&] { return outputs.on("ch2").size() > whole; }));
    component->stop_component();
    std::string left;
    std::string right;
    for (std::size_t i = 0; i + 4 <= input_bytes_.size(); i += 4)
    {
        left += input_bytes_.substr(i, 2);
        right += input_bytes_.substr(i + 2, 2);
    }
    struct Expected
    {
        const char* key;
        const std::string& samples;
        const char* stream_index;
    };
    for (const Expected& e : {Expected{"ch1", left, "5"}, Expected{"ch2", right, "6"}})
    {
        SCOPED_TRACE(e.key);
        const auto messages = outputs.on(e.key);
        EXPECT_EQ(joined_buffers(messages).substr(0, e.samples.size()), e.samples);
        const auto first = container_of(messages.front());
        EXPECT_EQ(first.data(0).buffer().size(), 4096u);
        EXPECT_EQ(first.data(0).streamindices(0), e.stream_index);
        EXPECT_EQ(pb::container::audio_codec_properties_of_data(first, 0)->channels(), 1u);
    }
    EXPECT_TRUE(outputs.on("ch3").empty());
}

TEST_F(Quick_audio_test, a_channel_count_beyond_the_four_outputs_is_refused)
{
    Captured_log log;
    auto component = mic("Mono", 6);
    EXPECT_FALSE(component->initialize_component({}));
    EXPECT_TRUE(
        log.contains("QuickMic 'mic': The channel count 6 gives 6 outputs; at most 4 are available."));
    auto stereo = mic("Stereo", 8);
    EXPECT_TRUE(stereo->initialize_component({})) << "four pairs fit";
}

TEST_F(Quick_audio_test, stop_and_start_capture_again)
{
    auto component = mic("None");
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        outputs.clear();
        ASSERT_TRUE(component->start_component());
        ASSERT_TRUE(wait_until([&] { return outputs.on("ch1").size() >= 2; }));
        component->stop_component();
        EXPECT_EQ(joined_buffers(outputs.on("ch1")).substr(0, 8192), input_bytes_.substr(0, 8192))
            << "the device reads the file from its start";
    }
}

std::shared_ptr<pbc::BaseType> audio_message(std::int32_t codec_id, const std::string& bytes,
                                             bool with_channels = true)
{
    auto container = std::make_shared<pbc::BaseType>();
    auto& data = *container->add_data();
    data.set_buffer(bytes);
    auto audio = pb::container::Media_message_builder(data).audio().codec_id(codec_id).sample_rate(44100);
    if (with_channels)
        audio.channels(2);
    return container;
}

TEST_F(Quick_audio_test, quick_mic_into_quick_speaker_plays_the_file)
{
    auto speaker = create_plugin("audio_quickspeaker", "speaker");
    ASSERT_TRUE(speaker->initialize_component({}));
    ASSERT_TRUE(speaker->start_component());
    // The speaker's device is opened first and paced a little slower than
    // the capture, so that it never runs dry in the middle of the stream.
    setenv("SDL_DISKAUDIODELAY", "60", 1);
    ASSERT_TRUE(speaker->receive("in", base_type_message(audio_message(65536, std::string(8192, '\0'))),
                                 cmp::Delivery_record{}));
    unsetenv("SDL_DISKAUDIODELAY");

    auto component = mic("None");
    const auto forward =
        component->connect_output("ch1", [&](const cmp::Component::Input_message& message, const std::string&)
                                  { speaker->receive("in", message, cmp::Delivery_record{}); });
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    ASSERT_TRUE(wait_until([&] { return outputs.on("ch1").size() > input_bytes_.size() / 8192 + 1; }));
    component->stop_component();
    std::this_thread::sleep_for(800ms);
    speaker->stop_component();

    std::string played = file_bytes(output_);
    std::size_t silent = 0;
    while (silent + 8192 <= played.size() && played.compare(silent, 8192, std::string(8192, '\0')) == 0)
        silent += 8192;
    played.erase(0, silent);
    ASSERT_GE(played.size(), input_bytes_.size());
    EXPECT_EQ(played.substr(0, input_bytes_.size()), input_bytes_);
}

TEST_F(Quick_audio_test, the_speaker_plays_the_first_stream_of_the_format_table)
{
    auto speaker = create_plugin("audio_quickspeaker", "speaker");
    ASSERT_TRUE(speaker->initialize_component({}));
    ASSERT_TRUE(speaker->start_component());
    std::string samples;
    for (int i = 0; i < 4096; ++i)
        samples += static_cast<char>(0x80 + i * 7 % 127);
    for (const auto& container : {audio_message(65544, std::string(1000, 'x')), // S32LE: not in the table
                                  audio_message(65546, std::string(1000, 'y'), false), // no channel count
                                  audio_message(65546, samples),                 // plays as AUDIO_S32LSB
                                  audio_message(65536, std::string(1000, 'z'))}) // another codec: dropped
        ASSERT_TRUE(speaker->receive("in", base_type_message(container), cmp::Delivery_record{}));
    Captured_log log;
    EXPECT_FALSE(
        speaker->receive("in", std::make_shared<Mistyped_base_type_message>(), cmp::Delivery_record{}));
    EXPECT_TRUE(log.mentions("Downcast failed."));
    std::this_thread::sleep_for(300ms);
    speaker->stop_component();
    const std::string played = file_bytes(output_);
    EXPECT_NE(played.find(samples), std::string::npos);
    EXPECT_EQ(played.find('x'), std::string::npos);
    EXPECT_EQ(played.find('y'), std::string::npos);
    EXPECT_EQ(played.find('z'), std::string::npos);
}

// The pool bounds the number of blocks, not their size: blocks of 1 MB
// arriving faster than they play keep only the newest few seconds of audio
// (3 s unless set), and the oldest are dropped with a Warning.
TEST_F(Quick_audio_test, the_speaker_keeps_only_its_queue_limit_of_audio_from_big_blocks)
{
    Captured_log log(keldo::log::Severity::Warning);
    auto speaker = create_plugin("audio_quickspeaker", "speaker");
    ASSERT_TRUE(speaker->initialize_component({}));
    ASSERT_TRUE(speaker->start_component());
    const std::string megabyte(1024 * 1024, 'm');
    const std::size_t before = resident_bytes();
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(speaker->receive("in", base_type_message(audio_message(65536, megabyte)),
                                     cmp::Delivery_record{}));
    const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
    speaker->stop_component();
    // Three seconds of 16-bit stereo at 44100 Hz are 529,200 bytes; one
    // block of the newest always stays, and the pool keeps twice the limit.
    if (keldo::test::resident_memory_tells)
    {
        EXPECT_LT(grown, 4u * 1024 * 1024 + 48u * 1024 * 1024);
    }
    EXPECT_TRUE(log.mentions("block(s) of audio dropped: more than 3000 ms waited to be played"))
        << testing::PrintToString(log.messages());
}

} // namespace
} // namespace keldo::test
