// The JPEG Decoder: JPEG messages with scales and regions, Motion-JPEG items
// under the three policies, colour spaces and forced pixel formats, and the
// one logged failure of its life.
#include "jpeg_plugin.h"

#include "keldo/cmp/jpeg/jpeg_message.h"
#include "keldo/cmp/property_container.h"
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/address_space.h"
#include "support/data/item_codec.h"
#include "support/data/jpeg_markers.h"
#include "support/data/jpeg_samples.h"
#include "support/data/raw_video.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
using cmp::jpeg::Decoded_jpeg_message;
using cmp::jpeg::Jpeg_message;
using ext::jpeg::Color_space;

// The samples are made on the first call and live until the program ends, so case tables may keep
// pointers into them, such as &samples().colour.
const Jpeg_samples& samples()
{
    static const Jpeg_samples made;
    return made;
}

// A Motion-JPEG item as a grabber writes it (Width and Height of the
// frame), then a raw item.
pbc::BaseType mjpeg_and_raw(const std::string& jpeg)
{
    pbc::BaseType message;
    message.set_sourceid("camera");
    auto* frame = message.add_data();
    // The item declares 64 x 48 YUVJ420P whatever the bytes passed in hold, so a test can hand
    // over a corrupt stream or a changed header without touching the declaration.
    set_video(*frame, pbd::MediaCodecProperties::CODEC_ID_MJPEG, pbd::VideoCodecProperties::PIX_FMT_YUVJ420P,
              64, 48);
    frame->set_dataid("frame");
    // This index marks the item as it arrived: a test that finds "7" afterwards knows the
    // component left the indices alone.
    frame->add_streamindices("7");
    frame->set_buffer(jpeg);
    auto* raw = message.add_data();
    // 2 x 2 pixels of one byte each make the 4 bytes of "abcd".
    set_raw_video(*raw, pbd::VideoCodecProperties::PIX_FMT_GRAY8, 2, 2);
    raw->set_buffer("abcd");
    return message;
}

// Builds a message around a copy of the bytes; path, scale and region may each be null, which
// stands for a message without them.
std::shared_ptr<Jpeg_message> jpeg_message(const std::string& bytes, const ext::jpeg::Scale* scale = nullptr,
                                           const ext::jpeg::Image_region* region = nullptr,
                                           const std::filesystem::path* path = nullptr)
{
    // The copy is allocated with malloc and not freed here, because the Image is given the
    // pointer. The extra byte keeps the request above zero for an empty string, where malloc may
    // return null; it is not counted in the size passed on.
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
    std::memcpy(buffer, bytes.data(), bytes.size());
    return std::make_shared<Jpeg_message>(
        std::make_shared<ext::jpeg::Image>(buffer, static_cast<std::uint32_t>(bytes.size())), path, scale,
        region);
}

// Runs the same two-item container through each policy. Clone and replace put the decoded picture
// at index 0 with the raw item behind it; append leaves both originals in place and adds the
// picture after them.
TEST(Jpeg_decoder_component, decodes_motion_jpeg_items_by_policy)
{
    struct Case
    {
        const char* policy;
        int items;
        // Index of the decoded item: under append the two originals keep 0 and 1, so the picture
        // lands at 2 and the container grows to 3 items.
        int decoded_at;
        // Replace hands on the received message yet puts the component's own name in it, whereas
        // append keeps "camera".
        const char* source_id;
        // Whether the message sent is the very object received; the test compares the shared
        // pointers, not the contents.
        bool same_message;
    };
    const Case cases[] = {
        {"clone", 2, 0, "under_test", false},
        {"replace", 2, 0, "under_test", true},
        {"append", 3, 2, "camera", true},
    };
    // The expected pixels come from the samples' djpeg, not from the component, and are compared
    // byte for byte below.
    const std::string pixels = samples().djpeg(samples().motion_jpeg).samples;
    for (const auto& c : cases)
    {
        Jpeg_plugin decoder("jpeg_decoder", {{"data_processing_policy", std::string(c.policy)},
                                             {"stream_index", std::string("1,2,3")}});
        ASSERT_TRUE(decoder.started);
        const auto input = base_type_message(mjpeg_and_raw(samples().motion_jpeg));
        EXPECT_TRUE(decoder.receive(input)) << c.policy;
        const auto sent = decoder.outputs->on("output");
        ASSERT_EQ(sent.size(), 1u) << c.policy;
        EXPECT_EQ(sent[0] == input, c.same_message) << c.policy;
        const auto output = container_copy(sent[0]);
        ASSERT_EQ(output->data_size(), c.items) << c.policy;
        EXPECT_EQ(output->sourceid(), c.source_id) << c.policy;
        const auto& decoded = output->data(c.decoded_at);
        // 14 is what codec_of gives for a raw-video item; 8 is what it gives for one still marked
        // CODEC_ID_MJPEG.
        EXPECT_EQ(codec_of(decoded), 14) << c.policy;
        const auto& video = video_of(decoded);
        EXPECT_EQ(video.pixelformat(), 2) << c.policy;
        EXPECT_EQ(video.codedwidth(), 64u) << c.policy;
        EXPECT_EQ(video.codedheight(), 48u) << c.policy;
        // Rows are packed without padding: 64 pixels of 3 bytes make 192, and 48 such rows make a
        // buffer of 9216 bytes.
        EXPECT_EQ(video.linestride(), 64u * 3) << c.policy;
        EXPECT_EQ(video.width(), 64u) << c.policy;
        EXPECT_EQ(decoded.dataid(), "frame") << c.policy;
        EXPECT_TRUE(decoded.buffer() == pixels) << c.policy;
        // The configured text arrives as one entry: it is not split at its commas, and the "7" the
        // item came with is replaced, not joined.
        ASSERT_EQ(decoded.streamindices_size(), 1) << c.policy;
        EXPECT_EQ(decoded.streamindices(0), "1,2,3") << c.policy;
        // The raw item is carried whole.
        const auto& raw = output->data(1);
        EXPECT_EQ(raw.buffer(), "abcd") << c.policy;
        // Only append still has the source item at index 0; under the other policies that place
        // holds the decoded picture.
        if (c.decoded_at > 0)
        {
            EXPECT_EQ(codec_of(output->data(0)), 8) << c.policy;
        }
    }
}

