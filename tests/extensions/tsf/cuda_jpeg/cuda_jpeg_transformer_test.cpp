// The GPU JPEG transformer loaded from its extension: NV12 and BGRA output
// against djpeg and a numpy conversion, aligned sizes, refused output
// formats, a second configuration, pictures of another size and empty items.
#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/cuda_test_machine.h"
#include "support/component/transformer_harness.h"
#include "support/component/transformer_items.h"
#include "support/data/gpu_frames.h"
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

// Compares what a GPU JPEG decoder emits with results computed outside it, by a numpy script and
// by djpeg. A test makes a transformer through the harness, configures it with a description of
// the input size and one of the output pixel format, then pushes frame items and looks at the
// emitted buffers. Configuration has to come first, since the size given there decides which
// pictures are accepted. Refusals show in two ways: configure returns false, or a pushed item
// emits nothing.
const std::string transformer_name = "keldo::xtn::tsf::cuda_jpeg::cuda_jpeg_transformer";

// Describes the JPEG input with its size. Numbers are written as JSON strings, so input_of(64, 48)
// carries "width":"64" and "height":"48". The size is not optional: the refusal test configures
// with the same description without it and gets false.
Description input_of(unsigned width, unsigned height)
{
    return from_json(R"({"transport":"1","data":[{"media":"2","codec":"8","width":")" +
                     std::to_string(width) + R"(","height":")" + std::to_string(height) + R"("}]})");
}

// Pixel 25 is the format whose buffers hold 3/2 bytes per pixel and 30 the one with 4 bytes per
// pixel; 28 is used as a format that is refused.
Description output_of(int pixel)
{
    return from_json(R"({"transport":"2","data":[{"media":"2","codec":"14","pixel":")" +
                     std::to_string(pixel) + R"("}]})");
}

class Cuda_jpeg_transformer_test : public ::testing::Test
{
  protected:
    // The check is an EXPECT because gtest's ASSERT macros need a function returning void. After a
    // refused configuration the transformer is therefore still returned, and the test goes on with
    // it.
    std::shared_ptr<keldo::tsf::Transformer> configured(unsigned width, unsigned height, int pixel)
    {
        auto transformer = harness.create(transformer_name);
        EXPECT_TRUE(transformer->configure(input_of(width, height), output_of(pixel)));
        return transformer;
    }

    // Declared before the harness, so it is set up before the extension is loaded and outlives the
    // harness and its transformers.
    Cuda_test_machine machine;
    Transformer_harness harness{{{"tsf_cuda_jpeg"}}};
};

TEST_F(Cuda_jpeg_transformer_test, offers_mjpeg_in_and_nv12_then_bgra_out)
{
    const auto& entry = harness.manager().registrations().at(0);
    ASSERT_EQ(entry.output_descriptions.size(), 2u);
    EXPECT_EQ(to_json(entry.input_descriptions.at(0)),
              to_json(from_json(R"({"transport":"1","data":[{"media":"2","codec":"8"}]})")));
    // The position matters as well as the content: the 3/2-byte format has to stay ahead of the
    // 4-byte one.
    EXPECT_EQ(to_json(entry.output_descriptions[0]), to_json(output_of(25)));
    EXPECT_EQ(to_json(entry.output_descriptions[1]), to_json(output_of(30)));
}

TEST_F(Cuda_jpeg_transformer_test, bgra_is_the_bt709_conversion_of_the_nv12_and_the_luma_is_djpegs)
{
    Jpeg_samples samples(640, 480);
    const auto nv12 = emitted(*configured(640, 480, 25), frame_item(samples.colour));
    const auto bgra = emitted(*configured(640, 480, 30), frame_item(samples.colour));
    ASSERT_EQ(nv12.size(), 1u);
    ASSERT_EQ(bgra.size(), 1u);
    ASSERT_EQ(nv12[0]->buffer.size(), 640u * 480 * 3 / 2);
    ASSERT_EQ(bgra[0]->buffer.size(), 640u * 480 * 4);

    const auto folder = samples.folder();
    write_file(folder / "frame.nv12", nv12[0]->buffer);
    write_file(folder / "frame.bgra", bgra[0]->buffer);
    // The script rebuilds the BGRA picture from the NV12 file and prints the largest difference of
    // any byte. Chroma is doubled by repetition in both directions, not interpolated, and luma is
    // stretched from 16..235 to 0..255. With y=16 and u=v=128, for example, l, cb and cr are 0,
    // which gives black with alpha 255; y=235 gives white.
    const auto lines = command_output_lines(
        "/usr/bin/python3 -c \"import sys, numpy as np\n"
        "w,h=640,480\n"
        "f=np.fromfile(sys.argv[1],dtype=np.uint8)\n"
        "y=f[:w*h].reshape(h,w).astype(np.float64)\n"
        "uv=f[w*h:].reshape(h//2,w//2,2).astype(np.float64)\n"
        "u=np.repeat(np.repeat(uv[:,:,0],2,0),2,1)\n"
        "v=np.repeat(np.repeat(uv[:,:,1],2,0),2,1)\n"
        "l=(y-16)*255/219;cb=(u-128)*255/224;cr=(v-128)*255/224\n"
        "r=l+1.5748*cr;g=l-0.187324*cb-0.468124*cr;b=l+1.8556*cb\n"
        "ref=np.clip(np.rint(np.stack([b,g,r,np.full_like(l,255)],2)),0,255)\n"
        "got=np.fromfile(sys.argv[2],dtype=np.uint8).reshape(h,w,4).astype(np.float64)\n"
        "print(int(np.abs(ref-got).max()))\" '" +
        (folder / "frame.nv12").string() + "' '" + (folder / "frame.bgra").string() + "'");
    ASSERT_EQ(lines.size(), 1u);
    // A difference of one step leaves room for rounding in the conversion, but not for another
    // matrix or range.
    EXPECT_LE(std::stoi(lines[0]), 1);

    write_file(folder / "in.jpg", samples.colour);
    run_tool("djpeg -grayscale -pnm '" + (folder / "in.jpg").string() + "' > '" +
             (folder / "grey.pgm").string() + "'");
    const auto grey = parse_netpbm(read_file(folder / "grey.pgm"));
    // The first 307200 bytes are the luma plane; the chroma behind it has no counterpart in the
    // grey picture. With a peak of 255, 40 dB allows a mean squared error of about 6.5, so small
    // decoder differences pass.
    EXPECT_GE(psnr(nv12[0]->buffer.substr(0, 640 * 480), grey.samples), 40);
}

