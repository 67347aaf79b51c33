// The Ladybug transformer loaded from its extension: output sizes, the
// calibration file, its setting without the unused-settings warning, the
// panorama of a frame, and items that are no Ladybug frames.
#include "plugins/pgr/pgr_fixture.h"

#include "keldo/tsf/data_description.h"

#include "support/captured_log.h"
#include "support/component/transformer_harness.h"
#include "support/component/transformer_items.h"
#include "support/data/json_tree.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using keldo::tsf::Data;
using keldo::tsf::Description;

// Runs the panorama transformer against a simulated camera bus and a calibration file written for
// the test. The fixture prepares the file, settings_with puts its path into the extension's
// settings, and the harness loads the extension with them. The path is not judged at loading but
// at configure, which returns false if it names no file. Once configured, frames wrapped by
// item_of give a stitched picture, and other items give nothing.
const std::string transformer_name = "keldo::xtn::tsf::ladybug::ladybug_transformer";

// The setting sits below "class" under the transformer's full name. The path is inserted without
// JSON escaping, so it must hold no quotes or backslashes.
std::string settings_with(const std::string& calibration)
{
    return R"({"enabled": true, "class": {")" + transformer_name + R"(": {"configuration-file": ")" +
           calibration + R"("}}})";
}

// Copies the data into a new message as its single entry. Index 0 therefore selects it, while -1
// and 1 select nothing.
std::shared_ptr<Data> item_of(const pbc::data::Data& data, int index = 0)
{
    auto message = std::make_shared<pbc::BaseType>();
    *message->add_data() = data;
    return message_item(message, index);
}

class Ladybug_transformer_test : public ::testing::Test
{
  protected:
    // The file goes into the bus's own folder. EXPECT is used because gtest's ASSERT macros cannot
    // be used in a constructor.
    Ladybug_transformer_test()
    {
        calibration_ = (bus_.folder() / "pgr_configuration.cal").string();
        EXPECT_EQ(ladybugSimWriteCalibration(calibration_.c_str()), LADYBUG_OK);
    }

    Ladybug_bus bus_;
    std::string calibration_;
};

TEST_F(Ladybug_transformer_test, output_size_follows_the_input_description)
{
    // The capture has to start before the harness, or a warning given while the extension loads
    // would be missed.
    Captured_log log;
    Transformer_harness harness{{{"tsf_ladybug", settings_with(calibration_)}}};
    EXPECT_FALSE(log.mentions("available but not used"));
    // A missing side follows from the 2:1 shape of the panorama: width 4000 gives height 2000,
    // height 1500 gives width 3000. With neither, 2048 x 1024 is used; with both, they are taken
    // as they are, even 640 x 200.
    const struct
    {
        const char* data;
        int width, height;
    } cases[] = {
        {R"({"media":"2","codec":"131072","width":"4000"})", 4000, 2000},
        {R"({"media":"2","codec":"131072","height":"1500"})", 3000, 1500},
        {R"({"media":"2","codec":"131072"})", 2048, 1024},
        {R"({"media":"2","codec":"131072","width":"640","height":"200"})", 640, 200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.data);
        auto transformer = harness.create(transformer_name);
        ASSERT_TRUE(
            transformer->configure(from_json(std::string(R"({"transport":"1","data":[)") + c.data + "]}"),
                                   from_json(R"({"transport":"2","data":[{"codec":"14","pixel":"3"}]})")));
        const auto data = keldo::tsf::get_data(transformer->output_description());
        ASSERT_TRUE(data);
        EXPECT_EQ(keldo::tsf::get_width(*data), c.width);
        EXPECT_EQ(keldo::tsf::get_height(*data), c.height);
        EXPECT_EQ(keldo::tsf::get_pixel(*data), 3);
    }
    // A width that is no integer: an Info line and no decoder.
    auto transformer = harness.create(transformer_name);
    EXPECT_FALSE(
        transformer->configure(from_json(R"({"transport":"1","data":[{"width":"wide"}]})"), Description()));
    EXPECT_TRUE(log.mentions("Exception: "));
}

TEST_F(Ladybug_transformer_test, a_calibration_path_that_is_no_file_is_refused)
{
    Captured_log log;
    const std::string folder = bus_.folder().string();
    // The path exists but is a folder, so mere existence is not enough. The message says "does not
    // exist" in this case as well.
    Transformer_harness harness{{{"tsf_ladybug", settings_with(folder)}}};
    auto transformer = harness.create(transformer_name);
    EXPECT_FALSE(transformer->configure(Description(), Description()));
    EXPECT_TRUE(log.contains("Configuration file '" + folder + "' does not exist."));

    // Without the setting the working directory's file is looked for.
    Transformer_harness plain{{{"tsf_ladybug"}}};
    auto without = plain.create(transformer_name);
    EXPECT_FALSE(without->configure(Description(), Description()));
    EXPECT_TRUE(log.contains("Configuration file './pgr_configuration.cal' does not exist."));
}

TEST_F(Ladybug_transformer_test, stitches_frames_and_throttles_items_that_are_no_frames)
{
    Captured_log log;
    Transformer_harness harness{{{"tsf_ladybug", settings_with(calibration_)}}};
    auto transformer = harness.create(transformer_name);
    ASSERT_TRUE(transformer->configure(
        from_json(R"({"transport":"1","data":[{"media":"2","codec":"131072","width":"128"}]})"),
        Description()));
    const auto frame = fixture_frame(bus_.folder());
    const auto panorama = emitted(*transformer, item_of(ladybug_item(*frame)));
    ASSERT_EQ(panorama.size(), 1u);
    EXPECT_EQ(panorama[0]->index, -1);
    // Width 128 alone implies height 64, so three bytes per pixel make 24576 bytes. This is a
    // lower bound, not an exact size.
    EXPECT_GE(panorama[0]->buffer.size(), 128u * 64 * 3);

    // Audio, and video without the Ladybug properties: nothing, one line in 10 s.
    auto audio = ladybug_item(*frame);
    // Everything else of the good frame stays, so the codec type alone is what turns it away.
    audio.mutable_metadata()->mutable_codec()->set_mediacodec(pbc::data::Codec::AUDIO);
    pbc::data::Data plain;
    plain.mutable_metadata()->mutable_codec()->set_mediacodec(pbc::data::Codec::VIDEO);
    plain.set_buffer("bytes");
    // Ten refused items alternate between the two kinds, and both share one throttle: a separate
    // one per kind would log two lines.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(emitted(*transformer, item_of(audio)).empty());
        EXPECT_TRUE(emitted(*transformer, item_of(plain)).empty());
    }
    EXPECT_TRUE(emitted(*transformer, item_of(plain, -1)).empty());
    EXPECT_TRUE(emitted(*transformer, item_of(plain, 1)).empty());
    std::size_t lines = 0;
    for (const auto& m : log.messages())
        lines += m == "Could not restore ladybug image";
    // The count holds as long as the pushes above finish within the throttle's 10 s.
    EXPECT_EQ(lines, 1u);
}

} // namespace
} // namespace keldo::test
