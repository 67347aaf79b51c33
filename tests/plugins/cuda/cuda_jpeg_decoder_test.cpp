// The GPU JPEG Decoder: NV12 sizes, strides and labels, its luma against
// djpeg, the decoder cache's keys, the three policies, the error-once flag and
// a decoder the video decoder refuses.
#include "plugins/jpeg/jpeg_plugin.h"

#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/ext/cuda/nv/decoder/jpeg_decoder.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/component/cuda_test_machine.h"
#include "support/data/gpu_frames.h"
#include "support/data/item_codec.h"
#include "support/data/jpeg_markers.h"
#include "support/data/raw_video.h"
#include "support/resident_memory.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
namespace gpu = keldo::ext::cuda::gpu;
using Pixel = pbd::VideoCodecProperties;
using Codec = pbd::MediaCodecProperties;

// Declares the item as 0 x 0, so the decoder must take the picture's size from the JPEG header; a
// test that needs a declared size calls set_video again afterwards. Repeated calls append items to
// the same message in call order, all with the same data id.
void add_jpeg(pbc::BaseType& message, const std::string& jpeg, const std::string& stream = "7")
{
    auto* item = message.add_data();
    set_video(*item, Codec::CODEC_ID_MJPEG, Pixel::PIX_FMT_YUVJ420P, 0, 0);
    item->set_dataid("picture");
    item->add_streamindices(stream);
    item->set_buffer(jpeg);
}

// Members are built in declaration order and destroyed in reverse, so the plugin lives entirely
// within the lifetime of its machine; swapping the two would create the plugin before the machine
// exists. Tests that pass no arguments rely on the defaults: the decoded picture takes the place
// of the JPEG item and gets stream index 1.
struct Decoder
{
    explicit Decoder(const std::string& policy = "replace", const std::string& stream_index = "1")
        : plugin("cuda_jpeg_decoder", {{"data_processing_policy", policy}, {"stream_index", stream_index}})
    {
    }

    // The one message sent for the input, or none.
    std::shared_ptr<pbc::BaseType> run(const pbc::BaseType& input)
    {
        const std::size_t before = plugin.outputs->on("output").size();
        plugin.receive(base_type_message(input));
        const auto sent = plugin.outputs->on("output");
        // Outputs pile up over the calls on one Decoder, so only the growth counts: with 2
        // messages sent earlier, exactly 3 must be there now. No new message and more than one
        // both give null.
        if (sent.size() != before + 1)
            return nullptr;
        return container_copy(sent.back());
    }

    Cuda_test_machine machine;
    Jpeg_plugin plugin;
};

// Compares whole messages, not parts of them, so a longer message that merely contains the text is
// not counted.
std::size_t count_lines(const Captured_log& log, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& m : log.messages())
        n += m == text;
    return n;
}

TEST(Cuda_jpeg_decoder, decodes_into_nv12_of_the_aligned_size)
{
    // Both sizes must end in the same buffer: 1918 x 1078 is rounded up to 1920 x 1080, and 1920 *
    // 1080 * 3 / 2 is 3110400 bytes. The coded width and height still state the picture's own
    // size, which is how a reader knows what is padding.
    const struct
    {
        unsigned width, height;
    } cases[] = {{1920, 1080}, {1918, 1078}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        Jpeg_samples samples(int(c.width), int(c.height));
        Decoder decoder;
        pbc::BaseType input;
        add_jpeg(input, samples.colour);
        const auto output = decoder.run(input);
        ASSERT_TRUE(output);
        ASSERT_EQ(output->data_size(), 1);
        const auto& item = output->data(0);
        EXPECT_EQ(item.buffer().size(), 3110400u);
        EXPECT_EQ(video_of(item).pixelformat(), Pixel::PIX_FMT_NV12);
        EXPECT_EQ(codec_of(item), Codec::CODEC_ID_RAWVIDEO);
        EXPECT_EQ(video_of(item).linestride(), 1920u);
        EXPECT_EQ(video_of(item).codedwidth(), c.width);
        EXPECT_EQ(video_of(item).codedheight(), c.height);
        // The luma of the picture's own rows is djpeg's grey decoding.
        const auto grey_file = samples.folder() / "grey-of-colour.pgm";
        write_file(samples.folder() / "colour-in.jpg", samples.colour);
        run_tool("djpeg -grayscale -pnm '" + (samples.folder() / "colour-in.jpg").string() + "' > '" +
                 grey_file.string() + "'");
        const auto grey = parse_netpbm(read_file(grey_file));
        std::string luma;
        // Rows start 1920 bytes apart whatever the picture's width. For 1918 x 1078 this takes
        // 1918 bytes from the first 1078 rows and leaves out the 2 padding bytes of a row and the
        // 2 padding rows; otherwise the samples would not line up with djpeg's packed output.
        for (unsigned y = 0; y < c.height; ++y)
            luma += item.buffer().substr(std::size_t(y) * 1920, c.width);
        // A threshold rather than equality, because two JPEG decoders may round the inverse
        // transform differently.
        EXPECT_GE(psnr(luma, grey.samples), 40);
    }
}