// The colour space decides the bytes, the pixel format only the label: grayscale forced to 3 still
// yields 64 * 48 bytes, and only the reported format changes from 8 to 3.
TEST(Jpeg_decoder_component, labels_the_colour_space_or_the_forced_pixel_format)
{
    struct Case
    {
        const char* color_space;
        // With -1 nothing is forced and the label follows the colour space.
        std::int32_t pixel_format;
        // The format expected on the decoded item; ycbcr has no label of its own and stays at -1
        // although its pixels are written.
        std::int32_t labelled;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"rgb", -1, 2, 64 * 48 * 3},
        {"grayscale", -1, 8, 64 * 48},
        {"grayscale", 3, 3, 64 * 48},
        {"ycbcr", -1, -1, 64 * 48 * 3},
    };
    for (const auto& c : cases)
    {
        Jpeg_plugin decoder("jpeg_decoder", {{"data_processing_policy", std::string("replace")},
                                             {"color_space", std::string(c.color_space)},
                                             {"pixel_format", c.pixel_format},
                                             {"stream_index", std::string("")}});
        const auto input = base_type_message(mjpeg_and_raw(samples().colour));
        EXPECT_TRUE(decoder.receive(input));
        // Under replace the received message is rewritten in place, so the result can be read from
        // the input itself.
        const auto output = container_copy(input);
        EXPECT_EQ(video_of(output->data(0)).pixelformat(), c.labelled) << c.color_space << c.pixel_format;
        EXPECT_EQ(output->data(0).buffer().size(), c.bytes) << c.color_space;
        // Dividing by the 48 rows gives 192 bytes a row for three channels and 64 for grayscale.
        EXPECT_EQ(video_of(output->data(0)).linestride(), c.bytes / 48) << c.color_space;
        ASSERT_EQ(output->data(0).streamindices_size(), 1);
        EXPECT_EQ(output->data(0).streamindices(0), "7");
    }
}

TEST(Jpeg_decoder_component, keeps_corrupt_items_and_logs_only_its_first_failure)
{
    // The capture is set up before the component, so its lines include whatever the component logs
    // from its start on.
    Captured_log log(log::Severity::Error);
    // One component serves both rounds, since the single log line is counted over its life and not
    // per message.
    Jpeg_plugin decoder("jpeg_decoder", {{"data_processing_policy", std::string("replace")}});
    // The text opens with the two bytes of the JPEG start-of-image marker but no stream follows.
    // The space also ends the \xd8 escape, which would otherwise take in any hexadecimal digits
    // after it.
    const std::string corrupt = "\xff\xd8 not a JPEG stream";
    for (int i = 0; i < 2; ++i)
    {
        const auto input = base_type_message(mjpeg_and_raw(corrupt));
        // An item that cannot be decoded does not fail its message: receive answers true and the
        // container is still sent.
        EXPECT_TRUE(decoder.receive(input));
        // The recorded outputs add up over the rounds: 1 after the first, 2 after the second.
        ASSERT_EQ(decoder.outputs->on("output").size(), std::size_t(i + 1));
        const auto output = container_copy(input);
        EXPECT_EQ(codec_of(output->data(0)), 8);
        EXPECT_EQ(output->data(0).buffer(), corrupt);
    }
    const auto lines = logged_lines(log);
    // Two failures, one line: the second round adds nothing to the log.
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // and leaves the rest of the text free.
    EXPECT_EQ(lines[0].text.rfind("JPEG Decoder 'under_test': ", 0), 0u) << lines[0].text;
    // Under clone a failing item gives nothing.
    Jpeg_plugin cloning("jpeg_decoder");
    EXPECT_TRUE(cloning.receive(base_type_message(mjpeg_and_raw(corrupt))));
    const auto sent = cloning.outputs->on("output");
    ASSERT_EQ(sent.size(), 1u);
    // The one item left is the raw one, carried over without its failed neighbour.
    EXPECT_EQ(container_copy(sent[0])->data_size(), 1);
}

