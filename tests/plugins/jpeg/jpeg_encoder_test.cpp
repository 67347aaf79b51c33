// The JPEG Encoder: raw images outside containers, raw-video items under the
// three policies, refused items, stream indices and its one log throttle.
#include "jpeg_plugin.h"

#include "keldo/cmp/jpeg/jpeg_message.h"
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/data/item_codec.h"
#include "support/data/raw_video.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
using cmp::jpeg::Decoded_jpeg_message;
using cmp::jpeg::Jpeg_message;
using ext::jpeg::Color_space;

// The byte count is passed apart from format and size, so a test can make an item whose buffer is
// shorter than its picture needs.
void add_raw(pbc::BaseType& message, pbd::VideoCodecProperties::PixelFormatType format, std::uint32_t width,
             std::uint32_t height, std::size_t bytes)
{
    auto* item = message.add_data();
    set_raw_video(*item, format, width, height);
    item->set_dataid("raw");
    item->add_streamindices("7");
    std::string pixels(bytes, '\0');
    // The cast keeps the low 8 bits, so byte 20 is 260 - 256 = 4 and the pattern repeats after 256
    // bytes. It depends on the index alone, which lets a test rebuild the same pixels to compare.
    for (std::size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<char>(i * 13);
    item->set_buffer(pixels);
}

// The items hold 16 * 8 * 3 = 384 and 16 * 8 = 128 bytes, exactly what their formats need. Tests
// rely on the order, colour first and grey second.
pbc::BaseType two_raw_items()
{
    pbc::BaseType message;
    message.set_sourceid("camera");
    add_raw(message, pbd::VideoCodecProperties::PIX_FMT_RGB24, 16, 8, 16 * 8 * 3);
    add_raw(message, pbd::VideoCodecProperties::PIX_FMT_GRAY8, 16, 8, 16 * 8);
    return message;
}

// Checks one encoded item against both its properties and its bytes: a decoder reads the size and
// colour space back from the JPEG header, so a relabelled but unencoded buffer would not pass.
void expect_jpeg_item(const pbd::Data& item, Color_space header, const char* what)
{
    EXPECT_EQ(codec_of(item), 8) << what;
    // An encoded item no longer states a raw pixel format; -1 takes its place.
    EXPECT_EQ(video_of(item).pixelformat(), -1) << what;
    EXPECT_EQ(video_of(item).width(), 16u) << what;
    ext::jpeg::Memory_decoder decoder;
    EXPECT_EQ(decoder.read_header(item.buffer()), (ext::jpeg::Image_format{16, 8, header})) << what;
}

// Sends the same two raw items under each policy and setting, then checks the encoded pair, the
// container around it and what became of the input.
TEST(Jpeg_encoder_component, encodes_container_items_by_policy)
{
    struct Case
    {
        const char* policy;
        const char* stream_index;
        std::size_t items;
        // Where the encoded items begin, and what the item's StreamIndices then are.
        int first_encoded;
        // The complete list expected on each encoded item, so an index added beside an old one
        // would show as a difference.
        std::vector<std::string> indices;
        // Here replace and append both keep the sender's name; only the new container of a clone
        // carries the component's.
        const char* source_id;
        // True when the message sent is the received object itself, compared by pointer.
        bool same_message;
    };
    const Case cases[] = {
        {"clone", "1,2,3", 2, 0, {"1,2,3"}, "under_test", false},
        {"clone", "", 2, 0, {""}, "under_test", false},
        {"replace", "1,2,3", 2, 0, {"1,2,3"}, "camera", true},
        {"replace", "", 2, 0, {"7"}, "camera", true},
        {"append", "5", 4, 2, {"5"}, "camera", true},
    };
    for (const auto& c : cases)
    {
        Jpeg_plugin encoder("jpeg_encoder", {{"data_processing_policy", std::string(c.policy)},
                                             {"stream_index", std::string(c.stream_index)}});
        ASSERT_TRUE(encoder.started);
        const auto input = base_type_message(two_raw_items());
        // Containers come in on "Safe input" and leave on "Safe output"; the raw image messages
        // tested further down use the default input and "output".
        EXPECT_TRUE(encoder.receive(input, "Safe input")) << c.policy;
        const auto sent = encoder.outputs->on("Safe output");
        ASSERT_EQ(sent.size(), 1u) << c.policy;
        EXPECT_EQ(sent[0] == input, c.same_message) << c.policy;
        const auto output = container_copy(sent[0]);
        ASSERT_EQ(output->data_size(), static_cast<int>(c.items)) << c.policy;
        EXPECT_EQ(output->sourceid(), c.source_id) << c.policy;
        // RGB24 pixels are stored as YCbCr in the JPEG and grey ones stay grey. The order is that
        // of two_raw_items.
        const Color_space headers[] = {Color_space::Ycbcr, Color_space::Grayscale};
        for (int i = 0; i < 2; ++i)
        {
            // Under append this reads items 2 and 3, under the other policies 0 and 1.
            const auto& item = output->data(c.first_encoded + i);
            expect_jpeg_item(item, headers[i], c.policy);
            EXPECT_EQ(item.dataid(), "raw");
            EXPECT_EQ(std::vector<std::string>(item.streamindices().begin(), item.streamindices().end()),
                      c.indices)
                << c.policy << " '" << c.stream_index << "'";
        }
        // The items a clone or an append read stay raw.
        if (!c.same_message || c.first_encoded > 0)
        {
            const auto original = container_copy(input);
            EXPECT_EQ(codec_of(original->data(0)), 14) << c.policy;
            // A second call of two_raw_items gives the expected pixels, as its pattern is the same
            // each time.
            EXPECT_EQ(original->data(0).buffer(), two_raw_items().data(0).buffer()) << c.policy;
        }
    }
}

TEST(Jpeg_encoder_component, a_container_without_items_is_copied_or_passed_on)
{
    for (const char* policy : {"clone", "replace", "append"})
    {
        Jpeg_plugin encoder("jpeg_encoder", {{"data_processing_policy", std::string(policy)}});
        pbc::BaseType empty;
        empty.set_sourceid("camera");
        const auto input = base_type_message(empty);
        EXPECT_TRUE(encoder.receive(input, "Safe input"));
        // With nothing to encode a message still goes out, so whoever waits for the output gets
        // one for each input.
        const auto sent = encoder.outputs->on("Safe output");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(container_copy(sent[0])->sourceid(),
                  std::string(policy) == "clone" ? "under_test" : "camera");
        // Only clone makes a new container; replace and append hand on the received one, which is
        // why "camera" survives there.
        EXPECT_EQ(sent[0] == input, std::string(policy) != "clone");
    }
}

TEST(Jpeg_encoder_component, refuses_items_it_cannot_encode_and_sends_nothing)
{
    struct Case
    {
        const char* policy;
        // Only the second item is refused. The first is a correct RGB24 picture in every row,
        // which shows how far the encoder got before it stopped.
        pbd::VideoCodecProperties::PixelFormatType second;
        // 16 * 8 * 3 - 1 is 383 bytes where 384 are needed, so a single missing byte is refused;
        // the grey item has 10 of its 128.
        std::size_t second_bytes;
        const char* line;
        // Replace encodes in place, so the first item is already JPEG in the input when the second
        // is refused; it is not turned back.
        bool first_encoded;
        // An append that stops at the second item has added one result to the two originals,
        // giving 3.
        int items_after;
    };
    // These strings are named because the table keeps pointers from c_str(), which are valid only
    // while the strings live.
    const std::string unsupported = "Unsupported pixel format, only rgb24 and gray8 are supported.";
    const std::string shorter = "Raw image data shorter than its stated size.";
    const Case cases[] = {
        {"replace", pbd::VideoCodecProperties::PIX_FMT_BGR24, 16 * 8 * 3, unsupported.c_str(), true, 2},
        {"clone", pbd::VideoCodecProperties::PIX_FMT_BGR24, 16 * 8 * 3, unsupported.c_str(), false, 2},
        // What an append added before the refused item stays.
        {"append", pbd::VideoCodecProperties::PIX_FMT_BGR24, 16 * 8 * 3, unsupported.c_str(), false, 3},
        {"replace", pbd::VideoCodecProperties::PIX_FMT_RGB24, 16 * 8 * 3 - 1, shorter.c_str(), true, 2},
        {"clone", pbd::VideoCodecProperties::PIX_FMT_GRAY8, 10, shorter.c_str(), false, 2},
    };
    for (const auto& c : cases)
    {
        Captured_log log(log::Severity::Error);
        Jpeg_plugin encoder("jpeg_encoder", {{"data_processing_policy", std::string(c.policy)}});
        pbc::BaseType message;
        add_raw(message, pbd::VideoCodecProperties::PIX_FMT_RGB24, 16, 8, 16 * 8 * 3);
        add_raw(message, c.second, 16, 8, c.second_bytes);
        const auto input = base_type_message(message);
        // One refused item fails the whole message: receive answers false and not even the encoded
        // first item is sent.
        EXPECT_FALSE(encoder.receive(input, "Safe input")) << c.policy;
        EXPECT_EQ(encoder.outputs->count(), 0u) << c.policy;
        EXPECT_TRUE(log.contains("JPEG Encoder 'under_test': " + std::string(c.line))) << c.policy;
        const auto after = container_copy(input);
        EXPECT_EQ(after->data_size(), c.items_after) << c.policy;
        EXPECT_EQ(codec_of(after->data(0)), c.first_encoded ? 8 : 14) << c.policy;
        // The refused item stays at index 1 and raw under each policy, as append puts its results
        // behind it.
        EXPECT_EQ(codec_of(after->data(1)), 14) << c.policy;
    }
}

TEST(Jpeg_encoder_component, encodes_raw_image_messages_with_their_path)
{
    Jpeg_plugin encoder("jpeg_encoder", {{"quality", std::int32_t{90}}});
    struct Case
    {
        Color_space space;
        // The colour space found in the JPEG header: RGB becomes YCbCr, the other two stay what
        // they were.
        Color_space header;
        bool with_path;
    };
    const Case cases[] = {{Color_space::Rgb, Color_space::Ycbcr, true},
                          {Color_space::Grayscale, Color_space::Grayscale, false},
                          {Color_space::Cmyk, Color_space::Cmyk, true}};
    const std::filesystem::path path = "/somewhere/picture.jpg";
    for (const auto& c : cases)
    {
        auto raw = std::make_shared<ext::jpeg::Raw_image>(ext::jpeg::Image_format{24, 16, c.space});
        // One even value is enough, as only size, colour space and path are checked below, not the
        // pixels.
        std::fill(raw->data(), raw->data() + raw->byte_size(), 0x55);
        // One encoder serves all rows and its outputs add up, so without this the second row would
        // find two messages.
        encoder.outputs->clear();
        EXPECT_TRUE(
            encoder.receive(std::make_shared<Decoded_jpeg_message>(raw, c.with_path ? &path : nullptr)));
        const auto sent = encoder.outputs->on("output");
        ASSERT_EQ(sent.size(), 1u);
        // The type is asserted first because the static_cast below does no check of its own.
        ASSERT_EQ(sent[0]->get_type(), "jpeg");
        const auto& jpeg = static_cast<const Jpeg_message&>(*sent[0]);
        ASSERT_TRUE(jpeg.image());
        EXPECT_EQ(*jpeg.image()->header(), (ext::jpeg::Image_format{24, 16, c.header}));
        EXPECT_EQ(jpeg.path() != nullptr, c.with_path);
        if (c.with_path)
        {
            EXPECT_EQ(*jpeg.path(), path);
        }
        // The encoder adds no scale or region, so the message asks for the whole picture at full
        // size.
        EXPECT_FALSE(jpeg.scale() || jpeg.region());
    }
    Captured_log log(log::Severity::Error);
    EXPECT_FALSE(encoder.receive(std::make_shared<Decoded_jpeg_message>(nullptr, nullptr)));
    EXPECT_TRUE(log.contains("JPEG Encoder 'under_test': Raw image absent."));
    // The host logs what leaves the component and answers false.
    EXPECT_FALSE(encoder.receive(std::make_shared<Mistyped_base_type_message>(), "Safe input"));
    // This line appears right after one the component logged itself, so it is not held back by the
    // component's throttle.
    EXPECT_TRUE(log.mentions("Downcast failed."));
}

// Three failures in quick succession give one line; a fourth after the pause gives a second line
// that accounts for those held back.
TEST(Jpeg_encoder_component, one_throttle_folds_its_lines_for_four_seconds)
{
    Jpeg_plugin encoder("jpeg_encoder");
    Captured_log log(log::Severity::Error);
    const auto absent = std::make_shared<Decoded_jpeg_message>(nullptr, nullptr);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(encoder.receive(absent));
    // A failure of another kind on the other input is folded as well: the throttle belongs to the
    // component, not to one text.
    pbc::BaseType bgr;
    add_raw(bgr, pbd::VideoCodecProperties::PIX_FMT_BGR24, 16, 8, 16 * 8 * 3);
    EXPECT_FALSE(encoder.receive(base_type_message(bgr), "Safe input"));
    auto lines = logged_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "JPEG Encoder 'under_test': Raw image absent.");
    // The first failure is written at once and counts only itself.
    EXPECT_EQ(lines[0].multiplicity, 1u);
    // Waits just past the four seconds; a shorter pause would leave the next failure folded too.
    std::this_thread::sleep_for(std::chrono::milliseconds(4100));
    EXPECT_FALSE(encoder.receive(absent));
    lines = logged_lines(log);
    // The capture keeps the earlier line, so the new one is at index 1.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "JPEG Encoder 'under_test': Raw image absent.");
    // 3 is the second absent image, the refused container and the failure written now. The line
    // carries only the text of the last.
    EXPECT_EQ(lines[1].multiplicity, 3u);
}

} // namespace
} // namespace keldo::test
