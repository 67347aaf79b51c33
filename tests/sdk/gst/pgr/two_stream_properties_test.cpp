// The output streams of a two-stream stitching streamer: the four groups in
// order with the streams' suffixes, reading them back, the stream count
// property and the senders and settings of one or two streams.
#include "keldo/cmp/prop/resolution_presets.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/gst/pgr/two_stream_properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace pgr = keldo::gst::pgr;
using cmp::Property_value;

// Checks the pair of output streams, each made of a resolution group and an encoding group with
// its own suffix. Choices are set first, then the properties are added to a container, edited
// there and read back into the groups. outputs() works from the groups alone and asks its callback
// for a sender for each stream in use. The stream count is a separate property that offers one or
// two.
inline constexpr char stream_1[] = "Stream 1";
inline constexpr char stream_2[] = "Stream 2";

TEST(Two_stream_properties, adds_both_streams_in_order_and_reads_them_back)
{
    pgr::Two_stream_properties<stream_1, stream_2> streams;
    // One call supplies the choices of both streams, and it comes before add_properties because an
    // encoding group refuses an empty list.
    streams.set_allowed(cmp::prop::resolution_presets().choices(),
                        {pgr::Encoding_type::h264, pgr::Encoding_type::mjpeg});
    cmp::Simple_property_container container;
    streams.add_properties(container);
    // Seven keys per stream, all of the first stream before the second. The suffix joins
    // "resolution" and "gop_size" directly and follows an underscore in the other keys.
    const std::vector<std::string> expected{"resolutionStream 1",
                                            "encoding_type_Stream 1",
                                            "rate_control_type_Stream 1",
                                            "bitrate_value_Stream 1",
                                            "peak_bitrate_value_Stream 1",
                                            "constant_quality_parameter_Stream 1",
                                            "gop_sizeStream 1",
                                            "resolutionStream 2",
                                            "encoding_type_Stream 2",
                                            "rate_control_type_Stream 2",
                                            "bitrate_value_Stream 2",
                                            "peak_bitrate_value_Stream 2",
                                            "constant_quality_parameter_Stream 2",
                                            "gop_sizeStream 2"};
    EXPECT_EQ(container.get_property_ids(), expected);
    const auto resolution = container.get_property("resolutionStream 2");
    EXPECT_EQ(resolution->display_name().str(), "Resolution Stream 2");
    EXPECT_TRUE(resolution->display_name().literal);
    EXPECT_EQ(resolution->get_value(), Property_value(std::string("640x360")));

    // Only the second stream is changed, so that the checks after read() can show that the
    // suffixes keep the two apart.
    resolution->set_value(Property_value(std::string("1920x1080")));
    container.get_property("encoding_type_Stream 2")->set_value(Property_value(std::string("MJPEG")));
    streams.read(container);
    EXPECT_EQ(streams.resolution_2.value(), (cmp::prop::Resolution_property_group::Value{1920, 1080}));
    EXPECT_EQ(streams.encoding_2.encoding_type(), pgr::Encoding_type::mjpeg);
    // The untouched first stream reads back the 640x360 that its property held, not the 800 wide
    // size that a group has before any read, as the next test shows.
    EXPECT_EQ(streams.resolution_1.value(), (cmp::prop::Resolution_property_group::Value{640, 360}));
}

TEST(Two_stream_properties, sends_the_second_stream_only_when_two_are_asked_for)
{
    pgr::Two_stream_properties<stream_1, stream_2> streams;
    // No container is involved here: the first stream keeps its starting width of 800, and the
    // second gets 1920, so the widths tell which streams were sent and in what order.
    streams.resolution_2.set_value(cmp::prop::Resolution_property_group::Value{1920, 960});
    const struct
    {
        std::uint32_t count;
        std::vector<std::string> pipes;
        std::vector<std::uint64_t> widths;
    } cases[] = {
        {1, {"out1"}, {800}},
        {2, {"out1", "out2"}, {800, 1920}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> pipes;
        // The callback runs once for each stream in use, with the name of its pipe. For a count of
        // 1 it gets "out1" and is never asked for "out2".
        const auto outputs = streams.outputs(c.count,
                                             [&](const std::string& pipe)
                                             {
                                                 pipes.push_back(pipe);
                                                 // An empty sender is enough, since the test counts
                                                 // the senders and never sends through them.
                                                 return pgr::Output_sender();
                                             });
        std::vector<std::uint64_t> widths;
        for (const auto& settings : outputs.settings)
            widths.push_back(settings.width);
        EXPECT_EQ(outputs.senders.size(), c.count);
        EXPECT_EQ(pipes, c.pipes);
        EXPECT_EQ(widths, c.widths);
    }
}

TEST(Two_stream_properties, number_of_streams_offers_one_or_two)
{
    // The argument is the value the property starts with, not the highest count on offer.
    const auto property = pgr::make_number_of_streams_property(2);
    EXPECT_EQ(property->display_name().str(), "Number of Streams ");
    EXPECT_EQ(property->description().str(), "Number of output streams from the component.");
    // The count is unsigned, unlike the std::int32_t values of the encoding groups, and a variant
    // comparison would notice the difference.
    EXPECT_EQ(property->get_value(), Property_value(std::uint32_t{2}));
    std::vector<std::string> names;
    for (const auto& entry : property->valid_values()->entries())
        names.push_back(entry.name.str());
    EXPECT_EQ(names, (std::vector<std::string>{"1", "2"}));
    // A count of 3 is refused when it is set, so it does not get as far as outputs(). The kind of
    // exception is left open.
    EXPECT_ANY_THROW(property->set_value(Property_value(std::uint32_t{3})));
}

} // namespace
} // namespace keldo::test
