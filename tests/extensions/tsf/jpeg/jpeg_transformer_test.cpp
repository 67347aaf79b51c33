// The JPEG transformer loaded from its extension: its descriptions, colour
// and grey frames against djpeg, damaged frames and the next one, and the
// output description it stores.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

#include "support/captured_log.h"
#include "support/component/transformer_harness.h"
#include "support/component/transformer_items.h"
#include "support/data/jpeg_samples.h"
#include "support/data/json_tree.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using keldo::tsf::Data;
using keldo::tsf::Description;

// Decodes JPEG frames on the CPU side of the transformer interface and holds the pixels to be byte
// for byte those of djpeg. The tests share one set of sample pictures, while the fixture gives
// each test its own harness and thus a fresh transformer. Frames go in through frame_item, and
// emitted returns what came out, where an empty result stands for a refused or undecodable item.
// The last test leaves pixels aside and follows how the two descriptions given to configure are
// combined.
const std::string jpeg_name = "keldo::xtn::tsf::jpeg::jpeg_transformer";

// Built at the first call and kept for the rest of the process, so the pictures are made once and
// references to their bytes stay valid.
const Jpeg_samples& samples()
{
    static const Jpeg_samples made(640, 480);
    return made;
}

class Jpeg_transformer_test : public ::testing::Test
{
  protected:
    // Two empty descriptions are enough here: the decoder needs no size in advance and takes it
    // from the frame.
    std::shared_ptr<keldo::tsf::Transformer> configured()
    {
        auto transformer = harness.create(jpeg_name);
        EXPECT_TRUE(transformer->configure(Description(), Description()));
        return transformer;
    }

    Transformer_harness harness{{{"tsf_jpeg"}}};
};

TEST_F(Jpeg_transformer_test, offers_mjpeg_in_and_rgb24_out)
{
    const auto& entry = harness.manager().registrations().at(0);
    ASSERT_EQ(entry.input_descriptions.size(), 1u);
    ASSERT_EQ(entry.output_descriptions.size(), 1u);
    EXPECT_EQ(to_json(entry.input_descriptions[0]),
              to_json(from_json(R"({"transport":"1","data":[{"media":"2","codec":"8"}]})")));
    EXPECT_EQ(to_json(entry.output_descriptions[0]),
              to_json(from_json(R"({"transport":"2","data":[{"media":"2","codec":"14","pixel":"2"}]})")));
}

TEST_F(Jpeg_transformer_test, decodes_colour_grey_and_tableless_frames_to_djpegs_pixels)
{
    const auto transformer = configured();
    struct Case
    {
        const char* what;
        // A reference, not a copy; it may be kept because samples() returns an object with static
        // lifetime.
        const std::string& bytes;
        // Bytes expected in the output: 640 x 480 x 3 = 921600 for colour, but 640 x 480 = 307200
        // for grey, which is not widened to three channels.
        std::size_t size;
    };
    const Case cases[] = {
        {"colour", samples().colour, 921600},
        {"grey", samples().grey, 307200},
        {"Motion-JPEG without tables", samples().motion_jpeg_without_tables, 921600},
    };
    // One transformer takes the frames in turn, so the change from three channels to one and back
    // is covered too.
    for (const auto& c : cases)
    {
        const auto items = emitted(*transformer, frame_item(c.bytes));
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0]->index, -1);
        EXPECT_EQ(items[0]->buffer.size(), c.size) << c.what;
        // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of thousands of
        // bytes.
        EXPECT_TRUE(items[0]->buffer == samples().djpeg(c.bytes).samples) << c.what;
    }
}

TEST_F(Jpeg_transformer_test, a_damaged_frame_gives_nothing_and_one_info_line_and_the_next_decodes)
{
    const auto transformer = configured();
    const std::string& good = samples().colour;
    Captured_log log(log::Severity::Info);
    EXPECT_TRUE(emitted(*transformer, frame_item(good.substr(0, 300))).empty());
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match at the start alone, which makes this a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(messages[0].rfind("Exception: keldo::ext::jpeg: ", 0), 0u) << messages[0];
    EXPECT_EQ(emitted(*transformer, frame_item(good)).size(), 1u);
    // Nothing selected, nothing at the index, no Buffer: nothing, silently.
    EXPECT_TRUE(emitted(*transformer, frame_item(good, -1)).empty());
    EXPECT_TRUE(emitted(*transformer, frame_item(good, 2)).empty());
    EXPECT_TRUE(emitted(*transformer, frame_item(good, 0)).empty());
    EXPECT_EQ(log.messages().size(), 1u);
}

// Output values win where both descriptions have a key, so transport "1" becomes "2"; keys found
// in the input alone, such as width and framerate, are carried over. The input description is
// stored unchanged.
TEST_F(Jpeg_transformer_test, stores_the_output_description_over_the_input_one)
{
    auto transformer = harness.create(jpeg_name);
    const auto input = from_json(
        R"({"transport":"1","data":[{"media":"2","codec":"8","width":"1920","height":"1080","framerate":"25"}]})");
    const auto output = from_json(R"({"transport":"2","data":[{"media":"2","codec":"14","pixel":"2"}]})");
    ASSERT_TRUE(transformer->configure(input, output));
    const auto stored = transformer->output_description();
    const auto data = keldo::tsf::get_data(stored);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->get<std::string>("width"), "1920");
    EXPECT_EQ(data->get<std::string>("height"), "1080");
    EXPECT_EQ(data->get<std::string>("framerate"), "25");
    EXPECT_EQ(data->get<std::string>("pixel"), "2");
    EXPECT_EQ(stored.get<std::string>("transport"), "2");
    EXPECT_EQ(to_json(transformer->input_description()), to_json(input));
    // A second configuration starts afresh: nothing of the 1920 x 1080 description is left over.
    ASSERT_TRUE(transformer->configure(Description(), Description()));
    EXPECT_TRUE(transformer->output_description().empty());
    EXPECT_TRUE(transformer->input_description().empty());
}

} // namespace
} // namespace keldo::test
