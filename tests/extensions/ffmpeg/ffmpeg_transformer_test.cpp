// The FFmpeg transformer as the presentation layer loads it: its entry and
// settings, decoding from the first key frame, the pixel-format conversion,
// the software fallback and the kind of item it emits.
#include "ffmpeg_fixture.h"

#include "support/captured_log.h"
#include "support/component/transformer_harness.h"
#include "support/data/ffmpeg_media.h"
#include "support/data/json_tree.h"

#include <gtest/gtest.h>

namespace
{
using namespace keldo::test::ffmpeg;
using keldo::test::Captured_log;
using keldo::test::Transformer_harness;
using keldo::tsf::Data;
using keldo::tsf::Description;

// The harness creates the transformer by this name, the registration must carry it, and the log
// lines the tests search for begin with it, so all three have to stay the same text.
const std::string transformer_name = "keldo::xtn::ffmpeg::ffmpeg_transformer";

// Splices further settings in behind the enabled flag. The comma is added only when there are
// pairs, as a trailing one would break the JSON: "" gives {"enabled": true}, and "device": "cuda"
// gives {"enabled": true, "device": "cuda"}.
std::string settings_with(const std::string& pairs)
{
    return R"({"enabled": true)" + std::string(pairs.empty() ? "" : ", ") + pairs + "}";
}

TEST(Ffmpeg_transformer, registers_its_entry_with_the_priority_and_format_of_its_settings)
{
    // A priority that is not a number counts as if it were absent: "five" ends at the same 999 as
    // no setting at all, and the entry is still registered.
    const struct
    {
        std::string settings;
        int priority;
        // Compared as text, because the description is read back as strings; the format setting
        // moves it from "0" to "2".
        const char* pixel;
    } cases[] = {
        {"", 999, "0"},
        {R"("transformer": {"priority": "5"})", 5, "0"},
        {R"("transformer": {"priority": "five"})", 999, "0"},
        {R"("transformer": {"format": "rgb24"})", 999, "2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.settings);
        Transformer_harness harness({{"ffmpeg", settings_with(c.settings)}});
        const auto& registrations = harness.manager().registrations();
        // An assertion that ends the test, since the first registration is read right below.
        ASSERT_EQ(registrations.size(), 1u);
        const auto& entry = registrations[0];
        EXPECT_EQ(entry.name, transformer_name);
        EXPECT_EQ(entry.priority, c.priority);
        ASSERT_EQ(entry.input_descriptions.size(), 1u);
        EXPECT_EQ(entry.input_descriptions[0].get<std::string>("transport"), "1");
        ASSERT_EQ(entry.output_descriptions.size(), 2u);
        // The two outputs differ in their transport alone, "0" first and "1" second, so the index
        // doubles as the expected value and the order is checked too.
        for (std::size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(entry.output_descriptions[i].get<std::string>("transport"), std::to_string(i));
            const auto& data = entry.output_descriptions[i].get_child("data").front().second;
            EXPECT_EQ(data.get<std::string>("media"), "2");
            EXPECT_EQ(data.get<std::string>("codec"), "14");
            EXPECT_EQ(data.get<std::string>("pixel"), c.pixel);
        }
    }
}

// What an emitted item says; the items themselves are the extension's and
// do not outlive it.
struct Emitted
{
    Data::Type type;
    // 0 for an item of type Message_data, -1 for a whole Message.
    std::int32_t index;
    pbd::VideoCodecProperties::PixelFormatType pixel;
    std::uint32_t width;
};

struct Decoded
{
    std::vector<Emitted> emitted;
    std::string log;
};

// The h264 clip's packets pushed as items, from the given packet on, into a
// transformer of the settings configured for the output description.
Decoded decode(const std::string& settings, const Description& output, std::size_t first = 0)
{
    // Declared ahead of the harness so that lines logged while the extension loads and the
    // transformer is configured are caught as well.
    Captured_log log;
    Transformer_harness harness({{"ffmpeg", settings_with(settings)}});
    const auto transformer = harness.create(transformer_name);
    Decoded decoded;
    // Connected before the first push so that no item is missed. The values are copied out inside
    // the callback, which leaves nothing of the item in the result.
    transformer->output().connect(
        [&](const std::shared_ptr<Data>& data)
        {
            const auto container = data->read();
            const auto& video = video_of(container->data(0));
            decoded.emitted.push_back({data->type, data->index, video.pixelformat(), video.width()});
        });
    // The same transport as in the registered input description; the output description is what
    // the tests vary.
    Description input;
    input.put("transport", "1");
    EXPECT_TRUE(transformer->configure(input, output));
    const auto messages = packet_messages(clip("h264.mp4"));
    // Packets before the given one never reach the transformer, which looks to it like joining a
    // running stream.
    for (std::size_t i = first; i < messages.size(); ++i)
        transformer->push(
            keldo::tsf::make_message_data_item(std::make_shared<keldo::tsf::Data_container>(messages[i]), 0));
    // Read straight after the last push, without a wait or a flush: frames the decoder still holds
    // at that point are not in the result.
    decoded.log = log_text(log);
    return decoded;
}

TEST(Ffmpeg_transformer, decodes_and_converts_to_its_format)
{
    // The conversion needs both a differing format and automatic conversion: with the latter set
    // to "false", rgb24 is asked for but yuv420p comes out and no line is logged. The cuda case
    // expects frames all the same, since the software decoder takes over.
    const struct
    {
        std::string settings;
        pbd::VideoCodecProperties::PixelFormatType pixel;
        bool conversion_line;
        bool fallback_line;
    } cases[] = {
        {"", pbd::VideoCodecProperties::PIX_FMT_YUV420P, false, false},
        {R"("transformer": {"format": "rgb24"})", pbd::VideoCodecProperties::PIX_FMT_RGB24, true, false},
        {R"("transformer": {"format": "rgb24", "auto_conversion": "false"})",
         pbd::VideoCodecProperties::PIX_FMT_YUV420P, false, false},
        {R"("device": "cuda")", pbd::VideoCodecProperties::PIX_FMT_YUV420P, false, true},
    };
    Description output;
    // Transport "1" asks for Message_data items with index 0; the next test asks for "0" and gets
    // whole messages.
    output.put("transport", "1");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.settings);
        const auto decoded = decode(c.settings, output);
        // 12 packets; the decoder holds some back for its B-frames.
        ASSERT_GE(decoded.emitted.size(), 8u) << decoded.log;
        for (const auto& item : decoded.emitted)
        {
            EXPECT_EQ(item.type, Data::Type::Message_data);
            EXPECT_EQ(item.index, 0);
            EXPECT_EQ(item.pixel, c.pixel);
            EXPECT_EQ(item.width, 320u);
        }
        // Comparing the search result with the flag checks both ways: the line has to be there
        // when expected and must be missing otherwise.
        EXPECT_EQ(decoded.log.find(transformer_name + ": conversion required; yuv420p to rgb24.") !=
                      std::string::npos,
                  c.conversion_line)
            << decoded.log;
        EXPECT_EQ(
            decoded.log.find(transformer_name + ": could not create hw decoder, trying software decoder.") !=
                std::string::npos,
            c.fallback_line)
            << decoded.log;
    }
}