// The last part of a decoder's key is 0 for grey and 1 for colour, so pictures of one size can
// still need two decoders. The colour picture is sent twice: its second copy must find the decoder
// of the first, which the count of one creation line shows.
TEST(Cuda_jpeg_decoder, grey_and_colour_pictures_get_decoders_of_their_own)
{
    Captured_log log;
    Jpeg_samples samples(640, 480);
    Decoder decoder;
    pbc::BaseType input;
    add_jpeg(input, samples.grey);
    add_jpeg(input, samples.colour);
    add_jpeg(input, samples.colour);
    const auto output = decoder.run(input);
    ASSERT_TRUE(output);
    EXPECT_EQ(count_lines(log, "GPU JPEG Decoder 'under_test': decoder '640,480,0' created."), 1u);
    EXPECT_EQ(count_lines(log, "GPU JPEG Decoder 'under_test': decoder '640,480,1' created."), 1u);
    // A grey picture: chroma at its neutral value.
    const std::string& grey = output->data(0).buffer();
    // The buffer has 640 * 480 = 307200 luma bytes followed by 153600 bytes of interleaved chroma,
    // which is 640 * 240. NV12 keeps its chroma plane even for a grey picture, so it has to be
    // filled with 128, or the picture would show a colour cast.
    ASSERT_EQ(grey.size(), 640u * 480 * 3 / 2);
    EXPECT_EQ(grey.substr(640 * 480), std::string(640 * 240, '\x80'));
}

TEST(Cuda_jpeg_decoder, policies_clone_replace_and_append)
{
    Jpeg_samples samples(64, 48);
    pbc::BaseType input;
    input.set_sourceid("camera");
    add_jpeg(input, samples.colour, "7");
    auto* other = input.add_data();
    // Two RGB24 pixels take 6 bytes, the length of the marker text that is later looked for in the
    // outputs.
    set_raw_video(*other, Pixel::PIX_FMT_RGB24, 2, 1);
    other->set_buffer("abcdef");
    // An empty stream_index leaves the item's own index 7 in place, while a set one overrides it.
    // Clone alone puts the plugin's name in the source id; the other two keep "camera". Append
    // adds the decoded picture behind the two input items, hence three items with the result at
    // position 2.
    const struct
    {
        const char* policy;
        const char* stream_index;
        int items;
        int decoded_at;
        const char* source_id;
        const char* indices;
    } cases[] = {
        {"clone", "1", 2, 0, "under_test", "1"}, {"clone", "", 2, 0, "under_test", "7"},
        {"replace", "5", 2, 0, "camera", "5"},   {"replace", "", 2, 0, "camera", "7"},
        {"append", "1", 3, 2, "camera", "1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.policy) + " '" + c.stream_index + "'");
        Decoder decoder(c.policy, c.stream_index);
        const auto output = decoder.run(input);
        ASSERT_TRUE(output);
        ASSERT_EQ(output->data_size(), c.items);
        EXPECT_EQ(output->sourceid(), c.source_id);
        const auto& decoded = output->data(c.decoded_at);
        EXPECT_EQ(video_of(decoded).pixelformat(), Pixel::PIX_FMT_NV12);
        EXPECT_EQ(decoded.buffer().size(), 64u * 48 * 3 / 2);
        ASSERT_EQ(decoded.streamindices_size(), 1);
        EXPECT_EQ(decoded.streamindices(0), c.indices);
        // The other item passes unchanged; append keeps the JPEG first.
        EXPECT_EQ(output->data(1).buffer(), "abcdef");
        if (std::string(c.policy) == "append")
        {
            EXPECT_EQ(output->data(0).buffer(), samples.colour);
        }
    }
    // Without JPEG items: clone copies them into a new container, the others forward.
    pbc::BaseType plain;
    *plain.add_data() = *other;
    // The item count must stay at 1 under append too: with nothing decoded there is nothing to
    // add.
    for (const char* policy : {"clone", "replace", "append"})
    {
        Decoder decoder(policy);
        const auto output = decoder.run(plain);
        ASSERT_TRUE(output) << policy;
        EXPECT_EQ(output->data_size(), 1) << policy;
        EXPECT_EQ(output->data(0).buffer(), "abcdef") << policy;
    }
}

// The flag that silences repeated errors belongs to the running component, not to a picture or a
// decoder. Three failing pictures print one line, a stop and start clears the flag, and the fourth
// failure prints the second line.
TEST(Cuda_jpeg_decoder, decode_failures_are_logged_once_between_starts)
{
    Captured_log log;
    Jpeg_samples samples(64, 48);
    Decoder decoder;
    pbc::BaseType input;
    add_jpeg(input, samples.colour);
    gpu::fault_switches().decoding = true;
    for (int i = 0; i < 3; ++i)
    {
        // A failed decode does not cost the message: it is still sent, with the JPEG bytes where
        // the decoded picture would have been.
        const auto output = decoder.run(input);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->data(0).buffer(), samples.colour);
    }
    EXPECT_EQ(count_lines(log, "Video buffer could not be decoded"), 1u);
    decoder.plugin.component->stop_component();
    decoder.plugin.component->start_component();
    decoder.run(input);
    // The switch stays on through the fourth run, since that run must fail as well, and goes off
    // here so that later tests can decode.
    gpu::fault_switches().decoding = false;
    EXPECT_EQ(count_lines(log, "Video buffer could not be decoded"), 2u);
}