// The transformer is configured with the picture's real size and rounds up by itself: 1918 becomes
// 1920 (240 x 8) and 1078 becomes 1080 (135 x 8). Buffers are thus larger than the picture, and a
// reader has to use the aligned width as the row length.
TEST_F(Cuda_jpeg_transformer_test, output_sizes_are_aligned_to_8)
{
    Jpeg_samples samples(1918, 1078);
    const auto nv12 = emitted(*configured(1918, 1078, 25), frame_item(samples.colour));
    ASSERT_EQ(nv12.size(), 1u);
    EXPECT_EQ(nv12[0]->buffer.size(), 1920u * 1080 * 3 / 2);
    const auto bgra = emitted(*configured(1918, 1078, 30), frame_item(samples.colour));
    ASSERT_EQ(bgra.size(), 1u);
    EXPECT_EQ(bgra[0]->buffer.size(), 1080u * 1920 * 4);
}

TEST_F(Cuda_jpeg_transformer_test, configuration_refusals_and_replacement)
{
    auto transformer = harness.create(transformer_name);
    EXPECT_FALSE(transformer->configure(input_of(640, 480), output_of(28)));
    EXPECT_FALSE(transformer->configure(from_json(R"({"transport":"1","data":[{"media":"2","codec":"8"}]})"),
                                        output_of(25)));
    EXPECT_FALSE(transformer->configure(input_of(640, 480), from_json(R"({"transport":"2"})")));
    {
        Captured_log log;
        // 32768 is one more than a signed 16-bit integer can hold. The log capture lives in its
        // own block, so the message has to come from this call.
        EXPECT_FALSE(transformer->configure(input_of(32768, 480), output_of(25)));
        EXPECT_TRUE(log.mentions("Cast to failed."));
    }

    Jpeg_samples small(64, 48), large(128, 96);
    ASSERT_TRUE(transformer->configure(input_of(64, 48), output_of(25)));
    EXPECT_EQ(emitted(*transformer, frame_item(small.colour)).size(), 1u);
    // A picture of another size than configured is refused before decoding.
    EXPECT_TRUE(emitted(*transformer, frame_item(large.colour)).empty());
    // The same transformer, after four refusals and one working configuration, takes a new size.
    // The picture refused just above now decodes, so the old size is really replaced.
    ASSERT_TRUE(transformer->configure(input_of(128, 96), output_of(25)));
    const auto items = emitted(*transformer, frame_item(large.colour));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->buffer.size(), 128u * 96 * 3 / 2);
    EXPECT_EQ(keldo::tsf::get_width(*keldo::tsf::get_data(transformer->output_description())), 128);

    // No Buffer, a negative index, bytes that are no JPEG: nothing.
    auto empty = std::make_shared<pbc::BaseType>();
    // The entry exists but has no buffer set, so index 0 is valid and the lack of data alone is
    // tested.
    empty->add_data();
    EXPECT_TRUE(emitted(*transformer, keldo::tsf::make_message_data_item(
                                          std::make_shared<keldo::tsf::Data_container>(empty), 0))
                    .empty());
    EXPECT_TRUE(emitted(*transformer, frame_item(large.colour, -1)).empty());
    EXPECT_TRUE(emitted(*transformer, frame_item("no picture")).empty());
}

TEST_F(Cuda_jpeg_transformer_test, without_a_valid_context_configure_fails)
{
    Cuda_test_machine machine_without_device("no-device");
    auto transformer = harness.create(transformer_name);
    // A context made earlier in the process may still live: only a fresh one is refused.
    if (keldo::ext::cuda::ent::Context_provider::use_count() > 0)
        GTEST_SKIP() << "a context provider of an earlier test still lives";
    // The same size and format are accepted in the refusal test, so false here comes from the
    // context and not from the descriptions.
    EXPECT_FALSE(transformer->configure(input_of(64, 48), output_of(25)));
}

} // namespace
} // namespace keldo::test