TEST(Ffmpeg_transformer, starts_at_the_first_key_frame_and_emits_the_item_kind_asked_for)
{
    Description as_message;
    as_message.put("transport", "0");
    // The first packet is the only key frame before the sixth: from the
    // second on, five are dropped until the key frame of packet 6.
    const auto late = decode("", as_message, 1);
    // The baseline for the late start. Of the 12 packets, starting at index 1 and dropping five
    // leaves indexes 6 to 11, six packets; the decoder holds some of them back, hence the lower
    // bound of three.
    const auto whole = decode("", as_message, 0);
    EXPECT_LT(late.emitted.size(), whole.emitted.size());
    EXPECT_GE(late.emitted.size(), 3u);
    for (const auto& item : whole.emitted)
    {
        EXPECT_EQ(item.type, Data::Type::Message);
        EXPECT_EQ(item.index, -1);
    }
    // Neither the input nor the output names a transport: nothing is emitted.
    Captured_log log;
    Transformer_harness harness({{"ffmpeg", settings_with("")}});
    const auto transformer = harness.create(transformer_name);
    std::size_t emitted = 0;
    transformer->output().connect([&](const std::shared_ptr<Data>&) { ++emitted; });
    // Configuring succeeds even with two empty descriptions; the missing transport shows only in
    // that the pushes below yield no items.
    ASSERT_TRUE(transformer->configure(Description(), Description()));
    for (const auto& message : packet_messages(clip("h264.mp4")))
        transformer->push(
            keldo::tsf::make_message_data_item(std::make_shared<keldo::tsf::Data_container>(message), 0));
    EXPECT_EQ(emitted, 0u);
}

} // namespace