// The picture is sized from the header: a header that is not the frame the
// item declares, or one beyond the picture limit, leaves the item as it was
// (its Error says why) and allocates nothing for the header's size; the
// picture as declared decodes.
TEST(Jpeg_decoder_component, refuses_a_header_that_is_not_the_declared_frame)
{
    // The item's declared size: the frame's (64 x 48), the header's, or
    // none (a grabber that declares no size hands on what the header says;
    // 26000 x 26000 is 2 GB of pixels, beyond what a camera pipeline holds).
    const struct
    {
        const std::string* jpeg;
        // The first pair is written into the JPEG header, the second into the item's properties; 0
        // x 0 stands for an item that declares no size.
        unsigned width, height, declared_width, declared_height;
        // At 3 bytes a pixel, 20000 x 20000 is 1,200,000,000 bytes and also beyond the 400,000,000
        // limit, yet the first row expects the mismatch: the declared size is compared before the
        // limit is applied. In the second row both sizes agree, so the limit alone refuses it.
        std::string reason;
    } cases[] = {
        {&samples().colour, 20000, 20000, 64, 48,
         "JPEG header declares 20000 x 20000 pixels, the item 64 x 48"},
        {&samples().colour, 65500, 65500, 65500, 65500,
         "JPEG header declares 65500 x 65500 pixels of 3 bytes exceed the picture limit"},
        {&samples().colour, 26000, 26000, 0, 0,
         "JPEG header declares 26000 x 26000 pixels of 3 bytes exceed the picture limit of 400000000 bytes"},
        {&samples().progressive, 26000, 26000, 0, 0,
         "JPEG header declares 26000 x 26000 pixels of 3 bytes exceed the picture limit of 400000000 bytes"},
    };
    // Each row in a child whose address space may grow, once the decoder is
    // started, by what one decode at the default limits may take (the
    // picture, libjpeg's working memory) and a margin, as the JPEG layer's
    // own bound is tested: a decode that allocated for the header's size
    // would fail its row.
    constexpr std::size_t decode_bound = ext::jpeg::default_picture_limit +
                                         ext::jpeg::decode_working_memory(ext::jpeg::default_picture_limit) +
                                         (std::size_t(256) << 20);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        auto message = mjpeg_and_raw(with_declared_size(*c.jpeg, c.width, c.height));
        // Overwrites the 64 x 48 that mjpeg_and_raw declared, so header and item can be made to
        // agree or differ row by row.
        set_video(*message.mutable_data(0), pbd::MediaCodecProperties::CODEC_ID_MJPEG,
                  pbd::VideoCodecProperties::PIX_FMT_YUVJ420P, c.declared_width, c.declared_height);
        // The child reports through a string, because a failed expectation inside it would not
        // reach the parent's test result. The cap on the address space also ends with the child
        // and does not touch later rows.
        const std::string failures = failures_in_child(
            [&]
            {
                Captured_log log(log::Severity::Error);
                Jpeg_plugin decoder("jpeg_decoder", {{"data_processing_policy", std::string("replace")}});
                const auto input = base_type_message(message);
                const auto good = base_type_message(mjpeg_and_raw(samples().colour));
                // The decoder and both messages exist before the cap is set, so what it allows is
                // left for receiving and checking them. Where the platform cannot be capped, the
                // checks below still run without it.
                if (address_space_can_be_capped && !cap_address_space(decode_bound))
                    return std::string("no cap on the address space");
                std::string told;
                if (!decoder.receive(input))
                    told += "the item not taken; ";
                // Codec 8 means the item is still Motion-JPEG and was not replaced.
                if (codec_of(container_copy(input)->data(0)) != 8)
                    told += "the item not left as it was; ";
                if (!log.mentions(c.reason))
                    told += "no Error of the header among " + testing::PrintToString(log.messages()) + "; ";
                // The same decoder must go on working after a refusal. The item is only looked at
                // when the message was taken, as || stops at the first failure.
                if (!decoder.receive(good) || codec_of(container_copy(good)->data(0)) != 14)
                    told += "the declared picture not decoded; ";
                return told;
            });
        EXPECT_EQ(failures, "");
    }
}

