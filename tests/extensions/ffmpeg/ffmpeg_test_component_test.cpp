// The Media Test Source running on its own: its four lavfi generators at
// real-time pace, brought to packed RGB or packed float, with their counts,
// the stream identifier as given, and the Source limited to its presets.
#include "ffmpeg_fixture.h"

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_value_list.h"

#include "support/data/ffmpeg_media.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using namespace keldo::test::ffmpeg;
using keldo::test::wait_until;

// Yields the first Count stamp of an item, or 0 when it carries none. The tests expect counts from
// 1 upward, so an item without a stamp fails the comparison instead of passing unnoticed.
std::uint64_t count_of(const pbd::Data& item)
{
    const auto counts = stamps(item.coordinates(), Time::Count);
    return counts.empty() ? 0 : counts.front();
}

TEST(Media_test_source, gives_rgb24_pictures_at_thirty_a_second_counted_from_one)
{
    // The comma does not split the identifier: "4,5" has to come back below as a single stream
    // index entry, unchanged.
    Running_component source(test_source_type, {{"stream_index", std::string("4,5")}});
    ASSERT_TRUE(source.started);
    // The clock starts only once a first item is out, which keeps start-up time from lowering the
    // measured rate.
    ASSERT_TRUE(wait_until([&] { return !source.sent().empty(); }));
    const auto first = std::chrono::steady_clock::now();
    const auto before = source.sent().size();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // A sleep may last longer than asked, so the rate is divided by the time that really passed.
    // For example, 93 new items in 3.1 s still give 30; the tolerance accepts 28.5 to 31.5.
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    const auto sent = source.sent();
    const double rate = static_cast<double>(sent.size() - before) / elapsed;
    EXPECT_NEAR(rate, 30.0, 1.5);
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        const auto& item = sent[i]->data(0);
        ASSERT_EQ(item.streamindices_size(), 1);
        EXPECT_EQ(item.streamindices(0), "4,5");
        // Checks the whole run from the first item, so one skipped or repeated count shifts the
        // comparison for what follows.
        EXPECT_EQ(count_of(item), i + 1);
        EXPECT_EQ(video_of(item).width(), 320u);
        EXPECT_EQ(video_of(item).height(), 240u);
        EXPECT_EQ(video_of(item).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_RGB24);
        // Three bytes per pixel and no padding at the row ends: 230400 bytes.
        EXPECT_EQ(item.buffer().size(), 320u * 240 * 3);
    }
}

TEST(Media_test_source, brings_each_generator_to_its_target_format)
{
    const struct
    {
        const char* source;
        bool audio;
    } cases[] = {
        {"nullsrc=size=320x240:rate=30, geq=random(1)*255:128:128", false},
        {"sine=samples_per_frame=2048", true},
        {"anoisesrc=nb_samples=2048:color=pink", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        Running_component source(test_source_type, {{"input_id", std::string(c.source)}});
        ASSERT_TRUE(source.started);
        // Three items must exist before the loop below indexes them; the assertion ends the test
        // otherwise.
        ASSERT_TRUE(wait_until([&] { return source.sent().size() >= 3; }));
        const auto sent = source.sent();
        for (std::size_t i = 0; i < 3; ++i)
        {
            const auto& item = sent[i]->data(0);
            EXPECT_EQ(count_of(item), i + 1);
            // No stream_index is set in this test, so "1" is the identifier expected by default.
            EXPECT_EQ(item.streamindices(0), "1");
            if (c.audio)
            {
                const auto& sound = audio_of(item);
                EXPECT_EQ(sound.sampleformat(), pbd::AudioCodecProperties::SAMPLE_FMT_FLT);
                // With zero channels the expected size below would be 0 and an empty buffer would
                // pass.
                ASSERT_GT(sound.channels(), 0u);
                // Blocks of 2048 packed float samples, as generated (no FIFO).
                EXPECT_EQ(item.buffer().size(), 2048u * sound.channels() * sizeof(float));
            }
            else
            {
                EXPECT_EQ(video_of(item).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_RGB24);
                EXPECT_EQ(item.buffer().size(), 320u * 240 * 3);
            }
        }
    }
}

TEST(Media_test_source, goes_on_counting_after_stop_and_start)
{
    Running_component source(test_source_type, {});
    ASSERT_TRUE(source.started);
    ASSERT_TRUE(wait_until([&] { return source.sent().size() >= 3; }));
    ASSERT_TRUE(source.component->stop_component());
    const auto stopped_at = source.sent().size();
    // At thirty pictures a second this pause spans about nine picture periods, enough to show up
    // as a gap if counts followed elapsed time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(source.component->start_component());
    ASSERT_TRUE(wait_until([&] { return source.sent().size() >= stopped_at + 3; }));
    const auto sent = source.sent();
    // Counts must run on across the restart. With five items sent before the pause, the sixth has
    // to carry 6, not 1 and not a number advanced by the pause.
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(count_of(sent[i]->data(0)), i + 1);
}

TEST(Media_test_source, admits_only_its_four_generators)
{
    // The component is created but not started, as only its properties are examined.
    const auto source = ffmpeg_factory().create_component(test_source_type, nullptr);
    const auto property = source->properties().get_property("input_id");
    EXPECT_EQ(std::get<std::string>(property->get_value()), "testsrc=size=320x240:rate=30:decimals=2");
    ASSERT_NE(property->valid_values(), nullptr);
    std::vector<std::pair<std::string, std::string>> choices;
    for (const auto& entry : property->valid_values()->entries())
        choices.emplace_back(std::get<std::string>(entry.value), entry.name.str());
    // Vector equality also compares order and length, so adding, renaming or reordering a preset
    // means changing this list.
    EXPECT_EQ(choices, (std::vector<std::pair<std::string, std::string>>{
                           {"anoisesrc=nb_samples=2048:color=pink", "audio noise"},
                           {"sine=samples_per_frame=2048", "audio sine"},
                           {"nullsrc=size=320x240:rate=30, geq=random(1)*255:128:128", "video noise"},
                           {"testsrc=size=320x240:rate=30:decimals=2", "video pattern"}}));
    // movie is a lavfi source too, one that opens a file, so the value is refused for not being
    // among the presets.
    EXPECT_ANY_THROW(property->set_value(std::string("movie=/etc/passwd")));
    // A refused value must leave the earlier one in place.
    EXPECT_EQ(std::get<std::string>(property->get_value()), "testsrc=size=320x240:rate=30:decimals=2");
}

} // namespace