// A decoder is made for the size that a header claims: the header must be
// the picture the item declares and one that may be allocated; else the
// item is not decoded, no decoder is made, and the Error says why.
TEST(Cuda_jpeg_decoder, refuses_headers_that_are_not_the_declared_picture_or_beyond_the_limit)
{
    Jpeg_samples samples(16, 8);
    // The files really hold 16 x 8 pixels; only the header is rewritten. The first case also
    // exceeds the limit (20000 * 20000 * 3 is 1200000000 bytes) yet reports the mismatch, so that
    // reason comes first. A declared size of 0 x 0 skips the comparison and leaves the limit to
    // refuse: 26000 * 26000 * 3 is 2028000000 bytes against 400000000. At 32760 the product,
    // 3219652800, no longer fits a signed 32-bit integer.
    const struct
    {
        const std::string* jpeg;
        unsigned declared_width, declared_height, width, height;
        std::string reason;
    } cases[] = {
        {&samples.colour, 16, 8, 20000, 20000, "JPEG header declares 20000 x 20000 pixels, the item 16 x 8"},
        {&samples.colour, 0, 0, 32760, 32760,
         "GPU JPEG Decoder 'under_test': JPEG header declares 32760 x 32760 pixels of 3 bytes exceed the "
         "picture limit"},
        // A grabber that declares no size: 2 GB of pixels, beyond what a
        // camera pipeline holds; no decoder, and so no surface, is made.
        {&samples.colour, 0, 0, 26000, 26000,
         "GPU JPEG Decoder 'under_test': JPEG header declares 26000 x 26000 pixels of 3 bytes exceed the "
         "picture limit of 400000000 bytes"},
        // The same from a progressive frame header (SOF2), whose decode
        // would also hold the whole picture's coefficients.
        {&samples.progressive, 0, 0, 26000, 26000,
         "GPU JPEG Decoder 'under_test': JPEG header declares 26000 x 26000 pixels of 3 bytes exceed the "
         "picture limit of 400000000 bytes"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        Captured_log log;
        Decoder decoder;
        pbc::BaseType input;
        add_jpeg(input, with_declared_size(*c.jpeg, c.width, c.height));
        // Replaces the 0 x 0 that add_jpeg has just set with the declared size of the case.
        set_video(*input.mutable_data(0), Codec::CODEC_ID_MJPEG, Pixel::PIX_FMT_YUVJ420P, c.declared_width,
                  c.declared_height);
        const std::size_t before = resident_bytes();
        // The peak is reset after the input is built, so that only memory used by the run itself
        // counts towards it.
        reset_peak_resident();
        const auto output = decoder.run(input);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->data(0).buffer(), input.data(0).buffer()) << "left as it was";
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find("[Error]") != std::string::npos &&
                                           line.find(c.reason) != std::string::npos;
                                }))
            << testing::PrintToString(lines);
        // Has to be checked before the good picture below, which does make a decoder.
        EXPECT_FALSE(log.mentions("created.")) << testing::PrintToString(lines);
        if (resident_memory_tells)
        {
            // 64 MB leaves room for ordinary work but not for a host buffer of the claimed size,
            // which would be around 1.2 GB or more.
            EXPECT_LT(peak_resident_bytes(), before + (64u << 20));
        }
        // The declared picture decodes.
        pbc::BaseType good;
        add_jpeg(good, samples.colour);
        // The same Decoder is used again, so a refusal must not leave it unable to decode. 16 * 8
        // * 3 / 2 gives 192 bytes.
        const auto decoded = decoder.run(good);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->data(0).buffer().size(), 16u * 8 * 3 / 2);
    }
}