TEST(Jpeg_decoder_component, decodes_jpeg_messages_with_scale_region_and_path)
{
    Jpeg_plugin decoder("jpeg_decoder");
    // The path need not name a real picture for this test: it is only compared with the one on the
    // message sent.
    const std::filesystem::path path = "/pictures/a.jpg";
    // Half scale turns the 64 x 48 picture into 32 x 24 before the region is cut.
    const ext::jpeg::Scale half{1, 2};
    // The region counts in pixels of the scaled picture: it starts at row 2, column 4, and is 10
    // wide and 6 high. It ends at column 14 and row 8, inside the 32 x 24.
    const ext::jpeg::Image_region region{2, 4, 10, 6};
    EXPECT_TRUE(decoder.receive(jpeg_message(samples().colour, &half, &region, &path)));
    EXPECT_TRUE(decoder.receive(jpeg_message(samples().grey)));
    const auto sent = decoder.outputs->on("output");
    ASSERT_EQ(sent.size(), 2u);
    const auto& first = static_cast<const Decoded_jpeg_message&>(*sent[0]);
    EXPECT_EQ(first.image()->format(), (ext::jpeg::Image_format{10, 6, Color_space::Rgb}));
    ASSERT_TRUE(first.path());
    EXPECT_EQ(*first.path(), path);
    ext::jpeg::Memory_decoder reference;
    ext::jpeg::Decode_options options;
    options.scale = half;
    // The reference is decoded at the same scale but without a region, so that the cut can be
    // checked against the whole picture.
    const ext::jpeg::Raw_image whole =
        reference.decode(reinterpret_cast<const unsigned char*>(samples().colour.data()),
                         static_cast<std::uint32_t>(samples().colour.size()), options);
    // Row 0 of the cut must equal row 2 of the whole from column 4 on: 4 * 3 bytes are skipped and
    // 10 * 3 = 30 compared.
    EXPECT_EQ(std::memcmp(first.image()->row(0), whole.row(2) + 4 * 3, 30), 0);
    const auto& second = static_cast<const Decoded_jpeg_message&>(*sent[1]);
    // Without scale or region the grey picture keeps its full 64 x 48 and its single channel.
    EXPECT_EQ(second.image()->format(), (ext::jpeg::Image_format{64, 48, Color_space::Grayscale}));
    EXPECT_FALSE(second.path());

    // Failures leave the component; the host logs them and answers false.
    Captured_log log(log::Severity::Error);
    EXPECT_FALSE(decoder.receive(jpeg_message("GIF89a")));
    EXPECT_TRUE(log.mentions("keldo::ext::jpeg: ")) << log.lines().size();
    EXPECT_FALSE(decoder.receive(std::make_shared<Jpeg_message>(nullptr, nullptr, nullptr, nullptr)));
    EXPECT_TRUE(log.contains("JPEG Decoder 'under_test': JPEG image absent."));
    // Neither failure sent anything: the count is still the 2 from before.
    EXPECT_EQ(decoder.outputs->on("output").size(), 2u);
}

TEST(Jpeg_decoder_component, offers_every_pixel_format_of_the_schema_to_force)
{
    Jpeg_plugin decoder("jpeg_decoder");
    const auto property = decoder.component->properties().get_property("pixel_format");
    ASSERT_TRUE(property);
    const auto* values = property->valid_values();
    ASSERT_TRUE(values);
    // The number covers the whole list, "NONE" included, so a format added to or taken from the
    // list must be followed here.
    ASSERT_EQ(values->entries().size(), 141u);
    bool none = false;
    // Value and name have to match in the same entry; its place in the list does not matter.
    // std::get throws if an entry holds another type than a 32-bit integer.
    for (const auto& entry : values->entries())
        none = none || (std::get<std::int32_t>(entry.value) == -1 && entry.name.str() == "NONE");
    EXPECT_TRUE(none);
    // The default is the value of "NONE", so a component without settings forces no format.
    EXPECT_EQ(std::get<std::int32_t>(property->get_value()), -1);
    EXPECT_EQ(property->display_name().str(), "Force Pixel Format");
}

} // namespace
} // namespace keldo::test