// A decoder per picture size, but not without end: a peer that changes
// sizes makes the oldest decoder go once eight are held.
TEST(Cuda_jpeg_decoder, holds_at_most_eight_decoders)
{
    Captured_log log;
    Decoder decoder;
    // ASSERT_TRUE needs a function that returns void, which this lambda is; a failure leaves the
    // lambda only, not the test.
    const auto run_size = [&](unsigned width)
    {
        Jpeg_samples samples(int(width), 8);
        pbc::BaseType input;
        add_jpeg(input, samples.colour);
        ASSERT_TRUE(decoder.run(input));
    };
    // Nine widths, 16 to 80 in steps of 8: the ninth pushes out the decoder for 16.
    for (unsigned width = 16; width <= 16 + 8 * 8; width += 8)
        run_size(width);
    // Width 16 therefore has to be created a second time, while 88 is new and is created once.
    // With a larger cache the first count would stay at 1.
    run_size(16);
    run_size(88);
    EXPECT_EQ(count_lines(log, "GPU JPEG Decoder 'under_test': decoder '16,8,1' created."), 2u);
    EXPECT_EQ(count_lines(log, "GPU JPEG Decoder 'under_test': decoder '88,8,1' created."), 1u);
}

// The creation line is printed even when the video decoder refuses, and the broken entry keeps its
// place under the key. Both runs fail to decode, but the once-only flag lets a single error line
// through.
TEST(Cuda_jpeg_decoder, a_refused_decoder_is_printed_and_stays_cached)
{
    Captured_log log;
    Jpeg_samples samples(64, 48);
    Decoder decoder;
    pbc::BaseType input;
    add_jpeg(input, samples.colour);
    keldo::test::Captured_log creation_log;
    gpu::fault_switches().decoder_creation = true;
    decoder.run(input);
    // Turned off before the second run on purpose: a decoder made anew would now work, so the JPEG
    // coming back undecoded shows that the broken one was reused.
    gpu::fault_switches().decoder_creation = false;
    EXPECT_TRUE(creation_log.contains("cuvidCreateDecoder failed: 2"))
        << ::testing::PrintToString(creation_log.messages());
    // Later pictures of that key go to the broken decoder.
    const auto output = decoder.run(input);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->data(0).buffer(), samples.colour);
    EXPECT_EQ(count_lines(log, "Video buffer could not be decoded"), 1u);
    EXPECT_EQ(count_lines(log, "GPU JPEG Decoder 'under_test': decoder '64,48,1' created."), 1u);
}

TEST(Cuda_jpeg_decoder, without_a_valid_context_no_decoder_is_made)
{
    Captured_log log;
    Jpeg_samples samples(64, 48);
    Decoder decoder;
    // Made after the Decoder, so the plugin is set up with a working machine and meets the missing
    // device when the picture arrives.
    Cuda_test_machine no_device("no-device");
    pbc::BaseType input;
    add_jpeg(input, samples.colour);
    // A provider of its own: no earlier context of the process is reused.
    const auto output = decoder.run(input);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->data(0).buffer(), samples.colour);
    EXPECT_TRUE(log.contains("keldo::ext::cuda::nv::decoder::Jpeg_decoder: Cannot lock video context"));
}

TEST(Cuda_jpeg_decoder_wrapper, a_failing_lock_release_is_logged_at_debug_and_never_escapes)
{
    Cuda_test_machine machine;
    Captured_log log;
    {
        // The inner scope ends the decoder's life while the fault is on, so the lock release fails
        // inside the destructor. An exception leaving a destructor would normally end the process,
        // which is why the failure may only be logged.
        keldo::ext::cuda::nv::decoder::Jpeg_decoder decoder(64, 48, true, 2);
        EXPECT_TRUE(decoder.has_decoder());
        EXPECT_EQ(decoder.creation_record().coded_width, 64u);
        // Set after construction, so the creation above is not affected.
        keldo::ext::cuda::nv::video_fault_switches().context_lock_release = true;
    }
    keldo::ext::cuda::nv::video_fault_switches() = {};
    const auto lines = logged_lines(log);
    const auto found = std::find_if(
        lines.begin(), lines.end(),
        [](const Logged_line& l)
        { return l.text == "keldo::ext::cuda::nv::decoder::Jpeg_decoder: Cannot dispose video lock"; });
    // Stops the test here if the line is absent, because the next check dereferences the iterator.
    ASSERT_NE(found, lines.end());
    EXPECT_EQ(found->severity, "Debug");
}

} // namespace
} // namespace keldo::test
